// A whole catalogue damaged by the fuzzer, then a short statement script.
// Input: a count n (low four bits of the first byte), n damages of four
// bytes (file, offset low, offset high, value; the file byte's bits 4-5:
// 0 and 3 patch a byte, 1 cuts the file there, 2 removes it), then the
// script (fuzz_support.h).
//
// Files --check finds sound must behave so under the statements (every
// order reads the live records, an ADD overwrites nothing). --repair must
// leave files that --check finds sound, with every live slot's record as
// it was, and that behave so too; the script then runs on them without a
// stop, and --check is still clean.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/little_endian.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"
#include "storage/file/scramble.h"

namespace {

// Live records (status without the deleted bit, not all zero bytes) of
// VIDEO.DAT's whole slots from `slot1`: slot number -> record bytes.
std::vector<std::pair<uint32_t, std::string>> LiveRecords(const std::string& dat, uint32_t slot1) {
  std::vector<std::pair<uint32_t, std::string>> live;
  const size_t len = storage::vid::kRecordLength + storage::kSlotPrefixSize;
  for (uint32_t n = 1; slot1 + size_t{n} * len <= dat.size(); ++n) {
    const std::string slot = dat.substr(slot1 + size_t{n - 1} * len, len);
    if (slot.find_first_not_of('\0') == std::string::npos) continue;
    if (static_cast<uint8_t>(slot[0]) & storage::kSlotDeleted) continue;
    live.emplace_back(n, slot.substr(storage::kSlotPrefixSize));
  }
  return live;
}

uint32_t Slot1Of(const std::string& dat) {
  if (dat.size() < storage::kHeaderSize) return 0;
  std::vector<uint8_t> h(dat.begin(), dat.begin() + storage::kHeaderSize);
  storage::UnsealHeader(h, storage::ScrambleWord(storage::VideoFile().OwnerPassword()));
  return runtime::le::Long(h, 21);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kFiles[] = {"VIDEO.DAT", "VIDEO.MEM", "VIDEO.K01", "VIDEO.K02", "VIDEO.K03", "VIDEO.K04",
                                       "VIDEO.K05", "VIDEO.K06", "VIDEO.K07", "VIDEO.K08", "TYPES.DAT", "TYPES.K01"};
  fuzz::Files files = fuzz::Catalogue();
  const size_t damages = data[0] & 15;
  size_t at = 1;
  for (size_t i = 0; i < damages && at + 4 <= size; ++i, at += 4) {
    const std::string name = kFiles[(data[at] & 15) % 12];
    const int kind = (data[at] >> 4) & 3;
    auto it = files.find(name);
    if (it == files.end()) continue;
    std::string& bytes = it->second;
    const size_t offset = (data[at + 1] | (data[at + 2] << 8)) % (bytes.size() + 1);
    if (kind == 1) {
      bytes.resize(offset);
    } else if (kind == 2) {
      files.erase(it);
    } else if (offset < bytes.size()) {
      bytes[offset] = static_cast<char>(data[at + 3]);
    }
  }
  const std::span<const uint8_t> script(data + std::min(at, size), size - std::min(at, size));
  fuzz::WriteFiles(files);
  fuzz::ReadCatalogue();
  const int checked = fuzz::Check();
  if (checked < 0 || checked > 2) fuzz::Fault("--check exit code");
  if (checked == 0) {
    // Sound by the check: the program must see it so too.
    if (const char* what = fuzz::DisagreementWithStatements()) fuzz::Fault(what);
    fuzz::WriteFiles(files);
  }

  const std::string before = files.count("VIDEO.DAT") ? files["VIDEO.DAT"] : std::string();
  const int repaired = fuzz::Repair();
  if (repaired != 0) {
    // Refused (another record layout, another owner password), unreadable,
    // or records whose fields it never mends: nothing to hold it to.
    if (repaired != 1 && repaired != 2) fuzz::Fault("--repair exit code");
    return 0;
  }
  if (fuzz::Check() != 0) fuzz::Fault("--check finds problems after --repair");
  const fuzz::Files after = fuzz::ReadFiles();
  if (after.count("VIDEO.DAT") && !before.empty()) {
    const std::string& now = after.at("VIDEO.DAT");
    const uint32_t slot1 = Slot1Of(now);
    for (const auto& [n, record] : LiveRecords(before, slot1)) {
      const size_t len = storage::vid::kRecordLength + storage::kSlotPrefixSize;
      const size_t pos = slot1 + size_t{n - 1} * len;
      if (pos + len > now.size() || (static_cast<uint8_t>(now[pos]) & storage::kSlotDeleted) ||
          now.compare(pos + storage::kSlotPrefixSize, storage::vid::kRecordLength, record) != 0) {
        fuzz::Fault("a live record changed or was dropped by --repair");
      }
    }
  }
  if (!fuzz::ReadCatalogue()) fuzz::Fault("a reader stopped on files --repair made sound");
  if (const char* what = fuzz::DisagreementWithStatements()) fuzz::Fault(what);
  if (!fuzz::RunScript(script)) fuzz::Fault("a statement stopped on files --repair made sound");
  if (fuzz::Check() != 0) fuzz::Fault("--check finds problems after the statements");
  return 0;
}
