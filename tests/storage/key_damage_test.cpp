// Damaged key files: a good file is built, chosen bytes are overwritten, and
// the operation that meets the damage must stop with error 38 (or the open
// must report it) instead of crashing, looping or reading past a node.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/error_codes.h"
#include "runtime/little_endian.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"

namespace storage {

namespace le = runtime::le;
namespace {

using keytest::Bytes;
using keytest::ExpectHalt;

Bytes Val(uint32_t i) { return keytest::IndexValue(i); }

struct Patch {
  size_t offset;
  Bytes bytes;
};

Bytes Long(uint32_t v) {
  Bytes b(4);
  le::PutLong(b, 0, v);
  return b;
}
Bytes Word(uint16_t v) {
  Bytes b(2);
  le::PutWord(b, 0, v);
  return b;
}

size_t NodeAt(uint32_t n, size_t field) { return n * kKeyNodeSize + field; }
// Offset of the pointer of entry i in a BYINDEX node (entry length 9).
size_t EntryPointer(uint32_t n, int i) { return NodeAt(n, key_node::kEntries) + static_cast<size_t>(i) * 9; }

enum class Action {
  kOpen,
  kFirst,
  kWalk,
  kNth,
  kAppend,
  kDeleteLastOfNode1,
  kInsertMiddle,
  kSeekLast,
  kPrevFromNode2,
  kSeekPastEnd
};

struct DamageCase {
  const char* name;
  std::vector<Patch> patches;
  size_t truncate_to;  // 0: keep the length
  Action action;
  const char* place;  // the halt's place, or "" for the key file's path
  const char* check;  // a text the structural check reports
};

// The good file: BYINDEX with values 1..111 appended in order. Leaves 1
// and 2 hold 55 entries each, leaf 4 one; node 3 is the root over 1, 2, 4.
class KeyDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("VIDEO.K01");
    std::unique_ptr<KeyFile> k = keytest::IndexKeyOf(path_, 111);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->root(), 3u);
    ASSERT_EQ(k->node_count(), 4u);
    k.reset();
    good_ = keytest::ReadBytes(path_);
    ASSERT_TRUE(CheckKeyFile(DefaultFileSystem(), path_, VideoFile(), 1).ok());
  }

  void Damage(const DamageCase& c) {
    Bytes b = good_;
    for (const auto& p : c.patches) std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + static_cast<long>(p.offset));
    if (c.truncate_to != 0) b.resize(c.truncate_to);
    keytest::WriteBytes(path_, b);
  }

  void OpenAndDo(Action action) {
    std::unique_ptr<KeyFile> k;
    const int rc = KeyFile::Open(DefaultFileSystem(), path_, VideoFile(), 1, &k);
    ASSERT_EQ(rc, 0);
    KeyCursor c;
    switch (action) {
      case Action::kOpen: break;
      case Action::kFirst: k->First(&c); break;
      case Action::kWalk:
        for (bool ok = k->First(&c); ok; ok = k->Next(&c)) {}
        break;
      case Action::kNth: k->NthEntry(1000000, &c); break;
      case Action::kAppend: k->Insert(Val(5000), 5000); break;
      case Action::kDeleteLastOfNode1: k->Delete(Val(55), 55); break;
      case Action::kInsertMiddle: k->Insert(Val(60), 6000); break;
      case Action::kSeekLast: k->SeekFirstAtOrAbove(Val(111), &c); break;
      case Action::kPrevFromNode2:
        c.leaf = 2;
        c.index = 0;
        k->Prev(&c);
        break;
      case Action::kSeekPastEnd: k->SeekFirstAtOrAbove(Val(5000), &c); break;
    }
  }

  keytest::TempDir dir_;
  keytest::ThrowOnHalt halts_;
  std::string path_;
  Bytes good_;
};

