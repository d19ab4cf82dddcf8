#include "storage/keys/key_build.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "key_test_support.h"
#include "memory_file_system.h"
#include "runtime/packed_decimal.h"
#include "support/fault_file_layer.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {
namespace {

using keytest::Bytes;

// A BYINDEX value (INDEX_NUM 5 digits, SEG_NUM 3 digits, as key bytes) for i.
Bytes IndexValue(uint32_t i) {
  // Bit 7 of i is not kept, so 1 and 129 give equal values, and a long run of i holds ties that
  // only the record number tells apart. For i = 300 the bytes are 80 00 01 AC 01 in hex.
  return Bytes{0x80, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
               static_cast<uint8_t>(0x80 | (i & 0x7F)), 1};
}

// A BYTITLE value: a 30-character title, then the index bytes.
Bytes TitleValue(uint32_t i) {
  Bytes v(35, ' ');
  // Titles repeat every 97 and index bytes every 13, so values first repeat after 97 * 13 = 1261
  // steps of i.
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

// Entries sorted before the build, and an entry added after that sort: the
// build sorts it in all the same.
TEST_F(KeyBuildTest, KeysSortedFirstAndAnEntryAddedLaterBuildSound) {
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
  for (KeyEntries& k : keys) k.Sort();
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
  // Seven values share 300 entries, and equal ones arrive with falling record numbers: i = 1 and i
  // = 8 carry the same value with records 300 and 293.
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
    // Stops a cursor that runs past the model before the model is indexed; the count after the
    // loop catches one that ends early.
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
    // Numbering goes on after the 2000 built records, so no pair of value and record occurs twice.
    uint32_t next = 2001;
    for (int step = 0; step < 1500; ++step) {
      if (random() % 3 != 0 || model.empty()) {
        Bytes v = TitleValue(random() % 600);
        k->Insert(v, next);
        model.push_back({v, next++});
      } else {
        const size_t at = random() % model.size();
        // The file's entry goes first, because these arguments are read from the model entry
        // erased next.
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
  // The segment is still zero, which does not keep the entry out once the index is set.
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
  // Each case breaks one rule and follows a good entry, so the refusal must come from the second
  // entry.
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

// The least memory in which `per_run` entries of key `key` stay in memory:
// the next entry then writes them out as a run of exactly `per_run`.
size_t MemoryForRunsOf(int key, size_t per_run, const std::string& prefix) {
  const int length = VideoFile().keys[key - 1].key_length;
  const Bytes value(static_cast<size_t>(length), 'A');
  for (size_t memory = 1; memory < 1 << 16; ++memory) {
    KeyEntries entries(length);
    entries.SpillTo(DefaultFileSystem(), prefix, memory);
    for (size_t i = 0; i < per_run; ++i) entries.Add(value, static_cast<uint32_t>(i + 1));
    if (entries.sorter()->runs() == 0) return memory;
  }
  return 0;
}

class SpilledKeyBuildTest : public KeyBuildTest {
 protected:
  std::string RunPrefix() { return PathOf(1) + ".RUN"; }

  // Builds key `key` from `model`, spilled in `memory`; the build's bytes,
  // its runs in *runs.
  Bytes BuildSpilled(int key, const KeyEntryList& model, size_t memory, size_t* runs, KeyBuildFailure* failure,
                     bool* built, const FileDeclaration& file = VideoFile()) {
    KeyEntries entries(file.keys[key - 1].key_length);
    entries.SpillTo(DefaultFileSystem(), RunPrefix(), memory);
    for (const auto& [value, record] : model) entries.Add(value, record);
    *runs = entries.sorter()->runs();
    *built = BuildKeyFile(DefaultFileSystem(), PathOf(key), file, key, entries, failure);
    return keytest::ReadBytes(PathOf(key));
  }

  // The names in the folder: only the key files, no run and no new file.
  void ExpectOnlyKeyFiles(const std::string& label) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "VIDEO.K01" || name == "VIDEO.K02") << label << ": " << name << " left behind";
    }
  }
};

// Entries gathered in a bound so small that they go to many runs come back
// merged into the very file that a build in memory writes, equal values of
// a key with duplicates across the runs included, and leave no file behind.
TEST_F(SpilledKeyBuildTest, EntriesFromRunsBuildTheFileABuildInMemoryWrites) {
  struct Case {
    const char* label;
    int key;
    uint32_t count;
    size_t memory;
    bool spills;
  };
  const Case cases[] = {
      {"index, in memory", 1, 500, 1 << 20, false},
      {"index, many runs", 1, 2000, 700, true},
      {"index, an entry a run", 1, 60, 1, true},
      {"title, duplicates across runs", 2, 3000, 1500, true},
      {"title, one entry", 2, 1, 1, false},
  };
  std::mt19937 rng(20270104);
  for (const Case& c : cases) {
    KeyEntryList model;
    for (uint32_t i = 1; i <= c.count; ++i) model.push_back({c.key == 1 ? IndexValue(i) : TitleValue(i), i});
    std::shuffle(model.begin(), model.end(), rng);
    BuildAndCheck(c.key, model);
    const Bytes in_memory = keytest::ReadBytes(PathOf(c.key));
    size_t runs = 0;
    KeyBuildFailure failure;
    bool built = false;
    const Bytes spilled = BuildSpilled(c.key, model, c.memory, &runs, &failure, &built);
    ASSERT_TRUE(built) << c.label << ": " << failure.what << " " << failure.path;
    EXPECT_EQ(runs > 0, c.spills) << c.label << ": " << runs << " runs";
    EXPECT_TRUE(spilled == in_memory) << c.label;
    ExpectOnlyKeyFiles(c.label);
  }
}

// Two records with one value, with runs of ten entries: at the last entry of
// one run and the first of the next, at the first of one and the middle of
// another, at the middle and the last, in a run and in what stays in
// memory. A key without duplicates refuses them, naming both records, and
// keeps its old file; a key with duplicates takes them.
TEST_F(SpilledKeyBuildTest, EqualValuesAcrossRunBoundaries) {
  constexpr size_t kPerRun = 10, kCount = 32;  // three runs, two entries left in memory
  const size_t memory = MemoryForRunsOf(1, kPerRun, RunPrefix());
  ASSERT_NE(memory, 0u);
  // The index order of a file whose index numbers may not repeat.
  FileDeclaration unique = VideoFile();
  unique.keys[0].attributes &= static_cast<uint8_t>(~kKeyDuplicates);
  struct Case {
    size_t first, second;  // places in the order added, from 0
  };
  const Case cases[] = {{9, 10}, {0, 25}, {15, 29}, {5, 31}, {30, 31}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.first) + " and " + std::to_string(c.second);
    // Values in falling order, so that each run is out of order as added.
    KeyEntryList model;
    for (uint32_t i = 0; i < kCount; ++i) model.push_back({IndexValue(100 + kCount - i), i + 1});
    model[c.second].first = model[c.first].first;

    std::filesystem::remove(PathOf(1));
    ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), PathOf(1), unique, 1).ok());
    const Bytes before = keytest::ReadBytes(PathOf(1));
    size_t runs = 0;
    KeyBuildFailure failure;
    bool built = true;
    EXPECT_EQ(BuildSpilled(1, model, memory, &runs, &failure, &built, unique), before) << label;
    EXPECT_FALSE(built) << label;
    EXPECT_EQ(runs, 3u) << label;
    EXPECT_EQ(failure.what, "records " + std::to_string(c.first + 1) + " and " + std::to_string(c.second + 1) +
                                " share a value")
        << label;
    ExpectOnlyKeyFiles(label);

    // The same values in a key that takes duplicates: a title, then the
    // index bytes.
    KeyEntryList titles;
    for (const auto& [value, record] : model) {
      Bytes title(35, ' ');
      std::copy(value.begin(), value.end(), title.begin() + 30);
      titles.push_back({title, record});
    }
    BuildAndCheck(2, titles);
    const Bytes in_memory = keytest::ReadBytes(PathOf(2));
    const Bytes spilled = BuildSpilled(2, titles, MemoryForRunsOf(2, kPerRun, RunPrefix()), &runs, &failure, &built);
    EXPECT_TRUE(built) << label << ": " << failure.what;
    EXPECT_EQ(runs, 3u) << label;
    EXPECT_TRUE(spilled == in_memory) << label;
    ExpectOnlyKeyFiles(label);
  }
}

