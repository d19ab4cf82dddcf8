#include "storage/keys/key_file.h"
#include "runtime/scoped_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/error_codes.h"
#include "runtime/little_endian.h"
#include "storage/file/counting_file_layer.h"
#include "support/fault_file_layer.h"
#include "storage/check/key_check.h"
#include "storage/file/sync_policy.h"

namespace storage {

namespace le = runtime::le;
namespace {

using keytest::Bytes;
using keytest::ExpectHalt;

// BYINDEX: key length 5, 55 entries per node.
constexpr int kIndexKey = vid::BYINDEX;
constexpr int kIndexMax = 55;

Bytes Val(uint32_t i) { return keytest::IndexValue(i); }

// The raw bytes of node n of a key file.
struct RawNode {
  int count;
  uint32_t right, left, parent;
  std::vector<uint32_t> pointers;
  std::vector<Bytes> values;
  bool all_zero;
};

RawNode ReadRawNode(const std::string& path, uint32_t n, int key_length = 5) {
  Bytes all = keytest::ReadBytes(path);
  RawNode r{};
  EXPECT_GE(all.size(), (n + 1) * kKeyNodeSize) << "node " << n;
  if (all.size() < (n + 1) * kKeyNodeSize) return r;
  std::span<const uint8_t> b(all.data() + n * kKeyNodeSize, kKeyNodeSize);
  r.count = b[0];
  r.right = le::Long(b, 1);
  r.left = le::Long(b, 5);
  r.parent = le::Long(b, 9);
  r.all_zero = std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; });
  const size_t len = static_cast<size_t>(key_length) + 4;
  for (int i = 0; i < r.count; ++i) {
    r.pointers.push_back(le::Long(b, 13 + i * len));
    auto v = b.subspan(13 + i * len + 4, static_cast<size_t>(key_length));
    r.values.emplace_back(v.begin(), v.end());
  }
  // Past the entries the node is zero.
  for (size_t i = 13 + r.count * len; i < kKeyNodeSize; ++i) {
    EXPECT_EQ(b[i], 0) << "node " << n << " byte " << i;
  }
  return r;
}

// A node's entry count and its links.
struct Links {
  int count;
  uint32_t left, right, parent;
  bool operator==(const Links&) const = default;
};
Links LinksOf(const RawNode& n) { return {n.count, n.left, n.right, n.parent}; }
void PrintTo(const Links& l, std::ostream* os) {
  *os << l.count << " entries, left " << l.left << ", right " << l.right << ", parent " << l.parent;
}

struct RawHeader {
  uint32_t root, entries, nodes, last_leaf, last_record, first_record;
  int attributes, max_entries, components, entry_length, depth;
};

RawHeader ReadRawHeader(const std::string& path) {
  Bytes all = keytest::ReadBytes(path);
  RawHeader h{};
  EXPECT_GE(all.size(), kKeyNodeSize);
  if (all.size() < kKeyNodeSize) return h;
  std::span<const uint8_t> b(all.data(), kKeyNodeSize);
  h.root = le::Long(b, 0);
  h.entries = le::Long(b, 4);
  h.nodes = le::Long(b, 8);
  h.last_leaf = le::Long(b, 12);
  h.last_record = le::Long(b, 16);
  h.first_record = le::Long(b, 20);
  h.attributes = b[28];
  h.max_entries = b[29];
  h.components = b[30];
  h.entry_length = le::Word(b, 31);
  h.depth = le::Word(b, 33);
  return h;
}

class KeyFileTest : public ::testing::Test {
 protected:
  std::string PathOf(int key) { return dir_.File("VIDEO.K0" + std::to_string(key)); }

  std::unique_ptr<KeyFile> Make(int key = kIndexKey) { return keytest::CreateVideoKey(PathOf(key), key); }
  std::unique_ptr<KeyFile> Reopen(int key = kIndexKey) {
    std::unique_ptr<KeyFile> k;
    EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(key), VideoFile(), key, &k), 0);
    return k;
  }
  // Every (value, record) in key order, walking First/Next.
  std::vector<std::pair<Bytes, uint32_t>> Walk(KeyFile& k) {
    std::vector<std::pair<Bytes, uint32_t>> out;
    KeyCursor c;
    for (bool ok = k.First(&c); ok; ok = k.Next(&c)) out.emplace_back(c.value, c.record);
    return out;
  }
  std::vector<std::pair<Bytes, uint32_t>> WalkBack(KeyFile& k) {
    std::vector<std::pair<Bytes, uint32_t>> out;
    KeyCursor c;
    for (bool ok = k.Last(&c); ok; ok = k.Prev(&c)) out.emplace_back(c.value, c.record);
    std::reverse(out.begin(), out.end());
    return out;
  }

  keytest::ThrowOnHalt halts_;
  keytest::TempDir dir_;
};

