#pragma once
// Pieces shared by the benchmark programs, header-only so that every
// bench/*.cpp can include it:
//
//   - timing with the steady clock and summaries of samples (median,
//     percentiles, worst);
//   - a scratch directory under $TMPDIR (or /tmp), removed afterwards;
//   - storage's counting file layer under this namespace, to show how many
//     reads, writes and flushes one statement costs;
//   - dropping a directory's files from the page cache (cold reads);
//   - ADD, OPEN or CREATE, and the end of deferred flushes, each ending the
//     program when it fails;
//   - made-up but realistic video records, and BuildVideoFile(), which
//     writes a VIDEO.DAT of N of them quickly: ADD with the flushes deferred
//     (sync_policy.h), then one SyncDeferred() at the end, so that the file
//     is durable before anything is measured on it.
//
// Record i of VideoMaker(n, seed) is always the same record, so a file built
// with the same count and seed can be reused between runs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/packed_decimal.h"
#include "storage/file/counting_file_layer.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"
#include "storage/statements/file_statements.h"
#include "storage/file/sync_policy.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MicrosBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// The seconds from `since` to now.
inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs `work` once and returns how long it took, in microseconds.
template <class Work>
double TimeMicros(Work&& work) {
  const Clock::time_point start = Clock::now();
  work();
  return MicrosBetween(start, Clock::now());
}

struct Summary {
  size_t count = 0;
  double median = 0;
  double p90 = 0;
  double p99 = 0;
  double worst = 0;
  double mean = 0;
};

// Nearest-rank percentile of sorted samples: the smallest sample with at
// least `p` percent of the samples at or below it.
inline double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
  const size_t i = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(i, sorted.size() - 1)];
}

inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median = Percentile(samples, 50);
  s.p90 = Percentile(samples, 90);
  s.p99 = Percentile(samples, 99);
  s.worst = samples.back();
  double sum = 0;
  for (double v : samples) sum += v;
  s.mean = sum / static_cast<double>(samples.size());
  return s;
}

// "850 us", "12.4 ms", "3.10 s".
inline std::string FormatMicros(double us) {
  char text[32];
  if (us < 1000) {
    std::snprintf(text, sizeof text, "%.1f us", us);
  } else if (us < 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", us / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", us / 1e6);
  }
  return text;
}

// "225.0 MB", "1.2 KB".
inline std::string FormatBytes(uint64_t bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  if (b < 1e3) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (b < 1e6) {
    std::snprintf(text, sizeof text, "%.1f KB", b / 1e3);
  } else if (b < 1e9) {
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
  }
  return text;
}

// A new directory under $TMPDIR (or /tmp) with a short name, so that the
// data file's full path stays within its 79 characters. Removed with its
// files when the object goes, unless Keep() was called.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rkb.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = buf.data();
  }
  // An existing (or new) directory that the caller names; never removed.
  explicit ScratchDir(std::string path) : path_(std::move(path)), keep_(true) {
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::absolute(path_).lexically_normal().string();
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  }
  ~ScratchDir() {
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// The regular files of `dir` with their sizes, by name.
inline std::vector<std::pair<std::string, uint64_t>> FileSizes(const std::string& dir) {
  std::vector<std::pair<std::string, uint64_t>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) files.emplace_back(e.path().filename().string(), e.file_size());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Asks the kernel to drop the cached pages of every file in `dir` (they are
// clean once flushed), so that the next reads go to the disk. Only these
// files are touched; a virtual disk may still have its own cache below.
inline void EvictFromPageCache(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Reads every file of `dir` once, so that what follows finds them in the
// page cache (as a running program finds the files it has been using).
inline void WarmPageCache(const std::string& dir) {
  std::vector<char> buf(1 << 20);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buf.data(), buf.size()) > 0) {}
    ::close(fd);
  }
}

using storage::CountingFileSystem;
using storage::IoCounts;