// A run that cannot be made (a symbolic link at its name) fails the build
// before anything is written, naming the run; nothing is written through the
// link and the old key file stays.
TEST_F(SpilledKeyBuildTest, ARunThatCannotBeMadeFailsTheBuildAndKeepsTheOldFile) {
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), PathOf(1), VideoFile(), 1).ok());
  const Bytes before = keytest::ReadBytes(PathOf(1));
  const std::string target = dir_.File("ELSEWHERE");
  keytest::WriteBytes(target, Bytes{'k', 'e', 'p', 't'});
  ASSERT_EQ(::symlink(target.c_str(), (RunPrefix() + "0").c_str()), 0);
  KeyEntryList model;
  for (uint32_t i = 1; i <= 100; ++i) model.push_back({IndexValue(i), i});
  size_t runs = 0;
  KeyBuildFailure failure;
  bool built = true;
  EXPECT_EQ(BuildSpilled(1, model, 200, &runs, &failure, &built), before);
  EXPECT_FALSE(built);
  EXPECT_EQ(failure.what, "create");
  EXPECT_EQ(failure.path, RunPrefix() + "0");
  EXPECT_EQ(keytest::ReadBytes(target), (Bytes{'k', 'e', 'p', 't'}));
  EXPECT_FALSE(DefaultFileSystem().Exists(KeyBuildTempPath(PathOf(1))));
  ::unlink((RunPrefix() + "0").c_str());
  ::unlink(target.c_str());
}