TEST(KeyFilePath, ExtensionIsKAndTwoBase36Digits) {
  struct Case {
    const char* data;
    int key;
    const char* expected;
  } cases[] = {
      // clang-format off
      {"/home/v/VIDEO.DAT", 1, "/home/v/VIDEO.K01"},
      {"/home/v/VIDEO.DAT", 8, "/home/v/VIDEO.K08"},
      {"/home/v/VIDEO.DAT", 10, "/home/v/VIDEO.K0A"},
      {"/home/v/VIDEO.DAT", 35, "/home/v/VIDEO.K0Z"},
      {"/home/v/VIDEO.DAT", 36, "/home/v/VIDEO.K10"},
      {"/home/v/TYPES", 1, "/home/v/TYPES.K01"},
      {"/home/v.1/TYPES", 2, "/home/v.1/TYPES.K02"},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyFilePath(c.data, c.key), c.expected) << c.data << " key " << c.key;
  }
}

TEST_F(KeyFileTest, CreateWritesHeaderAndAnEmptyRootLeaf) {
  const std::string path = PathOf(vid::BYTITLE);
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), path, VideoFile(), vid::BYTITLE).ok());
  Bytes bytes = keytest::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1024u);
  Bytes expected(1024, 0);
  expected[0] = 1;   // root
  expected[8] = 1;   // nodes
  expected[12] = 1;  // last leaf
  expected[28] = 0x30;
  expected[29] = 12;  // 499 / 39
  expected[30] = 3;
  expected[31] = 39;  // entry length
  expected[33] = 1;   // depth
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  }
}

TEST_F(KeyFileTest, MaximumEntriesFollowTheKeyLength) {
  const struct {
    int key;
    int max;
  } cases[] = {{vid::BYINDEX, 55}, {vid::BYTITLE, 12},   {vid::BYMPAA, 11},
               {vid::BYGENRE, 12}, {vid::BYSTARRING, 7}, {vid::BYDIRECTOR, 7}};
  for (const auto& c : cases) {
    auto k = Make(c.key);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->max_entries(), c.max) << "key " << c.key;
    EXPECT_EQ(ReadRawHeader(PathOf(c.key)).max_entries, c.max) << "key " << c.key;
  }
  EXPECT_EQ(MaxKeyEntries(TypesFile().keys[0].key_length), 83);
}

TEST_F(KeyFileTest, OpenReportsMissingShortAndMismatchedFiles) {
  std::unique_ptr<KeyFile> k;
  EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &k), runtime::kKeyFileMustBeRebuilt);

  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), PathOf(1), VideoFile(), 1).ok());
  Bytes good = keytest::ReadBytes(PathOf(1));

  keytest::WriteBytes(PathOf(1), Bytes(good.begin(), good.begin() + 511));
  EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &k), runtime::kInvalidKeyFile);

  // A BYINDEX file opened as BYTITLE: entry length 9, not 39.
  keytest::WriteBytes(PathOf(1), good);
  EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), vid::BYTITLE, &k), runtime::kInvalidKeyFile);
  EXPECT_EQ(k, nullptr);

  EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &k), 0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->root(), 1u);
  EXPECT_EQ(k->depth(), 1);
  EXPECT_EQ(k->entries(), 0u);
  EXPECT_TRUE(k->Close().ok());
}

TEST_F(KeyFileTest, OpenOfADirectoryGivesItsDosError) {
  std::filesystem::create_directory(PathOf(1));
  std::unique_ptr<KeyFile> k;
  const int rc = KeyFile::Open(DefaultFileSystem(), PathOf(1), VideoFile(), 1, &k);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, runtime::kKeyFileMustBeRebuilt);
}

TEST_F(KeyFileTest, EmptyKeyHasNoEntries) {
  auto k = Make();
  KeyCursor c;
  EXPECT_FALSE(k->First(&c));
  EXPECT_FALSE(k->Last(&c));
  EXPECT_FALSE(k->NthEntry(1, &c));
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(1), &c), SeekResult::kPastEnd);
  EXPECT_EQ(c.leaf, 0u);
  EXPECT_EQ(k->OrdinalOf(1), 0u);
  EXPECT_EQ(k->root(), 1u);
  EXPECT_EQ(k->depth(), 1);
}