TEST_F(KeyDamageTest, DamageStopsWithError38NeverALoopOrACrash) {
  // clang-format off
  const DamageCase cases[] = {
      {"root 0", {{key_header::kRoot, Long(0)}}, 0, Action::kOpen, "ERROR IN GETNODE", "root node 0"},
      {"root past the node count", {{key_header::kRoot, Long(9)}}, 0, Action::kOpen, "ERROR IN GETNODE",
       "root node 9"},
      {"depth 0", {{key_header::kDepth, Word(0)}}, 0, Action::kOpen, "", "depth 0"},
      {"depth above the node count", {{key_header::kDepth, Word(900)}}, 0, Action::kOpen, "", "depth 900"},
      {"root cut off", {}, 3 * kKeyNodeSize + 100, Action::kOpen, "", "nodes but the file holds"},
      {"child past the node count", {{EntryPointer(3, 0), Long(77)}}, 0, Action::kFirst, "ERROR IN GETNODE",
       "points to node 77"},
      {"child 0", {{EntryPointer(3, 0), Long(0)}}, 0, Action::kFirst, "ERROR IN GETNODE", "points to node 0"},
      {"count beyond the room", {{NodeAt(1, key_node::kCount), {200}}}, 0, Action::kFirst, "",
       "holds 200 entries"},
      {"count beyond the room in the root", {{NodeAt(3, key_node::kCount), {56}}}, 0, Action::kOpen, "",
       "holds 56 entries"},
      {"leaf links loop to itself", {{NodeAt(2, key_node::kRight), Long(2)}}, 0, Action::kNth, "",
       "links right to 2"},
      {"leaf links loop back", {{NodeAt(4, key_node::kRight), Long(1)}}, 0, Action::kWalk, "",
       "links right to 1"},
      {"root links to itself", {{NodeAt(3, key_node::kRight), Long(3)}}, 0, Action::kAppend, "",
       "links right to 3"},
      {"parent that does not point back", {{NodeAt(1, key_node::kParent), Long(2)}}, 0,
       Action::kDeleteLastOfNode1, "", "names parent 2"},
      {"split below a parent that does not point back", {{NodeAt(2, key_node::kParent), Long(4)}}, 0,
       Action::kInsertMiddle, "", "names parent 4"},
      {"node count beyond the file", {{key_header::kNodes, Long(10)}, {EntryPointer(3, 2), Long(9)}}, 0,
       Action::kSeekLast, "", "nodes but the file holds"},
      // A walk bounded by the node count alone would take minutes here, and
      // a split would write its new node a terabyte into the file.
      {"node count far beyond the file, a root linked to itself",
       {{key_header::kNodes, Long(0xFFFFFFF0)}, {NodeAt(3, key_node::kRight), Long(3)}}, 0,
       Action::kSeekPastEnd, "", "nodes but the file holds"},
      {"node count far beyond the file, then a split", {{key_header::kNodes, Long(0x7FFFFFF0)}}, 0,
       Action::kInsertMiddle, "", "nodes but the file holds"},
      {"last leaf not the last", {{key_header::kLastLeaf, Long(1)}}, 0, Action::kAppend, "",
       "last leaf is 1"},
      {"last leaf names the root", {{key_header::kLastLeaf, Long(3)}}, 0, Action::kAppend, "",
       "last leaf is 3"},
      {"a zeroed leaf still linked", {{NodeAt(2, key_node::kCount), {0}}}, 0, Action::kWalk, "",
       "leaf 2 is empty"},
      {"leaves out of order", {{EntryPointer(2, 0) + 4, Val(3)}}, 0, Action::kWalk, "", "out of order"},
      // Read as signed, these counts are negative; a list that trusted one
      // went round for ever.
      {"entry count -1", {{key_header::kEntries, Long(0xFFFFFFFF)}}, 0, Action::kOpen, "",
       "entries, the leaves hold"},
      {"entry count -16", {{key_header::kEntries, Long(0xFFFFFFF0)}}, 0, Action::kOpen, "",
       "entries, the leaves hold"},
      {"entry count with its top bit flipped", {{key_header::kEntries, Long(0x8000002D)}}, 0,
       Action::kOpen, "", "entries, the leaves hold"},
      {"entry count beyond what the nodes hold", {{key_header::kEntries, Long(4 * 55 + 1)}}, 0,
       Action::kOpen, "", "entries, the leaves hold"},
      {"a zeroed leaf on the left", {{NodeAt(1, key_node::kCount), {0}}}, 0, Action::kPrevFromNode2, "",
       "leaf 1 is empty"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Damage(c);
    const size_t size = keytest::ReadBytes(path_).size();
    runtime::HaltInfo h = ExpectHalt([&] { OpenAndDo(c.action); });
    EXPECT_EQ(h.error_code, runtime::kInvalidKeyFile);
    EXPECT_EQ(keytest::ReadBytes(path_).size(), size) << "a damaged file grew";
    if (*c.place != 0) {
      EXPECT_EQ(h.place, c.place);
    } else {
      EXPECT_EQ(h.place.rfind(path_, 0), 0u) << h.place;
    }
    KeyCheckReport report = CheckKeyFile(DefaultFileSystem(), path_, VideoFile(), 1);
    ASSERT_FALSE(report.ok());
    bool found = false;
    for (const auto& p : report.problems) found = found || p.find(c.check) != std::string::npos;
    EXPECT_TRUE(found) << "the check reports: " << (report.problems.empty() ? "" : report.problems[0]);
  }
}

// What the damage does not reach stays readable.
TEST_F(KeyDamageTest, EntriesBeforeADamagedLeafStillRead) {
  Damage({"", {{NodeAt(2, key_node::kCount), {200}}}, 0, Action::kOpen, "", ""});
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path_, VideoFile(), 1, &k), 0);
  KeyCursor c;
  ASSERT_TRUE(k->NthEntry(55, &c));
  EXPECT_EQ(c.record, 55u);
  EXPECT_EQ(k->SeekFirstAtOrAbove(Val(30), &c), SeekResult::kExact);
  EXPECT_EQ(c.record, 30u);
  runtime::HaltInfo h = ExpectHalt([&] { k->NthEntry(56, &c); });
  EXPECT_EQ(h.error_code, runtime::kInvalidKeyFile);
}

