// What the file statements cost on a large VIDEO.DAT: positioning by a key
// value (the lists' incremental search), reading a page of 14 records in key
// order (a list page fill), one record forward and back, and the flushed
// writes a form save waits for (ADD, PUT, DELETE), with the reads, writes
// and flushes each one makes.
//
// The files are built first with the flushes deferred and made durable with
// one SyncDeferred(); everything measured afterwards flushes as the program
// does. Random values come from a fixed seed.
//
// Usage: bench_statements [--records 100000,1000000] [--samples 2000]
//                         [--writes 200] [--cold 50] [--seed 20261220]
//                         [--dir DIR] [--parts reads,writes,cold]
//   --dir DIR  builds the files in DIR/n<records> and keeps them; a later
//              run with the same --dir, count and seed reuses them.
//   --parts    the groups of rows to run (default all three).

#include <sys/utsname.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "runtime/error_codes.h"
#include "storage/schema/declarations.h"
#include "storage/statements/file_statements.h"
#include "storage/file/sync_policy.h"

namespace {

using bench::CountingFileSystem;
using bench::IoCounts;
using bench::Summary;
using storage::FileState;
namespace vid = storage::vid;

constexpr int kPageRows = 14;

struct Options {
  std::vector<uint32_t> records = {100000, 1000000};
  int samples = 2000;
  int writes = 200;
  int cold_samples = 50;
  uint64_t seed = 20261220;
  std::string dir;
  bool run_reads = true;  // --parts: which groups of rows to run
  bool run_writes = true;
  bool run_cold = true;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: bench_statements [--records N[,N...]] [--samples N] [--writes N] [--cold N]\n"
               "                        [--seed N] [--dir DIR] [--parts reads,writes,cold]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (arg == "--records") {
      o.records.clear();
      std::stringstream in(value);
      std::string part;
      while (std::getline(in, part, ',')) o.records.push_back(static_cast<uint32_t>(std::stoul(part)));
      if (o.records.empty()) Usage();
    } else if (arg == "--samples") {
      o.samples = std::stoi(value);
    } else if (arg == "--writes") {
      o.writes = std::stoi(value);
    } else if (arg == "--cold") {
      o.cold_samples = std::stoi(value);
    } else if (arg == "--seed") {
      o.seed = std::stoull(value);
    } else if (arg == "--dir") {
      o.dir = value;
    } else if (arg == "--parts") {
      o.run_reads = value.find("reads") != std::string::npos;
      o.run_writes = value.find("writes") != std::string::npos;
      o.run_cold = value.find("cold") != std::string::npos;
    } else {
      Usage();
    }
  }
  return o;
}

const char* KeyName(int key) { return storage::VideoFile().keys.at(key - 1).name.c_str(); }

// One line of the table.
struct Row {
  std::string what;
  std::string key;
  Summary time;
  double reads = 0;  // per operation
  double writes = 0;
  double syncs = 0;
  double records = 0;  // records read per operation
};

void PrintHeading() {
  std::printf("  %-38s %-12s %6s %10s %10s %10s %10s %7s %7s %7s %6s\n", "operation", "key", "n", "median", "p90",
              "p99", "worst", "reads", "writes", "syncs", "recs");
}

void PrintRow(const Row& r) {
  std::printf("  %-38s %-12s %6zu %10s %10s %10s %10s %7.1f %7.1f %7.1f %6.1f\n", r.what.c_str(), r.key.c_str(),
              r.time.count, bench::FormatMicros(r.time.median).c_str(), bench::FormatMicros(r.time.p90).c_str(),
              bench::FormatMicros(r.time.p99).c_str(), bench::FormatMicros(r.time.worst).c_str(), r.reads, r.writes,
              r.syncs, r.records);
  std::fflush(stdout);
}

// Runs `setup` (not timed) and then `work` (timed) `samples` times. `work`
// returns how many records it read.
template <class Setup, class Work>
Row Measure(std::string what, std::string key, int samples, const CountingFileSystem& fs, Setup setup, Work work) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(samples));
  IoCounts total;
  double records = 0;
  for (int i = 0; i < samples; ++i) {
    setup(i);
    const IoCounts before = fs.counts();
    int read = 0;
    times.push_back(bench::TimeMicros([&] { read = work(i); }));
    const IoCounts d = fs.counts() - before;
    total.reads += d.reads;
    total.writes += d.writes;
    total.syncs += d.syncs;
    records += read;
  }
  const double n = samples > 0 ? samples : 1;
  Row r{std::move(what),
        std::move(key),
        bench::Summarize(std::move(times)),
        static_cast<double>(total.reads) / n,
        static_cast<double>(total.writes) / n,
        static_cast<double>(total.syncs) / n,
        records / n};
  PrintRow(r);
  return r;
}