// 56 increasing values into a 55-entry key: node 1 full, node 2 the new
// last leaf with one entry, node 3 the new root with two entries.
TEST_F(KeyFileTest, SequentialInsertsFillNodesAndLeaveOneEntryAtTheRightEdge) {
  auto k = Make();
  for (uint32_t i = 1; i <= 56; ++i) k->Insert(Val(i), 100 + i);
  const std::string path = PathOf(kIndexKey);
  RawHeader h = ReadRawHeader(path);
  EXPECT_EQ(h.root, 3u);
  EXPECT_EQ(h.entries, 56u);
  EXPECT_EQ(h.nodes, 3u);
  EXPECT_EQ(h.last_leaf, 2u);
  EXPECT_EQ(h.first_record, 101u);
  EXPECT_EQ(h.last_record, 156u);
  EXPECT_EQ(h.depth, 2);

  RawNode n1 = ReadRawNode(path, 1);
  EXPECT_EQ(LinksOf(n1), (Links{55, 0u, 2u, 3u}));
  for (int i = 0; i < n1.count; ++i) {
    EXPECT_EQ(n1.pointers[i], 101u + i);
    EXPECT_EQ(n1.values[i], Val(1 + i));
  }
  RawNode n2 = ReadRawNode(path, 2);
  EXPECT_EQ(LinksOf(n2), (Links{1, 1u, 0u, 3u}));
  EXPECT_EQ(n2.pointers, (std::vector<uint32_t>{156}));
  RawNode n3 = ReadRawNode(path, 3);
  EXPECT_EQ(LinksOf(n3), (Links{2, 0u, 0u, 0u}));
  EXPECT_EQ(n3.pointers, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(n3.values, (std::vector<Bytes>{Val(55), Val(56)}));
  EXPECT_EQ(keytest::ReadBytes(path).size(), 4 * kKeyNodeSize);

  // The same state is read back after reopening.
  k.reset();
  k = Reopen();
  EXPECT_EQ(k->root(), 3u);
  EXPECT_EQ(k->depth(), 2);
  EXPECT_EQ(Walk(*k).size(), 56u);
}

// A full root leaf with no left neighbour, an insert in its middle: a new
// left leaf takes the first 27 of the 55 entries and gets the new one.
TEST_F(KeyFileTest, MiddleInsertIntoFullLeafSplitsFirstHalfToNewLeftNode) {
  auto k = Make();
  for (uint32_t i = 1; i <= 55; ++i) k->Insert(Val(2 * i), i);  // 2, 4, ..., 110
  ASSERT_EQ(k->node_count(), 1u);
  KeyCursor on_leaf_1;
  ASSERT_TRUE(k->First(&on_leaf_1));
  KeyInsertReport rep = k->Insert(Val(51), 999);  // after 2..50: position 25
  const std::string path = PathOf(kIndexKey);
  RawHeader h = ReadRawHeader(path);
  EXPECT_EQ(h.nodes, 3u);
  EXPECT_EQ(h.root, 3u);
  EXPECT_EQ(h.depth, 2);
  EXPECT_EQ(h.last_leaf, 1u);
  RawNode left = ReadRawNode(path, 2);
  RawNode old = ReadRawNode(path, 1);
  EXPECT_EQ(LinksOf(left), (Links{28, 0u, 1u, 3u}));  // 27 moved + the new entry
  EXPECT_EQ(LinksOf(old), (Links{28, 2u, 0u, 3u}));   // 55 - 27
  EXPECT_EQ(left.values[25], Val(51));
  EXPECT_EQ(left.pointers[25], 999u);
  EXPECT_EQ(left.values[27], Val(54));
  EXPECT_EQ(old.values[0], Val(56));
  RawNode root = ReadRawNode(path, 3);
  EXPECT_EQ(root.pointers, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(root.values, (std::vector<Bytes>{Val(54), Val(110)}));
  EXPECT_EQ(rep.leaf, 2u);
  EXPECT_EQ(rep.index, 25);
  EXPECT_TRUE(k->Moved(on_leaf_1));
}

// A full leaf below the root whose left neighbour is missing: the split node
// goes between it and its parent's previous entry.
TEST_F(KeyFileTest, SplitBelowTheRootAddsParentEntryBeforeTheFullNode) {
  auto k = Make();
  for (uint32_t i = 1; i <= 56; ++i) k->Insert(Val(10 * i), i);  // node 1 full, node 2 one
  k->Insert(Val(15), 500);                                       // into full node 1, no left neighbour
  const std::string path = PathOf(kIndexKey);
  RawNode root = ReadRawNode(path, 3);
  EXPECT_EQ(root.pointers, (std::vector<uint32_t>{4, 1, 2}));
  // New node 4: 10, 15, 20, ..., 270 (28 entries), greatest 270.
  EXPECT_EQ(root.values, (std::vector<Bytes>{Val(270), Val(550), Val(560)}));
  RawNode n4 = ReadRawNode(path, 4);
  EXPECT_EQ(LinksOf(n4), (Links{28, 0u, 1u, 3u}));
  EXPECT_EQ(ReadRawNode(path, 1).left, 4u);
  EXPECT_EQ(k->first_record(), 1u);
}

// A full node whose left neighbour has room passes its first entry left and
// the parent's entry for the neighbour is rewritten with its new greatest.
TEST_F(KeyFileTest, FullNodeMovesFirstEntryToLeftNeighbourWithRoom) {
  auto k = Make();
  for (uint32_t i = 1; i <= 56; ++i) k->Insert(Val(10 * i), i);
  k->Insert(Val(15), 500);  // node 4: 28 entries (10..270), node 1: 28 (280..550)
  // Fill node 1 up to 55 entries with values inside its range.
  for (uint32_t i = 0; i < 27; ++i) k->Insert(Val(281 + i), 600 + i);
  const std::string path = PathOf(kIndexKey);
  ASSERT_EQ(ReadRawNode(path, 1).count, 55);
  ASSERT_EQ(ReadRawNode(path, 4).count, 28);
  // Cursors on leaves 4, 1 and 2 taken before the insert.
  std::vector<KeyCursor> before(3);
  ASSERT_TRUE(k->First(&before[0]));
  ASSERT_EQ(k->Seek(Val(281), 600, &before[1]), SeekResult::kExact);
  ASSERT_TRUE(k->Last(&before[2]));
  ASSERT_EQ(before[0].leaf, 4u);
  ASSERT_EQ(before[1].leaf, 1u);
  ASSERT_EQ(before[2].leaf, 2u);
  KeyInsertReport rep = k->Insert(Val(400), 700);
  RawNode n1 = ReadRawNode(path, 1);
  RawNode n4 = ReadRawNode(path, 4);
  EXPECT_EQ(n4.count, 29);
  EXPECT_EQ(n1.count, 55);
  EXPECT_EQ(n4.values.back(), Val(280));  // node 1's old first entry
  EXPECT_EQ(n1.values.front(), Val(281));
  RawNode root = ReadRawNode(path, 3);
  EXPECT_EQ(root.pointers, (std::vector<uint32_t>{4, 1, 2}));
  EXPECT_EQ(root.values[0], Val(280));
  EXPECT_EQ(k->node_count(), 4u);  // no split
  EXPECT_EQ(rep.leaf, 1u);
  // Both leaves whose entries changed say so; the untouched one does not.
  EXPECT_TRUE(k->Moved(before[0]));
  EXPECT_TRUE(k->Moved(before[1]));
  EXPECT_FALSE(k->Moved(before[2]));
}

// Equal values keep record-number order whatever the order of adding, also
// across splits.
TEST_F(KeyFileTest, EqualValuesAreOrderedByRecordNumber) {
  auto k = Make();
  std::vector<uint32_t> records(150);
  for (uint32_t i = 0; i < records.size(); ++i) records[i] = 3 * i + 1;
  std::mt19937 rng(7);
  std::shuffle(records.begin(), records.end(), rng);
  for (uint32_t r : records) k->Insert(Val(42), r);
  k->Insert(Val(41), 1000);
  k->Insert(Val(43), 0);
  auto walk = Walk(*k);
  ASSERT_EQ(walk.size(), 152u);
  EXPECT_EQ(walk.front(), std::make_pair(Val(41), 1000u));
  EXPECT_EQ(walk.back(), std::make_pair(Val(43), 0u));
  for (uint32_t i = 0; i < 150; ++i) {
    EXPECT_EQ(walk[i + 1].second, 3 * i + 1) << "position " << i + 1;
  }
  EXPECT_EQ(WalkBack(*k), walk);
  KeyCursor c;
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(42), &c), SeekResult::kExact);
  EXPECT_EQ(c.record, 1u);
  EXPECT_EQ(k->Seek(Val(42), 200, &c), SeekResult::kGreater);
  EXPECT_EQ(c.record, 202u);
  EXPECT_EQ(k->Seek(Val(42), 202, &c), SeekResult::kExact);
}

