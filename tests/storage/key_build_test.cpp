#include "storage/keys/key_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "key_test_support.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {
namespace {

using keytest::Bytes;

// A BYINDEX value (INDEX_NUM 5 digits, SEG_NUM 3 digits, as key bytes) for i.
Bytes IndexValue(uint32_t i) {
  return Bytes{0x80, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
               static_cast<uint8_t>(0x80 | (i & 0x7F)), 1};
}

// A BYTITLE value: a 30-character title, then the index bytes.
Bytes TitleValue(uint32_t i) {
  Bytes v(35, ' ');
  const std::string title = "TITLE " + std::to_string(i % 97);
  std::copy(title.begin(), title.end(), v.begin());
  Bytes index = IndexValue(i % 13 + 1);
  std::copy(index.begin(), index.end(), v.begin() + 30);
  return v;
}

class KeyBuildTest : public ::testing::Test {
 protected:
  std::string PathOf(int key) { return KeyFilePath(dir_.File("VIDEO.DAT"), key); }

  // Builds key `key` from `model` (any order) and checks the tree and its
  // entries against it.
  void BuildAndCheck(int key, const KeyEntryList& model) {
    KeyEntries entries(VideoFile().keys[key - 1].key_length);
    for (const auto& [value, record] : model) entries.Add(value, record);
    KeyBuildFailure failure;
    ASSERT_TRUE(BuildKeyFile(DefaultFileSystem(), PathOf(key), VideoFile(), key, entries, &failure)) << failure.what;
    KeyCheckReport r = CheckKeyFile(DefaultFileSystem(), PathOf(key), VideoFile(), key, &model);
    for (const auto& p : r.problems) ADD_FAILURE() << model.size() << " entries: " << p;
    EXPECT_EQ(r.entries, model.size());
    EXPECT_FALSE(DefaultFileSystem().Exists(KeyBuildTempPath(PathOf(key))));
  }

  keytest::TempDir dir_;
  keytest::ThrowOnHalt halts_;
};

TEST_F(KeyBuildTest, EmptyKeyIsWhatCreateWrites) {
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), dir_.File("CREATED.K01"), VideoFile(), 1).ok());
  BuildAndCheck(1, {});
  EXPECT_EQ(keytest::ReadBytes(PathOf(1)), keytest::ReadBytes(dir_.File("CREATED.K01")));
}

// Counts around the node and level boundaries: a built BYINDEX node holds 41
// of its 55 entries, a built BYTITLE node 9 of its 12.
TEST_F(KeyBuildTest, TreesAtNodeAndLevelBoundariesAreSound) {
  struct Case {
    int key;
    uint32_t count;
    int depth;
  };
  const Case cases[] = {
      {1, 1, 1}, {1, 41, 1}, {1, 42, 2}, {1, 41 * 41, 2}, {1, 41 * 41 + 1, 3},
      {2, 9, 1}, {2, 10, 2}, {2, 81, 2}, {2, 82, 3},      {2, 730, 4},
  };
  for (const Case& c : cases) {
    KeyEntryList model;
    for (uint32_t i = 1; i <= c.count; ++i) {
      model.push_back({c.key == 1 ? IndexValue(c.count + 1 - i) : TitleValue(i), i});
    }
    BuildAndCheck(c.key, model);
    std::unique_ptr<KeyFile> k;
    ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(c.key), VideoFile(), c.key, &k), 0);
    EXPECT_EQ(k->depth(), c.depth) << c.key << "/" << c.count;
    EXPECT_EQ(k->entries(), c.count);
  }
}

