// Key file benchmark: the keys of a large catalogue.
//
//   bench_key_file [records] [directory]
//
// Adds the eight video keys of `records` records (default 1,000,000, in
// random order, flushes deferred) and times it; searches each key; prints the
// depth, node count and fill of each tree (after a full structural check);
// then times 10,000 inserts into one key with a flush after each and with
// the flushes deferred. The files go to a fresh directory under /tmp unless
// one is given, and are removed at the end.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "runtime/packed_decimal.h"
#include "storage/schema/declarations.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/file/sync_policy.h"

namespace {

using bench::Clock;
using bench::Seconds;
using storage::KeyFile;
using storage::VideoFile;

// Makes reproducible video records for the benchmark from two separate generators: one for the
// order of the inserts, one that Record() reseeds for each record. Building a record therefore
// never moves the insert order, and a record can be built again later instead of being kept in
// memory.
class Catalogue {
 public:
  explicit Catalogue(uint32_t seed) : rng_(seed), record_rng_(seed) {
    static const char* kFirst[] = {"John",  "Mary",      "Akira",  "Ingrid", "Humphrey", "Lauren",
                                   "Fritz", "Sigourney", "Ridley", "Woody",  "Diane",    "Orson",
                                   "Grace", "James",     "Audrey", "Cary",   "Marlene",  "Peter"};
    static const char* kLast[] = {"Bogart",  "Bacall", "Kurosawa", "Bergman", "Lang",      "Weaver",
                                  "Scott",   "Allen",  "Keaton",   "Welles",  "Kelly",     "Stewart",
                                  "Hepburn", "Grant",  "Dietrich", "Lorre",   "Hitchcock", "Wilder",
                                  "Ford",    "Hawks",  "Huston",   "Capra",   "Lean",      "Kubrick"};
    static const char* kWords[] = {
        "The",    "Night",     "of",         "Big",        "Sleep",   "Maltese", "Falcon",    "Rear",
        "Window", "Seven",     "Samurai",    "Third",      "Man",     "Lady",    "Vanishes",  "North",
        "by",     "Northwest", "Some",       "Like",       "It",      "Hot",     "Apartment", "Alien",
        "Blade",  "Runner",    "Metropolis", "Casablanca", "Vertigo", "Psycho",  "Rashomon",  "Ran"};
    // 18 first names by 24 last names give 432 people, so each person recurs many times in a large
    // catalogue and the name keys hold long runs of equal names.
    for (const char* f : kFirst) {
      for (const char* l : kLast) names_.push_back(std::string(f) + " " + l);
    }
    words_.assign(std::begin(kWords), std::end(kWords));
  }

  // The same record for the same n.
  std::vector<uint8_t> Record(uint32_t n) {
    // The multiplier is odd, so the product, which wraps at 32 bits, still gives each n its own
    // seed. Every Pick() below draws from this sequence: adding, removing or reordering one
    // changes the fields drawn after it.
    record_rng_.seed(n * 2654435761u + 12345u);
    const auto& d = VideoFile();
    std::vector<uint8_t> r(d.record_length, ' ');
    // The pair of numbers is unique for each n: 99998 gives 99999 and 1, 99999 gives 1 and 2, and
    // 1000000 gives 11 and 11.
    Put(r, storage::vid::INDEX_NUM, static_cast<int>(n % 99999 + 1));
    Put(r, storage::vid::SEG_NUM, static_cast<int>(n / 99999 + 1));
    std::string title;
    const int words = Pick(1, 4);
    for (int i = 0; i < words; ++i) {
      if (i > 0) title += ' ';
      title += words_[static_cast<size_t>(Pick(0, static_cast<int>(words_.size()) - 1))];
    }
    Put(r, storage::vid::TITLE, title);
    static const char* kRatings[] = {"G", "PG", "PG-13", "R", "NC-17", ""};
    static const char* kGenres[] = {"DR", "CO", "SF", "WE", "HO", "MU", "DO", ""};
    Put(r, storage::vid::MPAA, kRatings[Pick(0, 5)]);
    Put(r, storage::vid::GENRE, kGenres[Pick(0, 7)]);
    for (int field :
         {storage::vid::STARRING, storage::vid::COSTARRING, storage::vid::PRODUCER, storage::vid::DIRECTOR}) {
      // About one name in ten is left blank, which puts a run of blank values into each name key.
      // The second draw happens only for the other nine.
      Put(r, field,
          Pick(0, 9) == 0 ? std::string() : names_[static_cast<size_t>(Pick(0, static_cast<int>(names_.size()) - 1))]);
    }
    return r;
  }