// Deleting the only entry of a leaf that is not the root zeroes the node
// and removes its entry from the parent.
TEST_F(KeyFileTest, DeletingOnlyEntryOfNonRootLeafZeroesItAndItsParentEntry) {
  auto k = Make();
  for (uint32_t i = 1; i <= 111; ++i) k->Insert(Val(i), i);  // leaves 1, 2 full; 4 one entry
  const std::string path = PathOf(kIndexKey);
  ASSERT_EQ(ReadRawNode(path, 4).count, 1);
  ASSERT_EQ(ReadRawNode(path, 3).pointers, (std::vector<uint32_t>{1, 2, 4}));
  KeyDeleteReport rep = k->Delete(Val(111), 111);
  EXPECT_TRUE(rep.deleted);
  EXPECT_TRUE(rep.leaf_emptied);
  EXPECT_EQ(rep.leaf, 4u);
  EXPECT_EQ(rep.index, 0);
  EXPECT_EQ(rep.former_left, 2u);
  EXPECT_EQ(rep.former_right, 0u);
  EXPECT_TRUE(ReadRawNode(path, 4).all_zero);
  RawNode root = ReadRawNode(path, 3);
  EXPECT_EQ(root.pointers, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(root.values, (std::vector<Bytes>{Val(55), Val(110)}));
  EXPECT_EQ(ReadRawNode(path, 2).right, 0u);
  RawHeader h = ReadRawHeader(path);
  EXPECT_EQ(h.last_leaf, 2u);
  EXPECT_EQ(h.last_record, 110u);
  EXPECT_EQ(h.entries, 110u);
  EXPECT_EQ(h.nodes, 4u);  // never given back

  // The first leaf emptied in the middle of the level: links close over it.
  for (uint32_t i = 1; i <= 55; ++i) k->Delete(Val(i), i);
  EXPECT_TRUE(ReadRawNode(path, 1).all_zero);
  EXPECT_EQ(k->first_record(), 56u);
  EXPECT_EQ(k->depth(), 1);  // the root kept one child: that leaf is the root
  EXPECT_EQ(k->root(), 2u);
  RawNode n2 = ReadRawNode(path, 2);
  EXPECT_EQ(n2.left, 0u);
  EXPECT_EQ(n2.parent, 0u);
}

TEST_F(KeyFileTest, DeletingLastEntryOfNodeRewritesParentKey) {
  auto k = Make();
  for (uint32_t i = 1; i <= 111; ++i) k->Insert(Val(i), i);
  k->Delete(Val(55), 55);  // node 1's last entry
  RawNode root = ReadRawNode(PathOf(kIndexKey), 3);
  EXPECT_EQ(root.values, (std::vector<Bytes>{Val(54), Val(110), Val(111)}));
}

TEST_F(KeyFileTest, RootDropsWhenItKeepsOneChild) {
  auto k = Make();
  for (uint32_t i = 1; i <= 56; ++i) k->Insert(Val(i), i);
  ASSERT_EQ(k->depth(), 2);
  KeyDeleteReport rep = k->Delete(Val(56), 56);
  EXPECT_TRUE(rep.leaf_emptied);
  EXPECT_EQ(k->depth(), 1);
  EXPECT_EQ(k->root(), 1u);
  EXPECT_EQ(k->last_leaf(), 1u);
  EXPECT_EQ(k->last_record(), 55u);
  const std::string path = PathOf(kIndexKey);
  RawHeader h = ReadRawHeader(path);
  EXPECT_EQ(h.root, 1u);
  EXPECT_EQ(h.depth, 1);
  RawNode n1 = ReadRawNode(path, 1);
  EXPECT_EQ(n1.right, 0u);
  EXPECT_EQ(n1.parent, 0u);
  EXPECT_TRUE(ReadRawNode(path, 2).all_zero);
  // Inserting again after the drop works from the new root.
  k->Insert(Val(56), 56);
  k->Insert(Val(57), 57);
  EXPECT_EQ(Walk(*k).size(), 57u);
}

TEST_F(KeyFileTest, EmptyingTheRootLeafKeepsItAsRootAndLastLeaf) {
  auto k = Make();
  k->Insert(Val(5), 1);
  k->Insert(Val(6), 2);
  k->Delete(Val(5), 1);
  EXPECT_EQ(k->first_record(), 2u);
  KeyDeleteReport rep = k->Delete(Val(6), 2);
  EXPECT_TRUE(rep.leaf_emptied);
  EXPECT_EQ(k->entries(), 0u);
  EXPECT_EQ(k->first_record(), 0u);
  EXPECT_EQ(k->last_record(), 0u);
  EXPECT_EQ(k->last_leaf(), 1u);
  EXPECT_EQ(k->root(), 1u);
  EXPECT_TRUE(ReadRawNode(PathOf(kIndexKey), 1).all_zero);
  k->Insert(Val(7), 3);
  KeyCursor c;
  ASSERT_TRUE(k->Last(&c));
  EXPECT_EQ(c.record, 3u);
}

TEST_F(KeyFileTest, DeletingAMissingEntryHaltsWithKeyFileMustBeRebuilt) {
  auto k = Make();
  k->Insert(Val(5), 1);
  runtime::HaltInfo h = ExpectHalt([&] { k->Delete(Val(5), 2); });
  EXPECT_EQ(h.error_code, runtime::kKeyFileMustBeRebuilt);
  EXPECT_EQ(h.place, "UNABLE TO DELETE KEY");
  h = ExpectHalt([&] { k->Delete(Val(6), 1); });
  EXPECT_EQ(h.error_code, runtime::kKeyFileMustBeRebuilt);
}

TEST_F(KeyFileTest, BlankValuesAreNeitherInsertedNorDeleted) {
  auto k = Make();
  const Bytes blank{0x80, 0, 0, 0x80, 0};  // index 0, segment 0
  EXPECT_FALSE(k->Insert(blank, 1).inserted);
  EXPECT_EQ(k->entries(), 0u);
  EXPECT_FALSE(k->Delete(blank, 1).deleted);  // no halt: nothing to remove
  EXPECT_EQ(ReadRawHeader(PathOf(kIndexKey)).entries, 0u);
}

// A run of values across 0x8000 keeps every one of them, in order, through
// the splits it makes.
TEST_F(KeyFileTest, ValuesAcrossTheSegmentSignBitAreAllKept) {
  auto k = Make();
  std::vector<std::pair<Bytes, uint32_t>> want;
  for (uint32_t i = 0x7F80; i <= 0x8080; ++i) {
    EXPECT_TRUE(k->Insert(Val(i), i).inserted) << std::hex << i;
    want.emplace_back(Val(i), i);
  }
  EXPECT_EQ(k->entries(), want.size());
  EXPECT_EQ(Walk(*k), want);
  EXPECT_EQ(WalkBack(*k), want);
}

TEST_F(KeyFileTest, CursorPrimitivesWalkNumberAndSeek) {
  auto k = Make();
  for (uint32_t i = 1; i <= 200; ++i) k->Insert(Val(2 * i), 1000 + i);
  KeyCursor c;
  ASSERT_TRUE(k->NthEntry(77, &c));
  EXPECT_EQ(c.record, 1077u);
  EXPECT_FALSE(k->NthEntry(201, &c));
  EXPECT_EQ(c.record, 1077u);  // left as it was
  EXPECT_EQ(k->OrdinalOf(1150), 150u);
  EXPECT_EQ(k->OrdinalOf(5), 0u);

  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(100), &c), SeekResult::kExact);
  EXPECT_EQ(c.record, 1050u);
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(101), &c), SeekResult::kGreater);
  EXPECT_EQ(c.record, 1051u);
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(0x10000), &c), SeekResult::kPastEnd);
  EXPECT_EQ(c.record, 1200u);  // on the last entry
  EXPECT_FALSE(k->Next(&c));
  ASSERT_TRUE(k->Prev(&c));
  EXPECT_EQ(c.record, 1199u);
  EXPECT_EQ(k->Seek(Val(400), 1201, &c), SeekResult::kPastEnd);
  EXPECT_EQ(c.record, 1200u);
  EXPECT_EQ(k->Seek(Val(400), 1200, &c), SeekResult::kExact);
  EXPECT_EQ(k->Seek(Val(400), 5, &c), SeekResult::kGreater);  // same value, lower record
  EXPECT_EQ(c.record, 1200u);
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(1), &c), SeekResult::kGreater);
  EXPECT_EQ(c.record, 1001u);
  EXPECT_FALSE(k->Prev(&c));
  EXPECT_EQ(c.record, 1001u);

  std::vector<uint32_t> forward, backward;
  for (bool ok = k->First(&c); ok; ok = k->Next(&c)) forward.push_back(c.record);
  for (bool ok = k->Last(&c); ok; ok = k->Prev(&c)) backward.push_back(c.record);
  ASSERT_EQ(forward.size(), 200u);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
}