// Every key's built nodes hold 70 to 75 % of what a node holds (the last of
// each level what is left), so the first insert into any leaf of a fresh
// build finds room: one insert anywhere in the middle adds no node.
TEST_F(KeyBuildTest, BuiltNodesLeaveRoomSoAnInsertSplitsNoLeaf) {
  EXPECT_EQ(BuiltNodeFill(55), 41);
  EXPECT_EQ(BuiltNodeFill(12), 9);
  EXPECT_EQ(BuiltNodeFill(7), 5);
  EXPECT_EQ(BuiltNodeFill(2), 2) << "a level must hold at least two children per node";
  for (int key = 1; key <= static_cast<int>(VideoFile().keys.size()); ++key) {
    const int max = MaxKeyEntries(VideoFile().keys[key - 1].key_length);
    const double fill = static_cast<double>(BuiltNodeFill(max)) / max;
    EXPECT_GE(fill, 0.70) << VideoFile().keys[key - 1].name;
    EXPECT_LE(fill, 0.75) << VideoFile().keys[key - 1].name;
  }
  // BYINDEX values 2, 4, .. 4000 in order: leaf m holds entries 41m + 1 ..
  // 41m + 41, and an odd value between two of them goes into that leaf.
  auto ordered = [](uint32_t i) {
    return Bytes{0x80, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 1};
  };
  KeyEntryList model;
  for (uint32_t i = 1; i <= 2000; ++i) model.push_back({ordered(2 * i), i});
  BuildAndCheck(1, model);
  const KeyCheckReport built = CheckKeyFile(DefaultFileSystem(), PathOf(1), VideoFile(), 1);
  EXPECT_EQ(built.leaves, (2000u + 40) / 41);
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &k), 0);
  const uint32_t nodes = k->node_count();
  for (uint32_t m = 0; m < built.leaves; ++m) {
    const Bytes v = ordered(2 * std::min(41 * m + 20, 1999u) + 1);
    k->Insert(v, 5000 + m);
    model.push_back({v, 5000 + m});
  }
  EXPECT_EQ(k->node_count(), nodes) << "an insert into a built leaf split it";
  ASSERT_TRUE(k->Close().ok());
  const KeyCheckReport after = CheckKeyFile(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &model);
  for (const auto& p : after.problems) ADD_FAILURE() << p;
}

// The keys of a bulk build are sorted side by side first; an entry added
// after that sort is sorted in by the build all the same.
TEST_F(KeyBuildTest, KeysSortedTogetherAndAnEntryAddedLaterBuildSound) {
  std::mt19937 random(26);
  std::vector<KeyEntries> keys;
  std::vector<KeyEntryList> models(3);
  for (int key = 1; key <= 3; ++key) keys.emplace_back(VideoFile().keys[key - 1].key_length);
  for (uint32_t i = 1; i <= 3000; ++i) {
    for (int key = 1; key <= 3; ++key) {
      Bytes v = key == 1 ? IndexValue(random() % 5000 + 1) : TitleValue(random() % 800);
      if (key == 3) v = Bytes(VideoFile().keys[2].key_length, static_cast<uint8_t>('A' + random() % 26));
      keys[static_cast<size_t>(key - 1)].Add(v, i);
      models[static_cast<size_t>(key - 1)].push_back({v, i});
    }
  }
  SortEach(keys);
  for (const KeyEntries& k : keys) {
    for (size_t i = 1; i < k.size(); ++i) {
      const int c = CompareKeyValues(k.value(i - 1), k.value(i));
      ASSERT_TRUE(c < 0 || (c == 0 && k.record(i - 1) < k.record(i))) << i;
    }
  }
  const Bytes first = TitleValue(0);
  keys[1].Add(first, 9999);
  models[1].push_back({first, 9999});
  for (int key = 1; key <= 3; ++key) {
    KeyBuildFailure failure;
    ASSERT_TRUE(
        BuildKeyFile(DefaultFileSystem(), PathOf(key), VideoFile(), key, keys[static_cast<size_t>(key - 1)], &failure))
        << failure.what;
    const KeyCheckReport r =
        CheckKeyFile(DefaultFileSystem(), PathOf(key), VideoFile(), key, &models[static_cast<size_t>(key - 1)]);
    for (const auto& p : r.problems) ADD_FAILURE() << "key " << key << ": " << p;
  }
}

TEST_F(KeyBuildTest, EntriesReadBackInKeyOrderWithTiesByRecordNumber) {
  KeyEntryList model;
  for (uint32_t i = 1; i <= 300; ++i) model.push_back({TitleValue(i % 7), 301 - i});
  BuildAndCheck(2, model);
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(2), VideoFile(), 2, &k), 0);
  std::sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
    const int c = CompareKeyValues(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  KeyCursor c;
  size_t i = 0;
  for (bool more = k->First(&c); more; more = k->Next(&c), ++i) {
    ASSERT_LT(i, model.size());
    EXPECT_EQ(c.value, model[i].first) << i;
    EXPECT_EQ(c.record, model[i].second) << i;
  }
  EXPECT_EQ(i, model.size());
}