// A layer over the fault layer that holds the first write of every new key
// file but two until the failing one has failed and removed its file, so
// that those are at work when it fails, whatever the timing; the failing
// one's first write waits until the one built first has been flushed, so
// that one is done by then.
class HoldOthers final : public ForwardingFileSystem {
 public:
  HoldOthers(FileSystem& base, std::string failing, std::string done_first)
      : ForwardingFileSystem(base), failing_(std::move(failing)), done_first_(std::move(done_first)) {}

  IoStatus Remove(const std::string& path) override {
    IoStatus st = base().Remove(path);
    if (path == failing_) Signal(&failed_);
    return st;
  }
  void Signal(bool* event) {
    const std::lock_guard<std::mutex> hold(mutex_);
    *event = true;
    changed_.notify_all();
  }
  // Waits for `event`; false when it never came (a hang).
  bool Wait(const bool* event) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(2), [&] { return *event; });
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override;

 private:
  friend class HeldFile;
  std::string failing_, done_first_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool failed_ = false, first_done_ = false;
};

class HeldFile final : public ForwardingFile {
 public:
  HeldFile(std::unique_ptr<File> base, HoldOthers& fs) : ForwardingFile(std::move(base)), fs_(fs) {}
  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    const bool* event = path() == fs_.failing_ ? &fs_.first_done_ : path() == fs_.done_first_ ? nullptr : &fs_.failed_;
    if (!waited_ && event != nullptr) {
      waited_ = true;
      if (!fs_.Wait(event)) ADD_FAILURE() << path() << " was held for ever";
    }
    return base().WriteAt(offset, data);
  }
  IoStatus Sync() override {
    IoStatus st = base().Sync();
    if (path() == fs_.done_first_) fs_.Signal(&fs_.first_done_);
    return st;
  }

 private:
  HoldOthers& fs_;
  bool waited_ = false;
};

std::unique_ptr<File> HoldOthers::Wrap(std::unique_ptr<File> file) {
  return std::make_unique<HeldFile>(std::move(file), *this);
}