TEST_F(KeyFileTest, EveryChangeIsFlushedUnlessFlushesAreDeferred) {
  CountingFileSystem fs;
  const std::string path = PathOf(kIndexKey);
  ASSERT_TRUE(KeyFile::Create(fs, path, VideoFile(), kIndexKey).ok());
  EXPECT_EQ(fs.counts().syncs, 1);
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(fs, path, VideoFile(), kIndexKey, &k), 0);
  k->Insert(Val(1), 1);
  k->Insert(Val(2), 2);
  k->Delete(Val(1), 1);
  EXPECT_EQ(fs.counts().syncs, 4);

  const runtime::ScopedSetting<SetDeferredSync> deferred(true);  // off again at the end, whatever happens
  for (uint32_t i = 10; i < 20; ++i) k->Insert(Val(i), i);
  EXPECT_EQ(fs.counts().syncs, 4);
  EXPECT_EQ(ReadRawHeader(path).entries, 11u);  // written, only not flushed
  SetDeferredSync(false);
  EXPECT_TRUE(SyncDeferred().ok());
  EXPECT_EQ(fs.counts().syncs, 5);
  EXPECT_TRUE(SyncDeferred().ok());
  EXPECT_EQ(fs.counts().syncs, 5);

  SetDeferredSync(true);
  k->Insert(Val(31), 31);
  EXPECT_TRUE(SyncPending(*fs.last_opened()));
  EXPECT_TRUE(k->Sync().ok());  // an explicit flush takes it off the pending list
  EXPECT_FALSE(SyncPending(*fs.last_opened()));
  EXPECT_EQ(fs.counts().syncs, 6);
  k->Insert(Val(30), 30);
  SetDeferredSync(false);
  EXPECT_TRUE(k->Close().ok());  // flushes what was pending
  EXPECT_EQ(fs.counts().syncs, 7);
}

