// Long random runs over the eight video keys: records built from the video
// declaration with few distinct field values (so many duplicates and blank
// keys) are added, changed and deleted; the key files must stay sound and
// hold exactly what a sorted model holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/packed_decimal.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"
#include "storage/file/sync_policy.h"

namespace storage {
namespace {

using keytest::Bytes;
using Entry = std::pair<Bytes, uint32_t>;

// The same order the key files keep: by value, then by record number among equal values. With the
// record in the comparison, a std::set holds many entries of one value, such as (A, 3) and (A, 9),
// and drops only an exact repeat.
struct EntryLess {
  bool operator()(const Entry& a, const Entry& b) const {
    const int c = CompareKeyValues(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  }
};

// Every random choice of a run comes from this one generator: field values, the kind of step, the
// probes in Verify and the final shuffle. Adding or removing a single draw therefore changes
// everything that follows it for a given seed.
class RecordMaker {
 public:
  explicit RecordMaker(uint32_t seed) : rng_(seed) {}

  Bytes Make() {
    const FileDeclaration& f = VideoFile();
    Bytes r(f.record_length, ' ');
    // Index 0 comes up about one time in four, and so does segment 0. Both together make the blank
    // BYINDEX value, so roughly 1 record in 16 has no entry in that key.
    Put(r, vid::INDEX_NUM, Pick(0, 3) == 0 ? 0 : Pick(1, 40));
    Put(r, vid::SEG_NUM, Pick(0, 3));
    // Spellings that differ only in case test letter folding. The trailing space in one title
    // vanishes in the field's space padding, and the empty texts leave a field all spaces.
    static const char* kTitles[] = {"",      "Casablanca", "casablanca", "CASABLANCA ", "Alien",    "Zelig",
                                    "zelig", "Metropolis", "Ran",        "~tilde",      "\x82t\x82"};
    static const char* kRatings[] = {"", "PG", "pg", "R", "G"};
    static const char* kGenres[] = {"", "DR", "dr", "CO", "SF"};
    static const char* kNames[] = {"", "Bogart", "BOGART", "Bacall", "Kurosawa", "Lang", "Allen", "Weaver", "Scott"};
    Put(r, vid::TITLE, kTitles[Pick(0, std::size(kTitles) - 1)]);
    Put(r, vid::MPAA, kRatings[Pick(0, std::size(kRatings) - 1)]);
    Put(r, vid::GENRE, kGenres[Pick(0, std::size(kGenres) - 1)]);
    for (int field : {vid::STARRING, vid::COSTARRING, vid::PRODUCER, vid::DIRECTOR}) {
      Put(r, field, kNames[Pick(0, std::size(kNames) - 1)]);
    }
    Put(r, vid::STUDIO, "Studio");
    return r;
  }

  // Both ends are included, hence the size - 1 at the callers. lo must not exceed hi: for an empty
  // container size() - 1 wraps to a huge value, so callers rule that out first.
  size_t Pick(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }
  std::mt19937& rng() { return rng_; }

 private:
  static void Put(Bytes& r, int field, int value) {
    const FieldDeclaration& f = VideoFile().field(field);
    runtime::EncodePackedDecimal(value, std::span(r).subspan(f.offset, f.width), f.digits);
  }
  static void Put(Bytes& r, int field, size_t value) { Put(r, field, static_cast<int>(value)); }
  static void Put(Bytes& r, int field, const char* text) {
    const FieldDeclaration& f = VideoFile().field(field);
    // Text longer than the field is cut to its width. No terminating null is stored; the fill
    // below must come before the copy so that the rest of the field is spaces.
    const size_t n = std::min<size_t>(std::strlen(text), f.width);
    std::memset(r.data() + f.offset, ' ', f.width);
    std::memcpy(r.data() + f.offset, text, n);
  }