// The statements go on inserting into and deleting from a built tree.
TEST_F(KeyBuildTest, BuiltTreeTakesInsertsAndDeletesAsUsual) {
  std::mt19937 random(16);
  KeyEntryList model;
  for (uint32_t i = 1; i <= 2000; ++i) model.push_back({TitleValue(random() % 500), i});
  BuildAndCheck(2, model);
  {
    std::unique_ptr<KeyFile> k;
    ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(2), VideoFile(), 2, &k), 0);
    uint32_t next = 2001;
    for (int step = 0; step < 1500; ++step) {
      if (random() % 3 != 0 || model.empty()) {
        Bytes v = TitleValue(random() % 600);
        k->Insert(v, next);
        model.push_back({v, next++});
      } else {
        const size_t at = random() % model.size();
        k->Delete(model[at].first, model[at].second);
        model.erase(model.begin() + static_cast<long>(at));
      }
    }
    ASSERT_TRUE(k->Close().ok());
  }
  KeyCheckReport r = CheckKeyFile(DefaultFileSystem(), PathOf(2), VideoFile(), 2, &model);
  for (const auto& p : r.problems) ADD_FAILURE() << p;
}

TEST_F(KeyBuildTest, RecordsKeepOnlyTheirEntriesThatAreNotBlank) {
  std::vector<uint8_t> record(VideoFile().record_length, ' ');
  std::fill(record.begin(), record.begin() + 5, 0);  // index and segment zero
  KeyEntries entries(VideoFile().keys[0].key_length);
  entries.AddRecord(VideoFile(), 1, record, 7);
  EXPECT_EQ(entries.size(), 0u) << "a blank index is left out of BYINDEX";
  record[2] = 0x10;  // index 1
  entries.AddRecord(VideoFile(), 1, record, 7);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.record(0), 7u);
}

// Equal values are vetted over the whole sorted run: a pair in a key
// without duplicates is refused whether it sorts first, in the middle or
// last, with both its records named, across several leaves.
TEST_F(KeyBuildTest, RefusesAPairSharingAValueWhereverItSorts) {
  FileDeclaration unique = VideoFile();  // BYINDEX without duplicates
  unique.keys[0].attributes &= static_cast<uint8_t>(~kKeyDuplicates);
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), PathOf(1), unique, 1).ok());
  const Bytes before = keytest::ReadBytes(PathOf(1));
  constexpr uint32_t kEntries = 120;  // IndexValue tells apart 127 at most
  const struct {
    const char* where;
    uint32_t value;  // the value that records kEntries + 1 and this one share
  } cases[] = {{"first", 1}, {"middle", kEntries / 2}, {"last", kEntries}};
  for (const auto& c : cases) {
    KeyEntries entries(5);
    entries.Add(IndexValue(c.value), kEntries + 1);  // in any order: the build sorts
    for (uint32_t i = kEntries; i >= 1; --i) entries.Add(IndexValue(i), i);
    KeyBuildFailure failure;
    EXPECT_FALSE(BuildKeyFile(DefaultFileSystem(), PathOf(1), unique, 1, entries, &failure)) << c.where;
    const std::string pair = "records " + std::to_string(c.value) + " and " + std::to_string(kEntries + 1);
    EXPECT_NE(failure.what.find(pair + " share a value"), std::string::npos) << c.where << ": " << failure.what;
    EXPECT_EQ(keytest::ReadBytes(PathOf(1)), before) << c.where;
    EXPECT_FALSE(DefaultFileSystem().Exists(KeyBuildTempPath(PathOf(1)))) << c.where;
  }
}

TEST_F(KeyBuildTest, RefusesBadEntriesAndLeavesTheOldFileAlone) {
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), PathOf(1), VideoFile(), 1).ok());
  const Bytes before = keytest::ReadBytes(PathOf(1));
  struct Case {
    const char* name;
    Bytes value;
    uint32_t record;
  };
  const Case cases[] = {
      {"record 0", IndexValue(4), 0},
      {"blank value", Bytes{0x80, 0, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    KeyEntries entries(5);
    entries.Add(IndexValue(1), 1);
    entries.Add(c.value, c.record);
    KeyBuildFailure failure;
    EXPECT_FALSE(BuildKeyFile(DefaultFileSystem(), PathOf(1), VideoFile(), 1, entries, &failure)) << c.name;
    EXPECT_FALSE(failure.what.empty()) << c.name;
    EXPECT_EQ(keytest::ReadBytes(PathOf(1)), before) << c.name;
  }
}

}  // namespace
}  // namespace storage