int g_device_asks = 0;
runtime::DeviceAnswer RetryOnce(const runtime::DeviceErrorInfo&) {
  return ++g_device_asks == 1 ? runtime::DeviceAnswer::kRetry : runtime::DeviceAnswer::kAbort;
}

// A flush that fails on a device error and is retried writes the nodes
// and the header again before it flushes again: after a failed flush the
// pages it could not write may be gone.
TEST_F(KeyFileTest, RetriedFlushWritesTheOperationAgain) {
  FaultFileSystem fs(DefaultFileSystem());
  const std::string path = PathOf(kIndexKey);
  ASSERT_TRUE(KeyFile::Create(fs, path, VideoFile(), kIndexKey).ok());
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(fs, path, VideoFile(), kIndexKey, &k), 0);
  for (uint32_t i = 1; i <= 55; ++i) k->Insert(Val(i), i);
  fs.AddRule(FaultRule{FaultOp::kSync, "", 1, EIO, false, 1});
  g_device_asks = 0;
  const int writes_before = fs.calls(FaultOp::kWrite);
  {
    const runtime::ScopedSetting<runtime::SetDeviceErrorHandler> retry(&RetryOnce);
    k->Insert(Val(56), 56);  // the append that makes nodes 2 and 3: 3 nodes + header
  }
  EXPECT_EQ(g_device_asks, 1);
  EXPECT_EQ(fs.calls(FaultOp::kWrite) - writes_before, 8);  // written twice
  EXPECT_EQ(fs.calls(FaultOp::kSync), 3 + 55);              // create, 55 inserts, failed + good
  KeyCheckReport r = CheckKeyFile(DefaultFileSystem(), path, VideoFile(), kIndexKey);
  EXPECT_TRUE(r.ok());
}

