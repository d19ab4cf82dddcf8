/*
 * Opens a file set through the engine, reads every slot once and sorts the record numbers into
 * live and deleted, then holds the header, the deleted chain, the memo blocks and the key files
 * against that reading. The first pass gathers what the later checks need, so it has to run before
 * them. A set without problems gives an empty list.
 */
#include "file_set_check.h"

#include <set>

#include "runtime/error_codes.h"
#include "runtime/little_endian.h"
#include "storage/records/data_file.h"
#include "storage/statements/file_statements.h"
#include "storage/check/key_check.h"
#include "storage/records/memo_file.h"

namespace storage::testing {

std::vector<std::string> CheckFileSet(FileSystem& fs, const FileDeclaration& decl, const std::string& directory) {
  std::vector<std::string> problems;
  FileState f(decl, fs, directory);
  if (int rc = Open(f); rc != 0) return {"OPEN gives error " + std::to_string(rc)};
  const DataHeader& h = f.files.header;

  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> live;  // record number, record
  std::vector<uint32_t> memo_first;
  std::set<uint32_t> deleted;
  for (uint32_t n = 1; n <= h.slots; ++n) {
    // ReadSlot answers true for a live record and leaves it in f.record, which the next call
    // overwrites, hence the copies. The four prefix bytes from offset 1 name the first memo block
    // of a live record, but the next slot of the chain in a deleted one.
    if (ReadSlot(f, n)) {
      live.emplace_back(n, f.record);
      memo_first.push_back(runtime::le::Long(f.current.prefix, 1));
    } else {
      deleted.insert(n);
    }
  }
  if (deleted.size() != h.deleted)
    problems.push_back("deleted count " + std::to_string(h.deleted) + ", deleted slots " +
                       std::to_string(deleted.size()));
  std::set<uint32_t> chain;
  for (uint32_t n = h.deleted_head; n != 0;) {
    // A second visit ends the walk, so a loop cannot hang it: with head 4, 4 linked to 2 and 2
    // back to 4, slot 4 is reported.
    if (!deleted.count(n) || !chain.insert(n).second) {
      problems.push_back("deleted chain reaches slot " + std::to_string(n));
      break;
    }
    ReadSlot(f, n);
    n = runtime::le::Long(f.current.prefix, 1);
  }
  if ((h.attributes & kFileReuse) && chain != deleted) problems.push_back("deleted chain misses deleted slots");
  const uint32_t highest = live.empty() ? 0 : live.back().first;
  const uint32_t lowest = live.empty() ? 0 : live.front().first;
  if (h.highest != highest || h.lowest != lowest) problems.push_back("highest or lowest live record wrong");

  if (decl.has_memo()) {
    std::unique_ptr<File> memo;
    const std::string path = WithExtension(f.files.path, "MEM");
    if (!fs.Open(path, OpenKind::kExisting, false, &memo).ok()) return {"memo file cannot be opened"};
    uint64_t size = 0;
    (void)memo->Size(&size);
    const uint32_t blocks = static_cast<uint32_t>((size - kMemoHeaderSize) / kMemoBlockSize);
    // owner[b] is 0 for an unclaimed block, -1 for the free chain and i + 1 for the live record at
    // index i. Blocks count from 1, so entry 0 stays unused.
    std::vector<int> owner(blocks + 1, 0);
    auto walk = [&](uint32_t b, int who) {
      while (b != 0) {
        if (b > blocks || owner[b] != 0) {
          problems.push_back("memo block " + std::to_string(b) + " reached twice or beyond the file");
          return;
        }
        owner[b] = who;
        std::array<uint8_t, 4> link{};
        size_t got = 0;
        (void)memo->ReadAt(kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize, link, &got);
        b = runtime::le::Long(link, 0);
      }
    };
    std::array<uint8_t, kMemoHeaderSize> header{};
    size_t got = 0;
    (void)memo->ReadAt(0, header, &got);
    walk(runtime::le::Long(header, 2), -1);
    for (size_t i = 0; i < memo_first.size(); ++i) walk(memo_first[i], static_cast<int>(i + 1));
    for (uint32_t b = 1; b <= blocks; ++b) {
      if (owner[b] == 0) problems.push_back("memo block " + std::to_string(b) + " is in no chain");
    }
  }

  // The expected entries are built from the live records, without the values the key leaves out,
  // and not read from the key file itself.
  for (size_t k = 0; k < f.files.keys.size(); ++k) {
    KeyEntryList expected;
    for (const auto& [n, record] : live) {
      std::vector<uint8_t> value;
      f.files.keys[k].file->BuildValue(record, &value);
      if (!f.files.keys[k].file->LeavesOut(value)) expected.emplace_back(value, n);
    }
    KeyCheckReport r = CheckKeyFile(fs, f.files.keys[k].path, decl, static_cast<int>(k + 1), &expected);
    for (const std::string& p : r.problems) problems.push_back(f.files.keys[k].path + ": " + p);
  }
  return problems;
}

}  // namespace storage::testing