  std::mt19937 rng_;
};

// keys_, models_ and paths_ run in parallel: index k belongs to key number k + 1. Each model gets
// the same inserts and deletes as its key file and says what the file must hold.
class KeyRandomTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    // Deferring holds back only the flush, not the write, so Verify can still read the current
    // state through the file's path.
    SetDeferredSync(true);  // the flushes are tested elsewhere; here they cost only time
    const FileDeclaration& f = VideoFile();
    for (size_t k = 1; k <= f.keys.size(); ++k) {
      const std::string path = KeyFilePath(dir_.File("VIDEO.DAT"), static_cast<int>(k));
      ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), path, f, static_cast<int>(k)).ok());
      std::unique_ptr<KeyFile> key;
      ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path, f, static_cast<int>(k), &key), 0);
      keys_.push_back(std::move(key));
      models_.emplace_back();
      paths_.push_back(path);
    }
  }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, so the setting does not leak into
    // later tests. The members are still alive here, so the flush runs before the key files are
    // destroyed.
    SetDeferredSync(false);
    EXPECT_TRUE(SyncDeferred().ok());
  }

  // An ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test too.
  void AddKeys(uint32_t record, const Bytes& rec) {
    for (size_t k = 0; k < keys_.size(); ++k) {
      Bytes v;
      keys_[k]->BuildValue(rec, &v);
      const uint64_t changes_before = keys_[k]->change_count();
      KeyInsertReport rep = keys_[k]->Insert(v, record);
      ASSERT_EQ(rep.inserted, !keys_[k]->IsBlank(v)) << "key " << k + 1;
      if (!rep.inserted) continue;
      models_[k].insert({v, record});
      // The report says where the new entry stands.
      KeyCursor c;
      ASSERT_EQ(keys_[k]->Seek(v, record, &c), SeekResult::kExact);
      ASSERT_EQ(c.leaf, rep.leaf) << "key " << k + 1;
      ASSERT_EQ(c.index, rep.index) << "key " << k + 1;
      // The leaf it went to changed: a cursor on it filled before says so,
      // one filled now does not.
      ASSERT_FALSE(keys_[k]->Moved(c));
      KeyCursor earlier = c;
      // Setting the stamp back makes this cursor look as if it had been filled before the insert,
      // on exactly the leaf that changed.
      earlier.seen = changes_before;
      ASSERT_TRUE(keys_[k]->Moved(earlier)) << "key " << k + 1;
    }
  }

  // rec must be the bytes the record was added with, because the values to remove are rebuilt from
  // it. A value with no entry in the key would make Delete halt.
  void DeleteKeys(uint32_t record, const Bytes& rec) {
    for (size_t k = 0; k < keys_.size(); ++k) {
      Bytes v;
      keys_[k]->BuildValue(rec, &v);
      KeyCursor before;
      const bool blank = keys_[k]->IsBlank(v);
      if (!blank) {
        // The position has to be taken before the Delete: the report names where the entry stood,
        // and afterwards it can no longer be found.
        ASSERT_EQ(keys_[k]->Seek(v, record, &before), SeekResult::kExact) << "key " << k + 1;
      }
      KeyDeleteReport rep = keys_[k]->Delete(v, record);
      ASSERT_EQ(rep.deleted, !blank);
      if (blank) continue;
      ASSERT_EQ(rep.leaf, before.leaf) << "key " << k + 1;
      ASSERT_EQ(rep.index, before.index) << "key " << k + 1;
      ASSERT_EQ(models_[k].erase({v, record}), 1u);
    }
  }

  void Verify(const std::string& when) {
    for (size_t k = 0; k < keys_.size(); ++k) {
      SCOPED_TRACE(when + ", key " + std::to_string(k + 1));
      KeyFile& key = *keys_[k];
      const auto& model = models_[k];
      KeyEntryList expected(model.begin(), model.end());
      // The check reads the file by its path, apart from the open KeyFile. The asserts below then
      // compare the counts and end records that the open object itself reports.
      KeyCheckReport report =
          CheckKeyFile(DefaultFileSystem(), paths_[k], VideoFile(), static_cast<int>(k + 1), &expected);
      // ADD_FAILURE does not stop the test, so every problem is listed before the assert ends the
      // check.
      for (const auto& p : report.problems) ADD_FAILURE() << p;
      ASSERT_TRUE(report.ok());
      ASSERT_EQ(key.entries(), model.size());
      ASSERT_EQ(key.first_record(), model.empty() ? 0 : model.begin()->second);
      ASSERT_EQ(key.last_record(), model.empty() ? 0 : model.rbegin()->second);

      // Backwards through the cursor as well.
      std::vector<Entry> back;
      KeyCursor c;
      for (bool ok = key.Last(&c); ok; ok = key.Prev(&c)) back.emplace_back(c.value, c.record);
      // The form with four iterators also fails when the lengths differ, so a walk that stops
      // early is caught.
      ASSERT_TRUE(std::equal(back.begin(), back.end(), model.rbegin(), model.rend()));

      // A few searches against the model.
      for (int probe = 0; probe < 5 && !model.empty(); ++probe) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(maker_.Pick(0, model.size() - 1)));
        Bytes v = it->first;
        if (maker_.Pick(0, 1) == 1) v.back() ^= 1;  // often between two entries
        // Unlike EntryLess this ignores the record number, so it finds the first entry of a run of
        // equal values. With (A, 3), (A, 9), (B, 1), a probe for A gives (A, 3).
        auto lb = std::lower_bound(model.begin(), model.end(), Entry{v, 0}, [](const Entry& a, const Entry& b) {
          return CompareKeyValues(a.first, b.first) < 0;
        });
        SeekResult r = key.SeekFirstAtOrAbove(v, &c);
        if (lb == model.end()) {
          ASSERT_EQ(r, SeekResult::kPastEnd);
          // Past the end, the cursor is left on the key's last entry.
          ASSERT_EQ(c.record, model.rbegin()->second);
        } else {
          ASSERT_EQ(r, CompareKeyValues(lb->first, v) == 0 ? SeekResult::kExact : SeekResult::kGreater);
          ASSERT_EQ(c.record, lb->second);
          ASSERT_EQ(c.value, lb->first);
        }
        // NthEntry counts from 1, while the model's iterator starts on its first entry and so
        // advances n - 1 steps.
        const size_t n = maker_.Pick(1, model.size());
        ASSERT_TRUE(key.NthEntry(static_cast<uint32_t>(n), &c));
        auto nth = model.begin();
        std::advance(nth, static_cast<long>(n - 1));
        ASSERT_EQ(c.record, nth->second);
      }
    }
  }

  // Members are destroyed in reverse order, so the key files go before halts_ and dir_. Keep keys_
  // declared after both.
  keytest::TempDir dir_;
  keytest::ThrowOnHalt halts_;
  RecordMaker maker_{GetParam()};
  std::vector<std::unique_ptr<KeyFile>> keys_;
  std::vector<std::set<Entry, EntryLess>> models_;
  std::vector<std::string> paths_;
};