// Stops the run when a statement reports an error the benchmark did not
// expect (33 at the end of the key is expected).
void Expect(const char* statement, bool allow_end = false) {
  const int code = runtime::ErrorCode();
  if (code == 0 || (allow_end && code == runtime::kRecordNotAvailable)) return;
  std::fprintf(stderr, "%s failed with error %d %s\n", statement, code, std::string(runtime::ErrorText(code)).c_str());
  std::exit(1);
}

// The record buffer as the incremental search leaves it: cleared, with the
// typed value in the key's first component.
void PutSearchValue(FileState& f, int key, const bench::VideoMaker& maker, std::mt19937_64& rng) {
  storage::Clear(f);
  switch (key) {
    case vid::BYINDEX: bench::PutNumber(f.record, vid::INDEX_NUM, maker.RandomTape(rng)); break;
    case vid::BYTITLE: bench::PutString(f.record, vid::TITLE, maker.RandomTitle(rng)); break;
    case vid::BYSTARRING: bench::PutString(f.record, vid::STARRING, maker.RandomPerson(rng)); break;
    default: std::fprintf(stderr, "no search values for key %d\n", key); std::exit(1);
  }
}

int NextRecords(FileState& f, int count) {
  int read = 0;
  for (int i = 0; i < count; ++i) {
    storage::Next(f);
    Expect("NEXT", true);
    if (runtime::ErrorCode() != 0) break;
    ++read;
  }
  return read;
}

// The list's page fill: SKIP(P-1); at the end the last page instead; then
// P rows read forward, stopping at EOF.
int FillPage(FileState& f, int key) {
  storage::Skip(f, kPageRows - 1);
  if (storage::Eof(f)) {
    storage::SetKey(f, key);
    storage::Skip(f, -kPageRows);
  } else {
    storage::Skip(f, -(kPageRows - 1));
  }
  int read = 0;
  for (int row = 1; row <= kPageRows; ++row) {
    if (storage::Eof(f)) break;
    storage::Next(f);
    Expect("NEXT");
    ++read;
  }
  return read;
}

void ReadBenchmarks(FileState& f, int key, const bench::VideoMaker& maker, const Options& o,
                    const CountingFileSystem& fs, std::vector<Row>* rows) {
  const std::string name = KeyName(key);
  std::mt19937_64 rng(o.seed + static_cast<uint64_t>(key));
  auto value = [&](int) { PutSearchValue(f, key, maker, rng); };

  rows->push_back(Measure("SET(key,key) + NEXT", name, o.samples, fs, value, [&](int) {
    storage::SetKeyValue(f, key);
    Expect("SET");
    return NextRecords(f, 1);
  }));
  rows->push_back(Measure("SET(key,key) + 14 NEXT", name, o.samples, fs, value, [&](int) {
    storage::SetKeyValue(f, key);
    Expect("SET");
    return NextRecords(f, kPageRows);
  }));
  rows->push_back(Measure(
      "SKIP(-13) + 14 NEXT (from a position)", name, o.samples, fs,
      [&](int i) {
        value(i);
        storage::SetKeyValue(f, key);
        NextRecords(f, 1);
      },
      [&](int) {
        storage::Skip(f, -(kPageRows - 1));
        return NextRecords(f, kPageRows);
      }));
  rows->push_back(Measure("search + page fill, as the list does", name, o.samples, fs, value, [&](int) {
    storage::SetKeyValue(f, key);
    Expect("SET");
    if (storage::Eof(f)) {
      storage::Previous(f);
    } else {
      storage::Next(f);
    }
    Expect("NEXT/PREVIOUS");
    (void)storage::Pointer(f);
    storage::Skip(f, -1);
    return 1 + FillPage(f, key);
  }));

  storage::SetKey(f, key);
  rows->push_back(Measure(
      "NEXT, one record (walking forward)", name, o.samples, fs, [](int) {}, [&](int) { return NextRecords(f, 1); }));
  storage::SetKey(f, key);  // the first PREVIOUS reads the last entry
  rows->push_back(Measure(
      "PREVIOUS, one record (walking back)", name, o.samples, fs, [](int) {},
      [&](int) {
        storage::Previous(f);
        Expect("PREVIOUS");
        return 1;
      }));
}