// Writes `text` into a STRING field, blank-padded or cut to its width.
inline void PutString(std::vector<uint8_t>& record, int field, std::string_view text) {
  const storage::FieldDeclaration& fd = storage::VideoFile().field(field);
  for (size_t i = 0; i < fd.width; ++i) {
    record[fd.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

// Writes `value` into a DECIMAL field.
inline void PutNumber(std::vector<uint8_t>& record, int field, int64_t value) {
  const storage::FieldDeclaration& fd = storage::VideoFile().field(field);
  runtime::EncodePackedDecimal(value, std::span(record).subspan(fd.offset, fd.width), fd.digits);
}

inline int64_t GetNumber(const std::vector<uint8_t>& record, int field) {
  const storage::FieldDeclaration& fd = storage::VideoFile().field(field);
  return runtime::DecodePackedDecimal(std::span(record).subspan(fd.offset, fd.width), fd.digits);
}

inline std::string GetString(const std::vector<uint8_t>& record, int field) {
  const storage::FieldDeclaration& fd = storage::VideoFile().field(field);
  std::string s(record.begin() + fd.offset, record.begin() + fd.offset + fd.width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ADD of the record in `f`'s buffers; a failure ends the program.
inline void AddOrExit(storage::FileState& f) {
  storage::Add(f);
  if (runtime::ErrorCode() != 0) {
    std::fprintf(stderr, "ADD failed: %s\n", std::string(runtime::ERROR()).c_str());
    std::exit(1);
  }
}

// Makes every deferred flush durable and stops deferring; a failure ends
// the program.
inline void EndDeferredSync() {
  if (!storage::SyncDeferred().ok()) {
    std::fprintf(stderr, "the deferred flushes failed\n");
    std::exit(1);
  }
  storage::SetDeferredSync(false);
}

// Opens `f`, creating it when it is not there; a failure ends the program.
inline void OpenOrCreate(storage::FileState& f) {
  if (storage::Open(f) == runtime::kFileNotFound && storage::Create(f) != 0) {
    std::fprintf(stderr, "CREATE failed: %s\n", std::string(runtime::ERROR()).c_str());
    std::exit(1);
  }
}

// splitmix64: a seed for every record from the run's seed, so that record i
// can be made without making records 0 .. i-1.
inline uint64_t MixSeed(uint64_t seed, uint64_t n) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (n + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Made-up video records that look like a real catalogue: tapes numbered from
// 1 with one or more segments each (INDEX_NUM is DECIMAL(5,0), so a large
// catalogue has many segments per tape), titles from a word list with many
// repeats (popular titles, series tapes whose segments share the title),
// names from lists with a few names in many records, some blank names, type
// codes, years, counters and a comment on about a quarter of the records.
// Every key of VIDEO.DAT gets an entry for every record.
class VideoMaker {
 public:
  static constexpr int64_t kMaxIndex = 99999;
  // Changes whenever the records made for a count and seed change, so that
  // a file kept from an earlier run is not taken for the new one.
  static constexpr int kVersion = 2;

  VideoMaker(uint32_t records, uint64_t seed) : records_(records), seed_(seed) {
    tapes_ = static_cast<uint32_t>(std::min<int64_t>(kMaxIndex, std::max<int64_t>(1, records / 2)));
    titles_ = std::max<uint32_t>(500, records / 3);
    // Segments per tape: 1 + floor(u * (2m - 1)) for u uniform in [0, 1),
    // which has the mean m = records / tapes, tape by tape in index order;
    // what the tapes cannot take is added round the tapes afterwards.
    const double spread = 2.0 * records / tapes_ - 1.0;
    std::mt19937_64 rng(MixSeed(seed, 0xA11));
    std::vector<uint16_t> segs(tapes_ + 1, 0);
    plan_.reserve(records);
    for (uint32_t t = 1; t <= tapes_ && plan_.size() < records; ++t) {
      const double u = static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
      uint32_t n = 1 + static_cast<uint32_t>(u * spread);
      n = std::min<uint32_t>(n, records - static_cast<uint32_t>(plan_.size()));
      for (uint32_t s = 1; s <= n; ++s) plan_.push_back({t, static_cast<uint16_t>(s)});
      segs[t] = static_cast<uint16_t>(n);
    }
    for (uint32_t t = 1; plan_.size() < records; t = t % tapes_ + 1) {
      if (segs[t] >= 999) continue;
      plan_.push_back({t, ++segs[t]});
    }
    for (uint32_t t = 1; t <= tapes_; ++t) tapes_used_ += segs[t] > 0 ? 1 : 0;
  }

  uint32_t records() const { return records_; }
  // Tapes that have at least one segment.
  uint32_t tapes() const { return tapes_used_; }

  // Record i (0 .. records-1) into the file's record and memo buffers.
  void Fill(uint32_t i, storage::FileState& f) const {
    using namespace storage::vid;
    storage::Clear(f);
    const Slot slot = plan_.at(i);
    std::mt19937_64 rng(MixSeed(seed_, 1000 + i));
    std::mt19937_64 tape_rng(MixSeed(seed_ ^ 0x7A9E, slot.tape));
    const bool series = tape_rng() % 10 < 3;  // segments of a series tape share the title
    std::vector<uint8_t>& r = f.record;
    PutNumber(r, INDEX_NUM, slot.tape);
    PutNumber(r, SEG_NUM, slot.segment);
    if (series) {
      PutString(r, TITLE, TitleText(PopularIndex(tape_rng, titles_)));
      PutString(r, SUBTITLE, "Episode " + std::to_string(slot.segment));
    } else {
      PutString(r, TITLE, TitleText(PopularIndex(rng, titles_)));
      if (rng() % 5 == 0) PutString(r, SUBTITLE, TitleText(static_cast<uint32_t>(rng() % titles_)));
    }
    PutString(r, MPAA, Pick(kMpaa, rng));
    PutString(r, GENRE, Pick(kGenres, rng));
    PutString(r, MEDIA, Pick(kMedia, rng));
    PutString(r, SOUND, Pick(kSound, rng));
    PutString(r, IMAGE, rng() % 8 == 0 ? "BW" : "CO");
    PutNumber(r, YEAR, 2025 - static_cast<int64_t>(std::sqrt(static_cast<double>(rng() % 9025))));
    const int64_t start = static_cast<int64_t>((slot.segment - 1) * 2100 % 9000);
    PutNumber(r, START, start);
    PutNumber(r, STOP, start + 300 + static_cast<int64_t>(rng() % 1800));
    PutString(r, SPEED, Pick(kSpeeds, rng));
    PutString(r, STAR, std::string(1 + rng() % 5, '*'));
    PutString(r, STARRING, PersonText(PopularIndex(rng, 3000)));
    if (rng() % 4 != 0) PutString(r, COSTARRING, PersonText(PopularIndex(rng, 3000) + 7));
    if (rng() % 5 >= 2) PutString(r, PRODUCER, PersonText(PopularIndex(rng, 800) + 1301));
    if (rng() % 7 != 0) PutString(r, DIRECTOR, PersonText(PopularIndex(rng, 600) + 2203));
    PutString(r, STUDIO, Pick(kStudios, rng));
    if (rng() % 4 == 0) {
      std::string memo;
      const size_t want = 20 + rng() % 191;
      while (memo.size() < want) {
        if (!memo.empty()) memo += ' ';
        memo += Pick(kWords, rng);
      }
      memo.resize(want);
      std::copy(memo.begin(), memo.end(), f.memo.begin());
    }
  }

  // Values to search by, drawn as the records draw them.
  std::string RandomTitle(std::mt19937_64& rng) const { return TitleText(PopularIndex(rng, titles_)); }
  std::string RandomPerson(std::mt19937_64& rng) const { return PersonText(PopularIndex(rng, 3000)); }
  int64_t RandomTape(std::mt19937_64& rng) const { return 1 + static_cast<int64_t>(rng() % tapes_used_); }

  // Title number j of the list, as stored: "The Silver Harbor II".
  static std::string TitleText(uint32_t j) {
    std::mt19937_64 rng(MixSeed(0x7171E, j));
    std::string t;
    switch (rng() % 6) {
      case 0: t = "The " + Pick(kAdjectives, rng) + " " + Pick(kNouns, rng); break;
      case 1: t = Pick(kNouns, rng) + " of the " + Pick(kNouns, rng); break;
      case 2: t = Pick(kAdjectives, rng) + " " + Pick(kNouns, rng); break;
      case 3: t = "The " + Pick(kNouns, rng); break;
      case 4: t = Pick(kNouns, rng) + " in " + Pick(kPlaces, rng); break;
      default: t = "A " + Pick(kAdjectives, rng) + " " + Pick(kNouns, rng) + " in " + Pick(kPlaces, rng);
    }
    switch (rng() % 12) {
      case 0: t += " II"; break;
      case 1: t += " III"; break;
      case 2: t += " " + std::to_string(2 + rng() % 6); break;
      default: break;
    }
    return t.substr(0, 30);
  }

  // Person number j: "Marion Keller".
  static std::string PersonText(uint32_t j) {
    const size_t first = j % kFirstNames.size();
    const size_t last = (j / kFirstNames.size() * 17 + j * 7) % kLastNames.size();
    return std::string(kFirstNames[first]) + " " + std::string(kLastNames[last]);
  }

 private:
  struct Slot {
    uint32_t tape;
    uint16_t segment;
  };

  // A number below n where the low numbers come up far more often (about a
  // tenth of the numbers take half the draws).
  static uint32_t PopularIndex(std::mt19937_64& rng, uint32_t n) {
    const double u = static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
    return std::min(n - 1, static_cast<uint32_t>(u * u * u * n));
  }

  template <size_t N>
  static std::string Pick(const std::array<std::string_view, N>& list, std::mt19937_64& rng) {
    return std::string(list[rng() % N]);
  }

  static constexpr std::array<std::string_view, 6> kMpaa = {"G", "PG", "PG-13", "R", "NC-17", "NR"};
  static constexpr std::array<std::string_view, 10> kGenres = {"AC", "CO", "DR", "HO", "SF",
                                                               "DO", "AN", "MU", "WE", "TH"};
  static constexpr std::array<std::string_view, 5> kMedia = {"VH", "BE", "8M", "DV", "LD"};
  static constexpr std::array<std::string_view, 4> kSound = {"MO", "ST", "HF", "DS"};
  static constexpr std::array<std::string_view, 3> kSpeeds = {"SP", "LP", "EP"};
  static constexpr std::array<std::string_view, 12> kStudios = {
      "Paramount",      "Universal", "Columbia",   "Warner Bros.", "MGM",     "20th Century Fox",
      "United Artists", "Orion",     "Touchstone", "Tri-Star",     "Carolco", "New Line"};
  static constexpr std::array<std::string_view, 40> kAdjectives = {
      "Silver",    "Last",     "Dark",    "Golden", "Hidden", "Lost",   "Broken",  "Wild",   "Quiet",  "Long",
      "Crimson",   "Frozen",   "Burning", "Secret", "Final",  "Lonely", "Endless", "Savage", "Little", "Big",
      "Midnight",  "Electric", "Distant", "Black",  "White",  "Red",    "Blue",    "Green",  "Iron",   "Stone",
      "Forgotten", "Sudden",   "Strange", "Deadly", "Gentle", "Sweet",  "Bitter",  "Empty",  "Hollow", "Bright"};
  static constexpr std::array<std::string_view, 50> kNouns = {
      "Harbor",    "Road",    "Night",   "River",   "Storm",  "Witness", "Stranger", "Garden", "Summer", "Winter",
      "Heart",     "Dream",   "Shadow",  "Kingdom", "Empire", "Island",  "Mountain", "Valley", "Train",  "Station",
      "Detective", "Soldier", "Hunter",  "Dancer",  "Rider",  "Captain", "Doctor",   "Queen",  "King",   "Thief",
      "Promise",   "Secret",  "Journey", "Return",  "Escape", "Fortune", "Affair",   "Mirror", "Window", "Door",
      "Wolf",      "Eagle",   "Tiger",   "Horse",   "Dragon", "Ghost",   "Angel",    "Devil",  "Moon",   "Sun"};
  static constexpr std::array<std::string_view, 16> kPlaces = {
      "Paris",      "Texas",  "Tokyo",  "the City", "the Dark", "Space", "Venice", "Alaska",
      "the Desert", "Vienna", "Berlin", "the Rain", "Chicago",  "Rome",  "Havana", "the Snow"};
  static constexpr std::array<std::string_view, 60> kFirstNames = {
      "James",    "Mary",   "John",    "Patricia", "Robert",   "Jennifer",  "Michael", "Linda",  "William", "Barbara",
      "David",    "Susan",  "Richard", "Jessica",  "Joseph",   "Sarah",     "Thomas",  "Karen",  "Charles", "Nancy",
      "Humphrey", "Ingrid", "Cary",    "Audrey",   "Marion",   "Greta",     "Clark",   "Bette",  "Gregory", "Grace",
      "Paul",     "Meryl",  "Jack",    "Diane",    "Harrison", "Sigourney", "Dustin",  "Jane",   "Kevin",   "Sally",
      "Sean",     "Julia",  "Tom",     "Michelle", "Denzel",   "Jodie",     "Anthony", "Emma",   "Gene",    "Kathleen",
      "Burt",     "Faye",   "Warren",  "Goldie",   "Steve",    "Ali",       "Robin",   "Whoopi", "Jeff",    "Geena"};
  static constexpr std::array<std::string_view, 80> kLastNames = {
      "Smith",    "Johnson", "Williams", "Brown",    "Jones",    "Garcia",    "Miller",  "Davis",    "Wilson",
      "Moore",    "Taylor",  "Anderson", "Thomas",   "Jackson",  "White",     "Harris",  "Martin",   "Thompson",
      "Young",    "King",    "Keller",   "Bogart",   "Bergman",  "Grant",     "Hepburn", "Garbo",    "Gable",
      "Davis",    "Peck",    "Kelly",    "Newman",   "Streep",   "Nicholson", "Keaton",  "Ford",     "Weaver",
      "Hoffman",  "Fonda",   "Costner",  "Field",    "Connery",  "Roberts",   "Hanks",   "Pfeiffer", "Washington",
      "Foster",   "Hopkins", "Thompson", "Hackman",  "Turner",   "Reynolds",  "Dunaway", "Beatty",   "Hawn",
      "McQueen",  "MacGraw", "Williams", "Goldberg", "Bridges",  "Davis",     "Redford", "Lange",    "Douglas",
      "Fisher",   "Hamill",  "Scott",    "Lee",      "Cushing",  "Price",     "Karloff", "Lugosi",   "Chaney",
      "Rathbone", "Flynn",   "Power",    "Tierney",  "Stanwyck", "Crawford",  "Lombard", "Harlow"};
  static constexpr std::array<std::string_view, 24> kWords = {
      "recorded",   "from",    "TV",   "broadcast", "with",  "commercials", "good",       "copy",
      "tracking",   "poor",    "at",   "the",       "end",   "second",      "half",       "missing",
      "widescreen", "edition", "lent", "to",        "Frank", "returned",    "director's", "cut"};

  uint32_t records_;
  uint64_t seed_;
  uint32_t tapes_ = 0;
  uint32_t tapes_used_ = 0;
  uint32_t titles_ = 0;
  std::vector<Slot> plan_;
};

struct BuildReport {
  double seconds = 0;       // the whole build, the final flush included
  double sync_seconds = 0;  // the final SyncDeferred() alone
};

// Creates VIDEO.DAT (with VIDEO.MEM and VIDEO.K01 .. K08) in `dir` and adds
// the maker's records with the flushes deferred, then makes everything
// durable with SyncDeferred(). Deferral is off again afterwards, and the
// file is closed. `progress` (may be empty) is called every 10,000 records.
// An existing VIDEO.DAT in `dir` is replaced.
inline BuildReport BuildVideoFile(const std::string& dir, const VideoMaker& maker,
                                  const std::function<void(uint32_t done, double seconds)>& progress = {}) {
  BuildReport report;
  const Clock::time_point start = Clock::now();
  {
    storage::FileState f(storage::VideoFile(), storage::DefaultFileSystem(), dir);
    const int rc = storage::Create(f);
    if (rc != 0) {
      std::fprintf(stderr, "CREATE of VIDEO.DAT in %s failed with error %d\n", dir.c_str(), rc);
      std::exit(1);
    }
    storage::SetDeferredSync(true);
    for (uint32_t i = 0; i < maker.records(); ++i) {
      maker.Fill(i, f);
      storage::Add(f);
      if (runtime::ErrorCode() != 0) {
        std::fprintf(stderr, "ADD of record %u failed with error %d\n", i + 1, runtime::ErrorCode());
        std::exit(1);
      }
      if (progress && (i + 1) % 10000 == 0) progress(i + 1, MicrosBetween(start, Clock::now()) / 1e6);
    }
    const Clock::time_point sync_start = Clock::now();
    storage::IoStatus st = storage::SyncDeferred();
    storage::SetDeferredSync(false);
    report.sync_seconds = MicrosBetween(sync_start, Clock::now()) / 1e6;
    if (!st.ok()) {
      std::fprintf(stderr, "flushing the new VIDEO.DAT failed: DOS error %d\n", st.dos_error);
      std::exit(1);
    }
    storage::CloseDataFile(f);
  }
  report.seconds = MicrosBetween(start, Clock::now()) / 1e6;
  return report;
}

}  // namespace bench