// The eight keys of VIDEO.DAT built side by side: when one of them fails
// (a failed write, a full disk, a short write, a failed flush, a value it
// may not hold twice), that failure is the one reported, the builds at work
// stop at their next node, and no new file is left, not even one that was
// done before the failure.
TEST(KeyBuildOnThreads, OneKeyThatFailsStopsTheOthersAndNoneIsKept) {
  const FileDeclaration& decl = VideoFile();
  FileDeclaration unique_title = decl;
  unique_title.keys[1].attributes &= static_cast<uint8_t>(~kKeyDuplicates);
  constexpr uint32_t kRecords = 30000;  // several writes of nodes in every key
  struct Case {
    const char* name;
    FaultOp op;
    int sys_errno;
    bool short_write;
    bool duplicate;  // two records share a title in a key without duplicates
    const char* what;
  };
  const Case cases[] = {
      {"a failed write", FaultOp::kWrite, EIO, false, false, "write"},
      {"a full disk", FaultOp::kWrite, ENOSPC, false, false, "write"},
      {"a short write", FaultOp::kWrite, ENOSPC, true, false, "write"},
      {"a failed flush", FaultOp::kSync, EIO, false, false, "flush"},
      {"a shared value", FaultOp::kOpen, 0, false, true, "records 7 and 29000 share a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem mem;
    FaultFileSystem faults(mem);
    const std::string data = "/mem/VIDEO.DAT";
    const int failing_key = 2;
    const std::string failing = KeyBuildTempPath(KeyFilePath(data, failing_key));
    const std::string done_first = KeyBuildTempPath(KeyFilePath(data, 1));
    if (!c.duplicate) faults.AddRule({c.op, failing, 1, c.sys_errno, c.short_write, 1});
    HoldOthers fs(faults, failing, done_first);
    const FileDeclaration& d = c.duplicate ? unique_title : decl;
    std::vector<KeyEntries> entries;
    std::vector<KeyBuildJob> jobs;
    entries.reserve(d.keys.size());
    for (size_t k = 0; k < d.keys.size(); ++k) entries.emplace_back(d.keys[k].key_length);
    for (uint32_t r = 1; r <= kRecords; ++r) {
      // Every field from the record's number, record 29000 a copy of 7.
      const uint32_t from = r == 29000 ? 7 : r;
      Bytes record(d.record_length, ' ');
      for (const FieldDeclaration& field : d.fields) {
        std::span<uint8_t> at(record.data() + field.offset, field.width);
        if (field.type == FieldType::kDecimal) {
          int64_t limit = 1;
          for (int digit = 0; digit < field.digits; ++digit) limit *= 10;
          runtime::EncodePackedDecimal(static_cast<int64_t>(from) % limit, at, field.digits);
        } else {
          const std::string text = field.name + std::to_string(from);
          std::copy_n(text.begin(), std::min(text.size(), at.size()), at.begin());
        }
      }
      for (size_t k = 0; k < d.keys.size(); ++k) entries[k].AddRecord(d, static_cast<int>(k + 1), record, r);
    }
    for (size_t k = 0; k < d.keys.size(); ++k) {
      jobs.push_back({KeyFilePath(data, static_cast<int>(k + 1)), static_cast<int>(k + 1), &entries[k], {}, {}});
    }
    KeyBuildFailure failure;
    ASSERT_FALSE(WriteKeyFilesBeside(fs, d, jobs, &failure));
    EXPECT_EQ(failure.path, c.duplicate ? KeyFilePath(data, failing_key) : failing);
    EXPECT_EQ(failure.what, c.what);
    for (const auto& [path, bytes] : mem.Snapshot()) ADD_FAILURE() << path << " is left";
    // The one done first was flushed, and removed all the same; the others
    // wrote their first nodes, held until the failure, and no more: none
    // of them went on to its flush.
    std::map<std::string, int> writes, flushes;
    for (const FaultFileSystem::Call& call : faults.log()) {
      if (call.op == FaultOp::kWrite) ++writes[call.path];
      if (call.op == FaultOp::kSync) ++flushes[call.path];
    }
    for (size_t k = 1; k <= d.keys.size(); ++k) {
      const std::string path = KeyBuildTempPath(KeyFilePath(data, static_cast<int>(k)));
      if (path == failing) continue;
      if (path == done_first) {
        EXPECT_EQ(flushes[path], 1) << path;
        continue;
      }
      EXPECT_LE(writes[path], 1) << path;
      EXPECT_EQ(flushes[path], 0) << path;
    }
  }
}

}  // namespace
}  // namespace storage