// One 512-byte pread of a random node of a cached key file: the floor
// under every node and slot read of the statements.
Row ReadFloor(const std::string& dir, int samples, uint64_t seed) {
  const std::string path = dir + "/VIDEO.K02";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const off_t nodes = ::lseek(fd, 0, SEEK_END) / 512;
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> node(512);
  std::vector<double> times;
  for (int i = 0; i < samples; ++i) {
    const off_t at = static_cast<off_t>(rng() % static_cast<uint64_t>(nodes)) * 512;
    times.push_back(bench::TimeMicros([&] {
      if (::pread(fd, node.data(), node.size(), at) != 512) {
        std::perror("pread");
        std::exit(1);
      }
    }));
  }
  ::close(fd);
  Row r{"pread 512 B of a cached key file", "-", bench::Summarize(std::move(times)), 1, 0, 0, 0};
  PrintRow(r);
  return r;
}

// Positioning on files that are not in the page cache: the first search
// after the machine started. Run last, since it empties the cache.
void ColdBenchmarks(FileState& f, int key, const bench::VideoMaker& maker, const Options& o,
                    const CountingFileSystem& fs, const std::string& dir, std::vector<Row>* rows) {
  std::mt19937_64 rng(o.seed ^ static_cast<uint64_t>(key * 977));
  rows->push_back(Measure(
      "SET(key,key) + NEXT, files not cached", KeyName(key), o.cold_samples, fs,
      [&](int) {
        PutSearchValue(f, key, maker, rng);
        bench::EvictFromPageCache(dir);
      },
      [&](int) {
        storage::SetKeyValue(f, key);
        Expect("SET");
        return NextRecords(f, 1);
      }));
}

// One 512-byte write and fdatasync of a scratch file beside the data files:
// the floor under every flushed statement.
Row SyncFloor(const std::string& dir, int samples) {
  const std::string path = dir + "/SYNC.TMP";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<uint8_t> block(512, 0x5A);
  std::vector<double> times;
  for (int i = 0; i < samples; ++i) {
    times.push_back(bench::TimeMicros([&] {
      if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i % 8) * 512) != 512 || ::fdatasync(fd) != 0) {
        std::perror("pwrite/fdatasync");
        std::exit(1);
      }
    }));
  }
  ::close(fd);
  ::unlink(path.c_str());
  Row r{"pwrite 512 B + fdatasync (the floor)", "-", bench::Summarize(std::move(times)), 0, 1, 1, 0};
  PrintRow(r);
  return r;
}

// What the flushes of one ADD cost on their own, outside the engine: ten
// files beside the data (a data file that grows by one slot, eight key
// files and a memo file rewritten in place), each written and then flushed,
// first one after another as the statements flush today, then all ten
// flushed at once from ten threads.
Row TenFileFlushes(const std::string& dir, int samples, bool concurrent) {
  constexpr int kFiles = 10;
  std::vector<int> fds;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir + "/FLUSH" + std::to_string(i) + ".TMP";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::unlink(path.c_str());
    fds.push_back(fd);
  }
  std::vector<uint8_t> block(512, 0x5A);
  std::vector<off_t> size(kFiles, 0);
  auto write_and_flush = [&](int i, int sample) {
    const bool grows = i == 0;
    const size_t len = grows ? 225 : 512;
    const off_t at = grows ? size[static_cast<size_t>(i)] : static_cast<off_t>(sample % 64) * 512;
    if (::pwrite(fds[static_cast<size_t>(i)], block.data(), len, at) != static_cast<ssize_t>(len) ||
        ::fdatasync(fds[static_cast<size_t>(i)]) != 0) {
      std::perror("pwrite/fdatasync");
      std::exit(1);
    }
    if (grows) size[static_cast<size_t>(i)] += static_cast<off_t>(len);
  };
  std::vector<double> times;
  for (int sample = 0; sample < samples; ++sample) {
    times.push_back(bench::TimeMicros([&] {
      if (!concurrent) {
        for (int i = 0; i < kFiles; ++i) write_and_flush(i, sample);
        return;
      }
      std::vector<std::thread> threads;
      for (int i = 0; i < kFiles; ++i) threads.emplace_back(write_and_flush, i, sample);
      for (std::thread& t : threads) t.join();
    }));
  }
  for (int fd : fds) ::close(fd);
  Row r{concurrent ? "10 files written, flushed at once" : "10 files written + flushed in turn",
        "-",
        bench::Summarize(std::move(times)),
        0,
        kFiles,
        kFiles,
        0};
  PrintRow(r);
  return r;
}