TEST_F(KeyFileTest, FailedWriteHaltsNamingTheKeyFileAndDosError) {
  FaultFileSystem fs(DefaultFileSystem());
  const std::string path = PathOf(kIndexKey);
  ASSERT_TRUE(KeyFile::Create(fs, path, VideoFile(), kIndexKey).ok());
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(fs, path, VideoFile(), kIndexKey, &k), 0);
  k->Insert(Val(1), 1);
  fs.AddRule(FaultRule{FaultOp::kWrite, "", 1, ENOSPC, true, 1});
  runtime::HaltInfo h = ExpectHalt([&] { k->Insert(Val(2), 2); });  // no device handler: Abort
  EXPECT_EQ(h.place, path + " :" + std::to_string(DosErrorFromErrno(ENOSPC)));
  EXPECT_EQ(h.dos_error, DosErrorFromErrno(ENOSPC));

  // A header that cannot be read at open gives the read's DOS error.
  k.reset();
  fs.AddRule(FaultRule{FaultOp::kRead, "", 1, EIO, false, 1});
  EXPECT_EQ(KeyFile::Open(fs, path, VideoFile(), kIndexKey, &k), DosErrorFromErrno(EIO));
}

// Creating the file is the only failure Create hands back; its writes are
// those of any statement: a device error asks, Retry writes again, Abort
// stops naming the key file.
TEST_F(KeyFileTest, CreateWriteFailureAsksAndStopsNamingTheKeyFile) {
  FaultFileSystem fs(DefaultFileSystem());
  const std::string path = PathOf(kIndexKey);
  fs.AddRule(FaultRule{FaultOp::kWrite, "", 1, ENOSPC, true, 1});
  runtime::HaltInfo h = ExpectHalt([&] { (void)KeyFile::Create(fs, path, VideoFile(), kIndexKey); });
  EXPECT_EQ(h.place, path + " :" + std::to_string(DosErrorFromErrno(ENOSPC)));

  // The half-written file stays as it is: Create makes new files only.
  const keytest::Bytes half = keytest::ReadBytes(path);
  EXPECT_EQ(KeyFile::Create(fs, path, VideoFile(), kIndexKey).dos_error, kDosFileExists);
  EXPECT_EQ(keytest::ReadBytes(path), half);
  std::filesystem::remove(path);

  fs.AddRule(FaultRule{FaultOp::kSync, "", 1, EIO, false, 1});
  g_device_asks = 0;
  IoStatus st;
  {
    const runtime::ScopedSetting<runtime::SetDeviceErrorHandler> retry(&RetryOnce);
    st = KeyFile::Create(fs, path, VideoFile(), kIndexKey);
  }
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(g_device_asks, 1);
  EXPECT_EQ(keytest::ReadBytes(path).size(), 2 * kKeyNodeSize);
  EXPECT_TRUE(CheckKeyFile(DefaultFileSystem(), path, VideoFile(), kIndexKey).ok());

  // A file that cannot be created at all is handed back.
  fs.AddRule(FaultRule{FaultOp::kOpen, "", 1, EACCES, false, 1});
  EXPECT_EQ(KeyFile::Create(fs, path, VideoFile(), kIndexKey).dos_error, DosErrorFromErrno(EACCES));
}

// The blank rule comes from the file's attribute byte, the letter rule from
// the declaration.
TEST_F(KeyFileTest, BlankRuleIsTheHeadersLetterRuleTheDeclarations) {
  const std::string path = PathOf(kIndexKey);
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), path, VideoFile(), kIndexKey).ok());
  Bytes b = keytest::ReadBytes(path);
  b[key_header::kAttributes] = kKeyDuplicates | kKeyNoCase | kKeyKeepBlank;
  keytest::WriteBytes(path, b);
  auto k = Reopen();
  const Bytes blank{0x80, 0, 0, 0x80, 0};
  EXPECT_TRUE(k->keeps_blank());
  EXPECT_TRUE(k->Insert(blank, 4).inserted);
  EXPECT_EQ(k->entries(), 1u);
  EXPECT_TRUE(k->Delete(blank, 4).deleted);
  EXPECT_EQ(k->entries(), 0u);
}

TEST_F(KeyFileTest, CodeKeyFoldsLettersAndKeepsEqualCodesByRecord) {
  const FileDeclaration& types = TypesFile();
  const std::string path = dir_.File("TYPES.K01");
  ASSERT_TRUE(KeyFile::Create(DefaultFileSystem(), path, types, typ::CODEK).ok());
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path, types, typ::CODEK, &k), 0);
  EXPECT_EQ(k->max_entries(), 83);
  struct Row {
    const char* owner_code;
    uint32_t record;
  } rows[] = {{"Bdr", 3}, {"ADR", 1}, {"Cco", 2}, {"D  ", 4}, {"Asf", 5}};
  for (const auto& row : rows) {
    Bytes rec(types.record_length, ' ');
    std::copy(row.owner_code, row.owner_code + 3, rec.begin());
    Bytes v;
    k->BuildValue(rec, &v);
    k->Insert(v, row.record);
  }
  std::vector<std::pair<Bytes, uint32_t>> walk = Walk(*k);
  ASSERT_EQ(walk.size(), 4u);  // the blank code is left out
  EXPECT_EQ(walk[0], std::make_pair(Bytes{'C', 'O'}, 2u));
  EXPECT_EQ(walk[1], std::make_pair(Bytes{'D', 'R'}, 1u));
  EXPECT_EQ(walk[2], std::make_pair(Bytes{'D', 'R'}, 3u));
  EXPECT_EQ(walk[3], std::make_pair(Bytes{'S', 'F'}, 5u));
}

