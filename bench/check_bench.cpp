// --check and --repair on a large catalogue, against the time it takes to
// read the files at all.
//
//   bench_check [RECORDS] [DIR]      (default 1,000,000 records, a temp dir)
//
// The records are written straight into VIDEO.DAT and VIDEO.MEM (the key
// files left empty), so that a million records take seconds to make; then:
//   1. a plain read of VIDEO.DAT and VIDEO.MEM, page cache warm;
//   2. --repair, which finds every record missing from the eight orders and
//      builds the eight key files anew (the bulk build);
//   3. --check of the sound catalogue;
//   4. the bulk build of BYSTARRING alone, from entries already made;
//   5. the scan a running program would need before it hands out a free
//      memo block: every slot's prefix, for the blocks the records own.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_check.h"
#include "bench_util.h"
#include "runtime/little_endian.h"
#include "storage/keys/key_build.h"
#include "storage/keys/key_file.h"
#include "storage/records/memo_file.h"
#include "storage/file/scramble.h"

namespace {

using bench::Clock;
using bench::Seconds;
namespace le = runtime::le;

void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Writes `records` made-up videos straight into the empty VIDEO.DAT and
// VIDEO.MEM of `dir`: slot n holds record n, a comment takes the next block.
void WriteRecords(const std::string& dir, uint32_t records) {
  const storage::FileDeclaration& decl = storage::VideoFile();
  {
    storage::FileState f(decl, storage::DefaultFileSystem(), dir);
    if (storage::Create(f) != 0) Die("CREATE");
  }
  bench::VideoMaker maker(records, 20261220);
  storage::FileState buffers(decl, storage::DefaultFileSystem(), dir);
  const uint16_t word = storage::ScrambleWord(decl.OwnerPassword());
  const size_t len = decl.record_length + storage::kSlotPrefixSize;
  const int dat = ::open((dir + "/VIDEO.DAT").c_str(), O_WRONLY);
  const int mem = ::open((dir + "/VIDEO.MEM").c_str(), O_WRONLY);
  if (dat < 0 || mem < 0) Die("open");
  const uint32_t slot1 = storage::Slot1Offset(decl);
  std::vector<uint8_t> slots, blocks;
  uint32_t block = 0;
  for (uint32_t n = 1; n <= records; ++n) {
    maker.Fill(n - 1, buffers);
    const size_t text = storage::MemoFile::TextLength(buffers.memo);
    uint32_t first = 0;
    if (text > 0) {
      first = ++block;
      std::vector<uint8_t> b(storage::kMemoBlockSize, 0);
      std::copy_n(buffers.memo.begin(), std::min(text, storage::kMemoTextPerBlock), b.begin() + 4);
      storage::Scramble(std::span<uint8_t>(b).subspan(4, storage::kMemoTextPerBlock), word);
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> slot(len, 0);
    slot[0] = storage::kSlotAdded;
    le::PutLong(slot, 1, first);
    std::copy(buffers.record.begin(), buffers.record.end(), slot.begin() + storage::kSlotPrefixSize);
    storage::Scramble(std::span<uint8_t>(slot).subspan(storage::kSlotPrefixSize), word);
    slots.insert(slots.end(), slot.begin(), slot.end());
    if (slots.size() > (32u << 20) || n == records) {
      const off_t at = static_cast<off_t>(slot1 + uint64_t{n} * len - slots.size());
      if (::pwrite(dat, slots.data(), slots.size(), at) != static_cast<ssize_t>(slots.size())) Die("write");
      slots.clear();
    }
    if (blocks.size() > (32u << 20) || n == records) {
      const off_t at =
          static_cast<off_t>(storage::kMemoHeaderSize + uint64_t{block} * storage::kMemoBlockSize - blocks.size());
      if (!blocks.empty() && ::pwrite(mem, blocks.data(), blocks.size(), at) != static_cast<ssize_t>(blocks.size()))
        Die("write");
      blocks.clear();
    }
  }
  storage::DataHeader h;
  h.attributes = decl.attributes;
  h.key_count = static_cast<uint8_t>(decl.keys.size());
  h.slots = records;
  h.field_count = static_cast<uint16_t>(decl.fields.size());
  h.slot_length = static_cast<uint16_t>(len);
  h.slot1_offset = slot1;
  h.highest = records;
  h.lowest = records > 0 ? 1 : 0;
  h.record_name = decl.record_name;
  h.memo_name = decl.memo_name;
  h.prefix = decl.prefix;
  h.memo_length = decl.memo_length;
  h.time = 1;
  h.date = 4;
  std::vector<uint8_t> header(storage::kHeaderSize);
  storage::EncodeHeader(h, header);
  storage::SealHeader(header, word);
  if (::pwrite(dat, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) Die("write");
  ::fsync(dat);
  ::fsync(mem);
  ::close(dat);
  ::close(mem);
}

double ReadAll(const std::string& path) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("open");
  std::vector<uint8_t> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {}
  ::close(fd);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
  } else {
    char tmpl[] = "/tmp/checkbenchXXXXXX";
    if (::mkdtemp(tmpl) == nullptr) Die("mkdtemp");
    dir = tmpl;
  }
  std::printf("check and repair benchmark: %u records in %s\n", records, dir.c_str());
  Clock::time_point start = Clock::now();
  WriteRecords(dir, records);
  {
    storage::FileState t(storage::TypesFile(), storage::DefaultFileSystem(), dir);
    storage::Create(t);
  }
  std::printf("  records written straight into the files: %.2f s\n", Seconds(start));
  for (const auto& [name, size] : bench::FileSizes(dir)) {
    std::printf("    %-10s %s\n", name.c_str(), bench::FormatBytes(size).c_str());
  }

  bench::WarmPageCache(dir);
  const double read = ReadAll(dir + "/VIDEO.DAT") + ReadAll(dir + "/VIDEO.MEM");
  std::printf("  plain read of VIDEO.DAT and VIDEO.MEM (warm): %.2f s\n", read);

  bench::EvictFromPageCache(dir);
  const double cold = ReadAll(dir + "/VIDEO.DAT") + ReadAll(dir + "/VIDEO.MEM");
  std::printf("  plain read of VIDEO.DAT and VIDEO.MEM (cold): %.2f s\n", cold);

  std::FILE* null = std::fopen("/dev/null", "w");
  start = Clock::now();
  const int repaired = app::RunRepair(storage::DefaultFileSystem(), dir, null, null);
  const double repair = Seconds(start);
  std::printf(
      "  --repair (a check that finds every record missing from 8 orders, the 8 key files "
      "built, a check again): %.2f s, exit %d\n",
      repair, repaired);

  // What the program does to read them: NEXT in record order, each record
  // with its comment.
  bench::WarmPageCache(dir);
  double statements = 0;
  {
    storage::FileState f(storage::VideoFile(), storage::DefaultFileSystem(), dir);
    storage::Open(f);
    start = Clock::now();
    storage::SetFile(f);
    uint32_t n = 0;
    while (!storage::Eof(f)) {
      storage::Next(f);
      ++n;
    }
    statements = Seconds(start);
    std::printf("  every record read with NEXT in record order (warm): %.2f s for %u records\n", statements, n);
  }
  std::printf("  --repair took %.1f x the read with NEXT\n", repair / statements);

  start = Clock::now();
  const int checked = app::RunCheck(storage::DefaultFileSystem(), dir, null, null);
  const double check = Seconds(start);
  std::printf("  --check of the sound catalogue: %.2f s, exit %d, %.1f x the read with NEXT\n", check, checked,
              check / statements);
  std::fclose(null);

  // BYSTARRING alone: the entries made, then the build timed by itself.
  {
    const storage::FileDeclaration& decl = storage::VideoFile();
    bench::VideoMaker maker(records, 20261220);
    storage::FileState buffers(decl, storage::DefaultFileSystem(), dir);
    storage::KeyEntries entries(decl.keys[storage::vid::BYSTARRING - 1].key_length);
    for (uint32_t n = 1; n <= records; ++n) {
      maker.Fill(n - 1, buffers);
      entries.AddRecord(decl, storage::vid::BYSTARRING, buffers.record, n);
    }
    start = Clock::now();
    storage::KeyBuildFailure failure;
    const std::string path = storage::KeyFilePath(dir + "/VIDEO.DAT", storage::vid::BYSTARRING);
    if (!storage::BuildKeyFile(storage::DefaultFileSystem(), path, decl, storage::vid::BYSTARRING, entries, &failure)) {
      std::fprintf(stderr, "build failed: %s\n", failure.what.c_str());
      return 1;
    }
    std::printf("  bulk build of BYSTARRING alone (%zu entries: sort, write, flush, rename): %.2f s\n", entries.size(),
                Seconds(start));
  }

  // What a running program would have to read to know which memo blocks
  // the live records own: every slot's five-byte prefix.
  {
    start = Clock::now();
    const int fd = ::open((dir + "/VIDEO.DAT").c_str(), O_RDONLY);
    const size_t len = storage::vid::kRecordLength + storage::kSlotPrefixSize;
    std::vector<uint8_t> buffer(4096 * len);
    std::vector<bool> owned(records + 1, false);
    uint64_t at = storage::Slot1Offset(storage::VideoFile());
    for (ssize_t got; (got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at))) > 0;
         at += static_cast<uint64_t>(got)) {
      for (size_t i = 0; i + len <= static_cast<size_t>(got); i += len) {
        const uint32_t b = le::Long(std::span<const uint8_t>(buffer).subspan(i), 1);
        if (!(buffer[i] & storage::kSlotDeleted) && b <= records) owned[b] = true;
      }
    }
    ::close(fd);
    std::printf("  scan of every slot prefix for the memo blocks owned (warm): %.2f s\n", Seconds(start));
  }
  if (argc <= 2) std::filesystem::remove_all(dir);
  return repaired == 0 && checked == 0 ? 0 : 1;
}