TEST_F(KeyDamageTest, AMissingEntryStopsTheDeleteWithError46) {
  Damage({"", {{EntryPointer(1, 10), Long(999)}}, 0, Action::kOpen, "", ""});  // record 11 -> 999
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path_, VideoFile(), 1, &k), 0);
  runtime::HaltInfo h = ExpectHalt([&] { k->Delete(Val(11), 11); });
  EXPECT_EQ(h.error_code, runtime::kKeyFileMustBeRebuilt);
  EXPECT_EQ(h.place, "UNABLE TO DELETE KEY");
  // The file is unchanged by the failed delete.
  EXPECT_EQ(keytest::ReadBytes(path_)[4], good_[4]);
}

// A root left with one child is not a tree this program writes: the delete
// that would empty it stops with error 46.
TEST_F(KeyDamageTest, DeleteThatWouldEmptyAnInternalRootStopsWithError46) {
  // Root 3 keeps only its entry for leaf 4 (value 111).
  Bytes root(kKeyNodeSize - key_node::kEntries, 0);
  le::PutLong(root, 0, 4);
  const Bytes v = Val(111);
  std::copy(v.begin(), v.end(), root.begin() + 4);
  Damage({"", {{NodeAt(3, key_node::kCount), {1}}, {NodeAt(3, key_node::kEntries), root}}, 0, Action::kOpen, "", ""});
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path_, VideoFile(), 1, &k), 0);
  runtime::HaltInfo h = ExpectHalt([&] { k->Delete(Val(111), 111); });
  EXPECT_EQ(h.error_code, runtime::kKeyFileMustBeRebuilt);
  EXPECT_EQ(h.place, path_);
}

}  // namespace
}  // namespace storage