  // Both ends are included, so an index into a list needs size - 1 as its upper end.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(record_rng_); }
  std::mt19937& rng() { return rng_; }

 private:
  // Encodes the value as packed decimal straight into the field's bytes in the record; offset,
  // width and digit count come from the file declaration.
  static void Put(std::vector<uint8_t>& r, int field, int value) {
    const auto& f = VideoFile().field(field);
    runtime::EncodePackedDecimal(value, std::span(r).subspan(f.offset, f.width), f.digits);
  }
  static void Put(std::vector<uint8_t>& r, int field, const std::string& text) {
    const auto& f = VideoFile().field(field);
    // Blanks go in first, so a short text ends in blanks, and the copy below stops at the field's
    // width so that a long title cannot run into the next field.
    std::memset(r.data() + f.offset, ' ', f.width);
    std::memcpy(r.data() + f.offset, text.data(), std::min<size_t>(text.size(), f.width));
  }

  std::mt19937 rng_;
  std::mt19937 record_rng_;
  std::vector<std::string> names_;
  std::vector<std::string> words_;
};

// Creates the key file and hands back an open one owned by the caller. Keys are numbered from 1. A
// failure ends the program, so callers need no check.
std::unique_ptr<KeyFile> CreateKey(const std::string& dir, int key) {
  const std::string path = storage::KeyFilePath(dir + "/VIDEO.DAT", key);
  auto& fs = storage::DefaultFileSystem();
  if (!KeyFile::Create(fs, path, VideoFile(), key).ok()) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  std::unique_ptr<KeyFile> k;
  if (KeyFile::Open(fs, path, VideoFile(), key, &k) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  return k;
}

// 10,000 inserts into a fresh BYTITLE key; returns the seconds taken.
double TimeInserts(const std::string& dir, bool deferred, Catalogue& cat) {
  // main calls this twice with one directory, so the second call creates the same path again after
  // the first has closed it.
  auto k = CreateKey(dir, storage::vid::BYTITLE);
  std::vector<std::vector<uint8_t>> values(10000);
  // All values are built before the clock starts, leaving only the inserts, and the final flush if
  // deferred, in the timed part.
  for (uint32_t i = 0; i < values.size(); ++i) k->BuildValue(cat.Record(i), &values[i]);
  storage::SetDeferredSync(deferred);
  const auto start = Clock::now();
  for (uint32_t i = 0; i < values.size(); ++i) k->Insert(values[i], i + 1);
  // The flush comes before the clock is read, so the deferred figure includes making the entries
  // durable.
  if (deferred && !storage::SyncDeferred().ok()) std::fprintf(stderr, "flush failed\n");
  const double s = Seconds(start);
  storage::SetDeferredSync(false);
  (void)k->Close();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  std::string dir;
  bool own_dir = false;
  if (argc > 2) {
    dir = argv[2];
  } else {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/keybenchXXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
    own_dir = true;
  }
  const auto& decl = VideoFile();
  const int nkeys = static_cast<int>(decl.keys.size());
  std::printf("key file benchmark: %u records x %d keys in %s\n", records, nkeys, dir.c_str());

  std::vector<std::unique_ptr<KeyFile>> keys;
  // Key k is stored at index k - 1; the loops below count from 0 and add 1 where a key number is
  // needed.
  for (int k = 1; k <= nkeys; ++k) keys.push_back(CreateKey(dir, k));
  Catalogue cat(20261220);
  std::vector<uint32_t> order(records);
  // These numbers serve both as the argument of Record() and as the record number stored with each
  // entry.
  for (uint32_t i = 0; i < records; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), cat.rng());

  storage::SetDeferredSync(true);
  std::vector<uint8_t> value;
  std::vector<double> key_seconds(static_cast<size_t>(nkeys), 0.0);
  const auto start = Clock::now();
  for (uint32_t n : order) {
    // Building the record is outside the per-key clocks but inside the total, as is the final
    // flush. The total per key insert is therefore higher than the average of the "add us" column.
    const auto rec = cat.Record(n);
    for (int k = 0; k < nkeys; ++k) {
      const auto t = Clock::now();
      keys[static_cast<size_t>(k)]->BuildValue(rec, &value);
      keys[static_cast<size_t>(k)]->Insert(value, n);
      key_seconds[static_cast<size_t>(k)] += Seconds(t);
    }
  }
  const bool flushed = storage::SyncDeferred().ok();
  const double add_seconds = Seconds(start);
  storage::SetDeferredSync(false);
  // Seconds become microseconds per key insert: 40 s for 1,000,000 records and 8 keys is
  // 40,000,000 / 8,000,000 = 5 us.
  std::printf("added %u x %d keys in %.1f s (%.2f us a key insert), final flush %s\n", records, nkeys, add_seconds,
              1e6 * add_seconds / (static_cast<double>(records) * nkeys), flushed ? "ok" : "FAILED");

  // Searches: 100,000 first-entry-at-or-above per key, with values of
  // existing records.
  const uint32_t searches = std::min<uint32_t>(100000, records);
  std::vector<std::vector<uint8_t>> probes(searches);
  std::printf("\n%-13s %6s %5s %9s %9s %9s %7s %7s %8s %8s\n", "key", "length", "depth", "entries", "nodes", "leaves",
              "fill", "inner", "add us", "find us");
  for (int k = 0; k < nkeys; ++k) {
    KeyFile& key = *keys[static_cast<size_t>(k)];
    // The order is already shuffled, so its first entries are a random sample of the inserted
    // records. Building the probes here keeps that work out of the search time.
    for (uint32_t i = 0; i < searches; ++i) key.BuildValue(cat.Record(order[i]), &probes[i]);
    storage::KeyCursor c;
    const auto t = Clock::now();
    uint32_t exact = 0;
    for (const auto& p : probes) exact += key.SeekFirstAtOrAbove(p, &c) == storage::SeekResult::kExact;
    const double find_seconds = Seconds(t);
    storage::KeyCheckReport report = storage::CheckKeyFile(storage::DefaultFileSystem(), key.path(), decl, k + 1);
    // Entries held divided by the room in all leaves: 700 entries in 50 leaves with room for 20
    // each is 70%.
    const double leaf_fill = report.leaves == 0 ? 0.0
                                                : static_cast<double>(report.entries_in_leaves) /
                                                      (static_cast<double>(report.leaves) * key.max_entries());
    uint64_t inner_entries = 0;
    // Adds up every level but the first, which holds the root. Levels of 1, 10 and 200 nodes give
    // 210 entries in 11 inner nodes. Writing level + 1 < size also keeps an empty list from
    // wrapping below zero.
    for (size_t level = 0; level + 1 < report.nodes_per_level.size(); ++level) {
      inner_entries += report.nodes_per_level[level + 1];  // one entry per child
    }
    const uint32_t inner_nodes = report.nodes_in_tree - report.leaves;
    // A tree that is a single leaf has no inner nodes, and the test avoids dividing by zero.
    const double inner_fill =
        inner_nodes == 0 ? 0.0
                         : static_cast<double>(inner_entries) / (static_cast<double>(inner_nodes) * key.max_entries());
    std::printf("%-13s %6d %5d %9u %9u %9u %6.1f%% %6.1f%% %8.2f %8.2f%s\n",
                decl.keys[static_cast<size_t>(k)].name.c_str(), key.key_length(), key.depth(), key.entries(),
                key.node_count(), report.leaves, 100.0 * leaf_fill, 100.0 * inner_fill,
                1e6 * key_seconds[static_cast<size_t>(k)] / records, 1e6 * find_seconds / searches,
                report.ok() ? "" : "  CHECK FAILED");
    for (size_t i = 0; i < std::min<size_t>(3, report.problems.size()); ++i) {
      std::printf("    %s\n", report.problems[i].c_str());
    }
    // Each probe is the value of a record that was inserted, so fewer exact hits than searches
    // means entries were not found.
    if (exact != searches) std::printf("    only %u of %u searches were exact\n", exact, searches);
  }
  for (auto& k : keys) (void)k->Close();
  keys.clear();

  // A directory of its own keeps the BYTITLE file of this test apart from the large one built
  // above.
  const std::string small = dir + "/small";
  std::filesystem::create_directory(small);
  const double synced = TimeInserts(small, false, cat);
  const double deferred = TimeInserts(small, true, cat);
  // With 10,000 inserts, seconds times 100 is microseconds per insert: 2.5 s is 250 us.
  std::printf("\n10,000 inserts into BYTITLE: %.2f s flushing each (%.0f us each), %.3f s deferred (%.1f us each)\n",
              synced, 100.0 * synced, deferred, 100.0 * deferred);

  // Only the directory made by mkdtemp is deleted; one named on the command line stays, with its
  // files.
  if (own_dir) std::filesystem::remove_all(dir);
  return 0;
}