// How a cursor follows a Delete, case by case, on 111 entries: leaves 1
// (1-55) and 2 (56-110) full, leaf 4 holding 111 alone. `shape` deletes
// entries first; then a cursor on `on` sees `deleted` go.
TEST_F(KeyFileTest, CursorsFollowADeleteByWhereTheyStoodInTheLeaf) {
  struct Case {
    const char* name;
    std::vector<uint32_t> shape;
    uint32_t on;
    uint32_t deleted;
    CursorAfterDelete outcome;
    uint32_t record_after;  // the record the cursor then stands on, 0 for none
    int index_after;
  };
  std::vector<uint32_t> leaf_2_but_110;
  for (uint32_t i = 56; i <= 109; ++i) leaf_2_but_110.push_back(i);
  const std::vector<Case> cases = {
      // clang-format off
      {"the entry itself at index 0: on the one that followed", {}, 56, 56,
       CursorAfterDelete::kOnFollowing, 57, 0},
      {"the entry itself further in: one index back, on the one before", {}, 60, 60,
       CursorAfterDelete::kBackOnPrevious, 59, 3},
      {"an entry before it in its leaf: one index back with it", {}, 60, 58,
       CursorAfterDelete::kBackOnSame, 60, 3},
      {"an entry after it in its leaf: unmoved", {}, 60, 62, CursorAfterDelete::kUnmoved, 60, 4},
      {"an entry in another leaf: unmoved", {}, 60, 10, CursorAfterDelete::kUnmoved, 60, 4},
      {"its leaf goes, no leaf after: the key's last entry", {}, 111, 111,
       CursorAfterDelete::kBackOnPrevious, 110, 54},
      {"its leaf goes, a leaf after: that leaf's first entry", leaf_2_but_110, 110, 110,
       CursorAfterDelete::kOnFollowing, 111, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keytest::TempDir dir;
    std::unique_ptr<KeyFile> k = keytest::IndexKeyOf(dir.File("VIDEO.K0" + std::to_string(kIndexKey)), 111);
    ASSERT_NE(k, nullptr);
    for (uint32_t r : c.shape) k->Delete(Val(r), r);
    KeyCursor cursor;
    ASSERT_EQ(k->Seek(Val(c.on), c.on, &cursor), SeekResult::kExact);
    const uint64_t before = k->change_count();
    k->Delete(Val(c.deleted), c.deleted);
    EXPECT_EQ(k->change_count(), before + 1);
    EXPECT_EQ(k->FollowDelete(&cursor), c.outcome);
    EXPECT_EQ(cursor.record, c.record_after);
    EXPECT_EQ(cursor.index, c.index_after);
    EXPECT_FALSE(k->Moved(cursor));
    // Followed once, the cursor is not moved again by the same Delete.
    EXPECT_EQ(k->FollowDelete(&cursor), CursorAfterDelete::kUnmoved);
    EXPECT_EQ(cursor.record, c.record_after);
  }
}

TEST_F(KeyFileTest, ACursorOnTheLastEntryOfAKeyFindsTheKeyEmptyAfterItsDelete) {
  auto k = Make();
  k->Insert(Val(5), 1);
  KeyCursor cursor;
  ASSERT_TRUE(k->First(&cursor));
  k->Delete(Val(5), 1);
  EXPECT_EQ(k->FollowDelete(&cursor), CursorAfterDelete::kKeyEmpty);
  EXPECT_EQ(cursor.leaf, 0u);
}

// A change moves only the cursors of the leaves whose entries it changed,
// and a cursor filled after a change is not moved by it.
TEST_F(KeyFileTest, MovedNamesTheCursorsOfTheLeavesAChangeTouched) {
  auto k = Make();
  for (uint32_t i = 1; i <= 111; ++i) k->Insert(Val(i), i);
  KeyCursor in_leaf_1, in_leaf_2;
  ASSERT_EQ(k->Seek(Val(10), 10, &in_leaf_1), SeekResult::kExact);
  ASSERT_EQ(k->Seek(Val(60), 60, &in_leaf_2), SeekResult::kExact);
  ASSERT_NE(in_leaf_1.leaf, in_leaf_2.leaf);
  k->Delete(Val(70), 70);
  EXPECT_FALSE(k->Moved(in_leaf_1));
  EXPECT_TRUE(k->Moved(in_leaf_2));
  // Not the last change: FollowDelete leaves a cursor alone after an Insert.
  k->Insert(Val(70), 70);
  EXPECT_EQ(k->FollowDelete(&in_leaf_2), CursorAfterDelete::kUnmoved);
  KeyCursor fresh;
  ASSERT_EQ(k->Seek(Val(60), 60, &fresh), SeekResult::kExact);
  EXPECT_FALSE(k->Moved(fresh));
}

}  // namespace
}  // namespace storage