TEST_P(KeyRandomTest, AddChangeDeleteKeepsEveryKeySoundAndEqualToTheModel) {
  // The current bytes of each record in use; deletes and changes need them to rebuild the old key
  // values.
  std::map<uint32_t, Bytes> live;
  uint32_t next_record = 1;
  std::vector<uint32_t> freed;
  const int kSteps = 2500;
  for (int step = 1; step <= kSteps; ++step) {
    // Of 100 rolls, 55 add, 25 delete and 20 change a record. That is a net gain of about 0.3
    // records a step, or some 750 live records after 2500 steps.
    const size_t roll = maker_.Pick(0, 99);
    if (live.empty() || roll < 55) {
      uint32_t record;
      if (!freed.empty() && maker_.Pick(0, 1) == 0) {  // a reused slot
        // A reused number is lower than the newest ones, so its entry can land inside a run of
        // equal values and not only at the end.
        record = freed.back();
        freed.pop_back();
      } else {
        record = next_record++;
      }
      Bytes rec = maker_.Make();
      ASSERT_NO_FATAL_FAILURE(AddKeys(record, rec)) << "step " << step;
      live[record] = rec;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(maker_.Pick(0, live.size() - 1)));
      if (roll < 80) {
        ASSERT_NO_FATAL_FAILURE(DeleteKeys(it->first, it->second)) << "step " << step;
        // The number is saved first, since erase invalidates the iterator.
        freed.push_back(it->first);
        live.erase(it);
      } else {
        // A change: each key loses the old value's entry and gains the new.
        Bytes rec = maker_.Make();
        // The old entries go first: where a key's value does not change, old and new entry are the
        // same pair. The stored bytes are replaced only after both calls, as DeleteKeys reads
        // them.
        ASSERT_NO_FATAL_FAILURE(DeleteKeys(it->first, it->second)) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(AddKeys(it->first, rec)) << "step " << step;
        it->second = rec;
      }
    }
    if (step % 250 == 0) {
      ASSERT_NO_FATAL_FAILURE(Verify("step " + std::to_string(step)));
    }
  }
  // At 7 entries a node, two levels hold at most 7 * 7 = 49 entries.
  EXPECT_GE(keys_[vid::BYSTARRING - 1]->depth(), 3);  // the run reached internal splits

  // Reopened files read the same.
  for (size_t k = 0; k < keys_.size(); ++k) {
    // The old object is closed before the same path is opened again.
    keys_[k].reset();
    ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), paths_[k], VideoFile(), static_cast<int>(k + 1), &keys_[k]), 0);
  }
  ASSERT_NO_FATAL_FAILURE(Verify("reopened"));

  // Then everything goes, in random order, down to empty keys.
  std::vector<uint32_t> order;
  for (const auto& [r, rec] : live) order.push_back(r);
  // Shuffling with the maker's generator keeps the order tied to the seed.
  std::shuffle(order.begin(), order.end(), maker_.rng());
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(DeleteKeys(order[i], live[order[i]])) << "deleting " << i;
    if (i % 100 == 0) {
      ASSERT_NO_FATAL_FAILURE(Verify("deleting " + std::to_string(i)));
    }
  }
  ASSERT_NO_FATAL_FAILURE(Verify("all deleted"));
  for (const auto& key : keys_) {
    EXPECT_EQ(key->entries(), 0u);
    EXPECT_EQ(key->depth(), 1);
  }
  // And the emptied keys take new entries again.
  for (uint32_t r = 1; r <= 60; ++r) ASSERT_NO_FATAL_FAILURE(AddKeys(r, maker_.Make()));
  ASSERT_NO_FATAL_FAILURE(Verify("refilled"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyRandomTest, ::testing::Values(1u, 20261220u, 424242u));

// Increasing and decreasing runs: the append path and splits at the left
// edge, with a full check after every insert and delete.
TEST(KeyRandomOrders, SortedRunsStaySoundAtEveryStep) {
  keytest::TempDir dir;
  keytest::ThrowOnHalt halts;
  const FileDeclaration& f = VideoFile();
  const int key_number = vid::BYDIRECTOR;  // 7 entries a node: many levels quickly
  const std::string path = KeyFilePath(dir.File("VIDEO.DAT"), key_number);
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), path, f, key_number).ok());
  std::unique_ptr<KeyFile> key;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path, f, key_number, &key), 0);
  std::set<Entry, EntryLess> model;
  auto value = [](uint32_t i) {
    Bytes v(60, ' ');
    // Adding 100000 gives every number six digits, so text order equals numeric order; without it
    // "10" would sort before "9".
    const std::string s = std::to_string(100000 + i);
    std::memcpy(v.data(), s.data(), s.size());
    return v;
  };
  // Returns a bool so that the ASSERT_TRUE at the call site can end the test at the first bad
  // step.
  auto check = [&](const std::string& when) {
    KeyEntryList expected(model.begin(), model.end());
    KeyCheckReport report = CheckKeyFile(DefaultFileSystem(), path, f, key_number, &expected);
    for (const auto& p : report.problems) ADD_FAILURE() << when << ": " << p;
    return report.ok();
  };
  for (uint32_t i = 1; i <= 300; ++i) {  // increasing
    key->Insert(value(2 * i), i);
    model.insert({value(2 * i), i});
    ASSERT_TRUE(check("up " + std::to_string(i)));
  }
  for (uint32_t i = 300; i >= 1; --i) {  // decreasing, in between
    // Odd values fall between the even ones already there: 599 goes in just before 600, and 1
    // before everything. Records from 1001 up keep clear of the first run's 1 to 300.
    key->Insert(value(2 * i - 1), 1000 + i);
    model.insert({value(2 * i - 1), 1000 + i});
    ASSERT_TRUE(check("down " + std::to_string(i)));
  }
  // 600 entries cannot fit in three levels, which hold at most 7 * 7 * 7 = 343.
  EXPECT_GE(key->depth(), 4);
  for (uint32_t i = 1; i <= 300; ++i) {  // from the front
    key->Delete(value(2 * i), i);
    model.erase({value(2 * i), i});
    ASSERT_TRUE(check("delete " + std::to_string(i)));
  }
  for (uint32_t i = 300; i >= 1; --i) {  // from the back
    key->Delete(value(2 * i - 1), 1000 + i);
    model.erase({value(2 * i - 1), 1000 + i});
    ASSERT_TRUE(check("delete back " + std::to_string(i)));
  }
  EXPECT_EQ(key->entries(), 0u);
  EXPECT_EQ(key->depth(), 1);
}

}  // namespace
}  // namespace storage