// `earlier_runs`: how many runs wrote to this (kept) file before.
void WriteBenchmarks(FileState& f, const Options& o, const CountingFileSystem& fs, const std::string& dir,
                     int earlier_runs, std::vector<Row>* rows) {
  rows->push_back(SyncFloor(dir, o.writes));
  rows->push_back(TenFileFlushes(dir, o.writes, false));
  rows->push_back(TenFileFlushes(dir, o.writes, true));
  const uint32_t n = static_cast<uint32_t>(storage::Records(f));
  // New records drawn as the file's own are (titles, names and tapes from
  // the whole range), and other than those an earlier run on a kept file
  // added and deleted again: those would find the room they left in the
  // leaves and never split one.
  const uint64_t run = static_cast<uint64_t>(earlier_runs);
  const bench::VideoMaker extra(n, o.seed ^ 0xADD ^ (run << 20));
  std::mt19937_64 pick(o.seed ^ (run << 8) ^ 0x9E37);
  auto fill_new = [&](int) { extra.Fill(static_cast<uint32_t>(pick() % n), f); };
  std::mt19937_64 rng(o.seed ^ 0xF0F0);
  std::vector<int32_t> added;
  // The form is called from a list: the file is in key order.
  storage::SetKey(f, vid::BYTITLE);

  rows->push_back(Measure("ADD, flushed", "all 8", o.writes, fs, fill_new, [&](int) {
    storage::Add(f);
    Expect("ADD");
    added.push_back(storage::Pointer(f));
    return 0;
  }));
  // The same work with the flushes left to one SyncDeferred() afterwards
  // (not timed): what ADD costs besides its flushes.
  rows->push_back(Measure("ADD, flushes deferred (work only)", "all 8", o.writes, fs, fill_new, [&](int) {
    storage::SetDeferredSync(true);
    storage::Add(f);
    storage::SetDeferredSync(false);
    Expect("ADD");
    added.push_back(storage::Pointer(f));
    return 0;
  }));
  if (!storage::SyncDeferred().ok()) {
    std::fprintf(stderr, "flushing the deferred ADDs failed\n");
    std::exit(1);
  }
  auto get_random = [&]() {
    storage::Get(f, 1 + static_cast<int32_t>(rng() % n));
    Expect("GET");
  };
  rows->push_back(Measure(
      "PUT, no key changed (stars, comment)", "none", o.writes, fs,
      [&](int i) {
        // Changed from what the record holds, also on a file kept from an
        // earlier run that made the same changes.
        get_random();
        const size_t stars = bench::GetString(f.record, vid::STAR).size();
        bench::PutString(f.record, vid::STAR, std::string(stars % 5 + 1, '*'));
        const std::string text =
            (f.memo.rfind("seen", 0) == 0 ? "watched again, " : "seen again, ") + std::to_string(i);
        std::fill(f.memo.begin(), f.memo.end(), ' ');
        std::copy(text.begin(), text.end(), f.memo.begin());
      },
      [&](int) {
        storage::Put(f);
        Expect("PUT");
        return 0;
      }));
  rows->push_back(Measure(
      "PUT, title changed", "7 keys", o.writes, fs,
      [&](int) {
        get_random();
        const std::string old_title = bench::GetString(f.record, vid::TITLE);
        std::string title;
        do {
          title = bench::VideoMaker::TitleText(static_cast<uint32_t>(rng()));
        } while (title == old_title);
        bench::PutString(f.record, vid::TITLE, title);
      },
      [&](int) {
        storage::Put(f);
        Expect("PUT");
        return 0;
      }));
  rows->push_back(Measure(
      "DELETE, flushed (the records added)", "all 8", static_cast<int>(added.size()), fs,
      [&](int i) {
        storage::Get(f, added[static_cast<size_t>(i)]);
        Expect("GET");
      },
      [&](int) {
        storage::Delete(f);
        Expect("DELETE");
        return 0;
      }));
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  return text;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// BUILT.TXT beside a kept file: records, seed, maker version, and the
// number of runs that have written to it since.
void WriteBuilt(const std::string& dir, uint32_t records, uint64_t seed, int runs) {
  std::ofstream(dir + "/BUILT.TXT") << records << " " << seed << " " << bench::VideoMaker::kVersion << " " << runs
                                    << "\n";
}

// A file built by an earlier run with the same count and seed: how many runs
// wrote to it, or -1.
int EarlierRuns(const std::string& dir, uint32_t records, uint64_t seed) {
  std::ifstream in(dir + "/BUILT.TXT");
  uint32_t r = 0;
  uint64_t s = 0;
  int v = 0;
  int runs = 0;
  if (!(in >> r >> s >> v) || r != records || s != seed || v != bench::VideoMaker::kVersion) return -1;
  in >> runs;
  return runs;
}

void RunOne(uint32_t records, const Options& o) {
  std::optional<bench::ScratchDir> scratch;
  if (o.dir.empty()) {
    scratch.emplace();
  } else {
    scratch.emplace(o.dir + "/n" + std::to_string(records));
  }
  const std::string dir = scratch->path();
  const bench::VideoMaker maker(records, o.seed);

  std::printf("\nVIDEO.DAT with %u records (%u tapes) in %s\n", records, maker.tapes(), dir.c_str());
  int earlier_runs = o.dir.empty() ? -1 : EarlierRuns(dir, records, o.seed);
  if (earlier_runs >= 0) {
    std::printf("  built by an earlier run: reused (written by %d runs since)\n", earlier_runs);
  } else {
    earlier_runs = 0;
    std::remove((dir + "/BUILT.TXT").c_str());
    const bench::BuildReport b = bench::BuildVideoFile(dir, maker, [](uint32_t done, double s) {
      if (done % 100000 == 0) std::fprintf(stderr, "  ... %u records, %.1f s\n", done, s);
    });
    std::printf("  built in %.1f s (%.0f records/s), of which the final SyncDeferred %.2f s\n", b.seconds,
                records / b.seconds, b.sync_seconds);
    if (!o.dir.empty()) WriteBuilt(dir, records, o.seed, 0);
  }
  uint64_t total = 0;
  std::printf("  files:");
  int column = 0;
  for (const auto& [name, size] : bench::FileSizes(dir)) {
    if (name == "BUILT.TXT") continue;
    total += size;
    std::printf("%s %s %s", column++ % 5 == 0 ? "\n   " : ",", name.c_str(), bench::FormatBytes(size).c_str());
  }
  std::printf("\n  all files: %s\n", bench::FormatBytes(total).c_str());

  bench::WarmPageCache(dir);
  CountingFileSystem fs;
  FileState f(storage::VideoFile(), fs, dir);
  const double open_us = bench::TimeMicros([&] {
    if (storage::Open(f) != 0) {
      std::fprintf(stderr, "OPEN of %s/VIDEO.DAT failed with error %d\n", dir.c_str(), runtime::ErrorCode());
      std::exit(1);
    }
  });
  const IoCounts open_io = fs.counts();
  std::printf("  OPEN: %s (%" PRIu64 " reads, %" PRIu64 " writes, %" PRIu64 " syncs)\n",
              bench::FormatMicros(open_us).c_str(), open_io.reads, open_io.writes, open_io.syncs);
  if (storage::Records(f) != static_cast<int32_t>(records)) {
    std::fprintf(stderr, "the file holds %d records, not %u\n", storage::Records(f), records);
    std::exit(1);
  }
  for (int k = 1; k <= 8; ++k) {
    const storage::KeyFile& kf = *f.files.keys[static_cast<size_t>(k - 1)].file;
    std::printf("  %-12s %8u entries %8u nodes, depth %d, %.1f entries per node (room for %d)\n", KeyName(k),
                kf.entries(), kf.node_count(), kf.depth(),
                static_cast<double>(kf.entries()) / std::max<uint32_t>(1, kf.node_count()), kf.max_entries());
  }
  std::printf("  (reads, writes, syncs: file-layer calls per operation; recs: records read)\n");
  PrintHeading();
  std::vector<Row> rows;
  if (o.run_reads) {
    rows.push_back(ReadFloor(dir, o.samples, o.seed));
    for (int key : {vid::BYINDEX, vid::BYTITLE, vid::BYSTARRING}) {
      ReadBenchmarks(f, key, maker, o, fs, &rows);
    }
  }
  if (o.run_writes) {
    WriteBenchmarks(f, o, fs, dir, earlier_runs, &rows);
    if (!o.dir.empty()) WriteBuilt(dir, records, o.seed, earlier_runs + 1);
  }
  if (o.run_cold && o.cold_samples > 0) {
    for (int key : {vid::BYINDEX, vid::BYTITLE, vid::BYSTARRING}) {
      ColdBenchmarks(f, key, maker, o, fs, dir, &rows);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  utsname u{};
  ::uname(&u);
  std::printf("bench_statements  %s  %s %s, %ld CPUs online, load %s\n", Today().c_str(), u.sysname, u.release,
              ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
#ifdef NDEBUG
  std::printf("optimised build (NDEBUG)");
#else
  std::printf("NOT an optimised build: the figures are not representative");
#endif
  std::printf("; seed %" PRIu64 ", %d samples per read, %d per write, %d cold\n", o.seed, o.samples, o.writes,
              o.cold_samples);
  for (uint32_t n : o.records) RunOne(n, o);
  return 0;
}
