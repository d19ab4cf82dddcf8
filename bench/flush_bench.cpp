// What one durable write costs on the disk under a directory, by the way
// it is written and flushed: the journal's record (about 10 KB) as a
// buffered write and fdatasync, in whole pages, straight to the device
// (O_DIRECT, O_DSYNC); a file that grows with every write against one
// written out beforehand and written over (SQLite's WAL before and after
// its first checkpoint: 41 KB of frames a transaction). The ways run in
// turn, one sample each a round, so that the load of a shared machine
// falls on all of them alike; medians and the tenth and ninetieth
// percentiles are printed.
//
//   bench_flush [DIR] [ROUNDS]      (default a scratch directory, 1,000;
//                                    its files are removed afterwards)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMaxWrite = 41200;

struct Way {
  std::string name;
  int fd = -1;
  uint64_t at = 0;  // where its next write goes
  std::function<void(Way&)> step;
  std::vector<double> micros;
};

void* g_bytes = nullptr;     // page-aligned, as direct writes need
uint64_t g_written_out = 0;  // bytes a written-out file holds: more than its way writes

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void Write(int fd, uint64_t at, size_t n) {
  if (::pwrite(fd, g_bytes, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) Fail("pwrite");
}

void Flush(int fd) {
  if (::fdatasync(fd) != 0) Fail("fdatasync");
}

int Open(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) Fail(path);
  return fd;
}

// A new, empty file.
int Empty(const std::string& path) {
  ::unlink(path.c_str());
  return Open(path, 0);
}

// A file written out in zeros and flushed, opened again with `flags`.
int WrittenOut(const std::string& path, int flags) {
  const int fd = Empty(path);
  std::vector<char> zeros(1 << 20, 0);
  for (uint64_t at = 0; at < g_written_out; at += zeros.size()) {
    if (::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(zeros.size())) {
      Fail("pwrite");
    }
  }
  Flush(fd);
  ::close(fd);
  return Open(path, flags);
}

// Writes `n` bytes at the way's place and moves it on; `offset` is added
// to every place (a WAL's frames start after its header).
std::function<void(Way&)> Appending(size_t n, bool flush, uint64_t offset = 0) {
  return [n, flush, offset](Way& w) {
    Write(w.fd, offset + w.at, n);
    w.at += n;
    if (flush) Flush(w.fd);
  };
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<bench::ScratchDir> scratch;
  if (argc > 1 && argv[1][0] != '\0') {
    scratch.emplace(argv[1]);
  } else {
    scratch.emplace();
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (rounds < 1 || rounds > 3000) {
    std::fprintf(stderr, "usage: bench_flush [DIR] [ROUNDS 1..3000]\n");
    return 1;
  }
  if (::posix_memalign(&g_bytes, kPage, kMaxWrite + kPage) != 0) Fail("posix_memalign");
  g_written_out = (static_cast<uint64_t>(rounds) * kMaxWrite / (1 << 20) + 1) << 20;
  std::memset(g_bytes, 'x', kMaxWrite + kPage);
  const std::string dir = scratch->path();

  std::vector<Way> ways;
  std::vector<std::string> files;
  auto add = [&](const char* name, int fd, std::function<void(Way&)> step) {
    ways.push_back({name, fd, 0, std::move(step), {}});
  };
  auto file = [&](const char* name) { return files.emplace_back(dir + "/" + name); };
  add("10,172 B buffered, at 512 + n * 10,172, fdatasync", WrittenOut(file("j1"), 0), Appending(10172, true, 512));
  add("12,288 B buffered, whole pages, fdatasync", WrittenOut(file("j2"), 0), Appending(12288, true));
  add("4,096 B buffered, whole pages, fdatasync", WrittenOut(file("j3"), 0), Appending(4096, true));
  add("12,288 B O_DIRECT, fdatasync", WrittenOut(file("j4"), O_DIRECT), Appending(12288, true));
  add("12,288 B O_DIRECT | O_DSYNC, one call", WrittenOut(file("j5"), O_DIRECT | O_DSYNC), Appending(12288, false));
  add("12,288 B buffered O_DSYNC, one call", WrittenOut(file("j6"), O_DSYNC), Appending(12288, false));
  add("41,200 B at 32 + n * 41,200, file grows, fdatasync", Empty(file("w1")), Appending(41200, true, 32));
  add("41,200 B at 32 + n * 41,200, written over, fdatasync", WrittenOut(file("w2"), 0), Appending(41200, true, 32));
  add("4,096 B, file grows, fdatasync", Empty(file("g1")), Appending(4096, true));
  add("4,096 B, file grows, fsync", Empty(file("g2")), [](Way& w) {
    Write(w.fd, w.at, 4096);
    w.at += 4096;
    if (::fsync(w.fd) != 0) Fail("fsync");
  });

#ifdef NDEBUG
  std::printf("bench_flush: optimised build (NDEBUG), %d rounds in %s\n", rounds, dir.c_str());
#else
  std::printf("bench_flush: NOT an optimised build (the disk's times stand anyway), %d rounds in %s\n", rounds,
              dir.c_str());
#endif
  for (int r = 0; r < rounds; ++r) {
    for (Way& w : ways) w.micros.push_back(bench::TimeMicros([&] { w.step(w); }));
  }
  std::printf("%-56s %10s %10s %10s\n", "way", "median", "p10", "p90");
  for (Way& w : ways) {
    std::sort(w.micros.begin(), w.micros.end());
    const size_t n = w.micros.size();
    std::printf("%-56s %10s %10s %10s\n", w.name.c_str(), bench::FormatMicros(w.micros[n / 2]).c_str(),
                bench::FormatMicros(w.micros[n / 10]).c_str(), bench::FormatMicros(w.micros[n * 9 / 10]).c_str());
    ::close(w.fd);
  }
  for (const std::string& f : files) ::unlink(f.c_str());
  std::free(g_bytes);
  return 0;
}
