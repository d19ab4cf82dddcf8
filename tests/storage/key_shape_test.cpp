// The exact shape a key file takes after one insertion or deletion: a small
// tree is written byte by byte, one operation runs, and every node and the
// header must then hold exactly the bytes of the expected tree. BYDIRECTOR
// has room for 7 entries a node, so a leaf split moves 3 entries and small
// trees reach every case of the insertion and deletion steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/little_endian.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"

namespace storage {

namespace le = runtime::le;
namespace {

using keytest::Bytes;

constexpr int kKey = vid::BYDIRECTOR;
constexpr size_t kKeyLength = 60;
constexpr size_t kEntryLength = kKeyLength + 4;

// The key value of director "1nnnn": sorts by i.
Bytes V(int i) {
  Bytes v(kKeyLength, ' ');
  const std::string s = std::to_string(10000 + i);
  std::memcpy(v.data(), s.data(), s.size());
  return v;
}

std::string ValueText(std::span<const uint8_t> v) {
  std::string s(v.begin(), v.begin() + 5);
  for (size_t i = 5; i < v.size(); ++i) {
    if (v[i] != ' ') return "?" + s;
  }
  return std::to_string(std::stoi(s) - 10000);
}

struct E {
  uint32_t pointer;  // leaf: record number; internal node: child
  int value;
};

struct N {
  uint32_t n;
  uint32_t left, right, parent;
  std::vector<E> entries;
};

// A leaf whose record numbers are its values.
N Leaf(uint32_t n, uint32_t left, uint32_t right, uint32_t parent, std::vector<int> values) {
  N node{n, left, right, parent, {}};
  for (int v : values) node.entries.push_back({static_cast<uint32_t>(v), v});
  return node;
}
N Inner(uint32_t n, uint32_t left, uint32_t right, uint32_t parent, std::vector<E> entries) {
  return N{n, left, right, parent, std::move(entries)};
}
std::vector<int> Values(int from, int to, int step = 10) {
  std::vector<int> v;
  for (int i = from; i <= to; i += step) v.push_back(i);
  return v;
}

struct H {
  uint32_t root, entries, nodes, last_leaf, last_record, first_record;
  uint16_t depth;
};

// Nodes not listed are zero.
struct Tree {
  H h;
  std::map<uint32_t, N> nodes;

  Tree& Put(const N& node) {
    nodes[node.n] = node;
    return *this;
  }
  Tree& Zero(uint32_t n) {
    nodes.erase(n);
    return *this;
  }
};

Tree Make(H h, std::vector<N> nodes) {
  Tree t{h, {}};
  for (const N& n : nodes) t.Put(n);
  return t;
}

Bytes Image(const Tree& t) {
  Bytes b((t.h.nodes + 1) * kKeyNodeSize, 0);
  le::PutLong(b, key_header::kRoot, t.h.root);
  le::PutLong(b, key_header::kEntries, t.h.entries);
  le::PutLong(b, key_header::kNodes, t.h.nodes);
  le::PutLong(b, key_header::kLastLeaf, t.h.last_leaf);
  le::PutLong(b, key_header::kLastRecord, t.h.last_record);
  le::PutLong(b, key_header::kFirstRecord, t.h.first_record);
  b[key_header::kAttributes] = 0x30;
  b[key_header::kMaxEntries] = 7;
  b[key_header::kComponents] = 4;
  le::PutWord(b, key_header::kEntryLength, kEntryLength);
  le::PutWord(b, key_header::kDepth, t.h.depth);
  for (const auto& [n, node] : t.nodes) {
    std::span<uint8_t> s(b.data() + n * kKeyNodeSize, kKeyNodeSize);
    s[key_node::kCount] = static_cast<uint8_t>(node.entries.size());
    le::PutLong(s, key_node::kRight, node.right);
    le::PutLong(s, key_node::kLeft, node.left);
    le::PutLong(s, key_node::kParent, node.parent);
    for (size_t i = 0; i < node.entries.size(); ++i) {
      const size_t at = key_node::kEntries + i * kEntryLength;
      le::PutLong(s, at, node.entries[i].pointer);
      const Bytes v = V(node.entries[i].value);
      std::copy(v.begin(), v.end(), s.begin() + static_cast<long>(at + 4));
    }
  }
  return b;
}

std::string DescribeHeader(std::span<const uint8_t> b) {
  return "root " + std::to_string(le::Long(b, key_header::kRoot)) + ", entries " +
         std::to_string(le::Long(b, key_header::kEntries)) + ", nodes " +
         std::to_string(le::Long(b, key_header::kNodes)) + ", last leaf " +
         std::to_string(le::Long(b, key_header::kLastLeaf)) + ", last record " +
         std::to_string(le::Long(b, key_header::kLastRecord)) + ", first record " +
         std::to_string(le::Long(b, key_header::kFirstRecord)) + ", depth " +
         std::to_string(le::Word(b, key_header::kDepth));
}

std::string DescribeNode(std::span<const uint8_t> b) {
  if (std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; })) return "zero";
  std::string s = "left " + std::to_string(le::Long(b, key_node::kLeft)) + ", right " +
                  std::to_string(le::Long(b, key_node::kRight)) + ", parent " +
                  std::to_string(le::Long(b, key_node::kParent)) + ":";
  const int count = std::min<int>(b[key_node::kCount], 7);
  for (int i = 0; i < count; ++i) {
    const size_t at = key_node::kEntries + static_cast<size_t>(i) * kEntryLength;
    s += " " + std::to_string(le::Long(b, at)) + "/" + ValueText(b.subspan(at + 4, kKeyLength));
  }
  return s;
}

// One line per node (or the header) that differs.
std::vector<std::string> Differences(const Bytes& got, const Bytes& want) {
  std::vector<std::string> out;
  if (got.size() != want.size()) {
    out.push_back("the file has " + std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()));
  }
  const size_t nodes = std::min(got.size(), want.size()) / kKeyNodeSize;
  for (size_t n = 0; n < nodes; ++n) {
    std::span<const uint8_t> g(got.data() + n * kKeyNodeSize, kKeyNodeSize);
    std::span<const uint8_t> w(want.data() + n * kKeyNodeSize, kKeyNodeSize);
    if (std::equal(g.begin(), g.end(), w.begin())) continue;
    if (n == 0) {
      out.push_back("header: " + DescribeHeader(g) + "\n   expected " + DescribeHeader(w));
    } else {
      out.push_back("node " + std::to_string(n) + ": " + DescribeNode(g) + "\n   expected " + DescribeNode(w));
    }
  }
  return out;
}

struct ShapeCase {
  const char* name;
  Tree before;
  bool insert;  // else delete
  int value;    // the record number is the value
  Tree after;
};

class KeyShapeTest : public ::testing::Test {
 protected:
  void RunCases(const std::vector<ShapeCase>& cases) {
    const std::string path = dir_.File("VIDEO.K08");
    for (const ShapeCase& c : cases) {
      SCOPED_TRACE(c.name);
      keytest::WriteBytes(path, Image(c.before));
      // The fixture itself must be a sound tree.
      KeyCheckReport before = CheckKeyFile(DefaultFileSystem(), path, VideoFile(), kKey);
      for (const auto& p : before.problems) ADD_FAILURE() << "fixture: " << p;
      std::unique_ptr<KeyFile> k;
      ASSERT_EQ(KeyFile::Open(DefaultFileSystem(), path, VideoFile(), kKey, &k), 0);
      if (c.insert) {
        ASSERT_TRUE(k->Insert(V(c.value), static_cast<uint32_t>(c.value)).inserted);
      } else {
        ASSERT_TRUE(k->Delete(V(c.value), static_cast<uint32_t>(c.value)).deleted);
      }
      ASSERT_TRUE(k->Close().ok());
      for (const auto& d : Differences(keytest::ReadBytes(path), Image(c.after))) ADD_FAILURE() << d;
      KeyCheckReport after = CheckKeyFile(DefaultFileSystem(), path, VideoFile(), kKey);
      for (const auto& p : after.problems) ADD_FAILURE() << "after: " << p;
    }
  }

  keytest::TempDir dir_;
  keytest::ThrowOnHalt halts_;
};

// Four levels, one chain on the left: leaf 6 has room, leaf 7 beside it is
// full and under another branch.
Tree LeftRoomTree() {
  return Make({1, 9, 7, 7, 90, 10, 4},
              {Inner(1, 0, 0, 0, {{2, 20}, {3, 90}}), Inner(2, 0, 3, 1, {{4, 20}}), Inner(3, 2, 0, 1, {{5, 90}}),
               Inner(4, 0, 5, 2, {{6, 20}}), Inner(5, 4, 0, 3, {{7, 90}}), Leaf(6, 0, 7, 4, {10, 20}),
               Leaf(7, 6, 0, 5, Values(30, 90))});
}

TEST_F(KeyShapeTest, FullLeafPassesAnEntryToItsLeftNeighbourAndTheKeysAboveFollow) {
  std::vector<ShapeCase> cases;
  {
    // 25 belongs at position 0 of the full leaf: it goes to the end of the
    // left neighbour itself; the neighbour's entry is rewritten in its
    // parent, in that one's parent (the entry was last), and in the root
    // (the entry was last again), where it is first and the rewriting stops.
    Tree after = LeftRoomTree();
    after.h.entries = 10;
    after.Put(Leaf(6, 0, 7, 4, {10, 20, 25}))
        .Put(Inner(4, 0, 5, 2, {{6, 25}}))
        .Put(Inner(2, 0, 3, 1, {{4, 25}}))
        .Put(Inner(1, 0, 0, 0, {{2, 25}, {3, 90}}));
    cases.push_back({"new entry at position 0", LeftRoomTree(), true, 25, after});
  }
  {
    // 35 belongs at position 1: the full leaf's first entry moves left.
    Tree after = LeftRoomTree();
    after.h.entries = 10;
    after.Put(Leaf(6, 0, 7, 4, {10, 20, 30}))
        .Put(Leaf(7, 6, 0, 5, {35, 40, 50, 60, 70, 80, 90}))
        .Put(Inner(4, 0, 5, 2, {{6, 30}}))
        .Put(Inner(2, 0, 3, 1, {{4, 30}}))
        .Put(Inner(1, 0, 0, 0, {{2, 30}, {3, 90}}));
    cases.push_back({"new entry at position 1", LeftRoomTree(), true, 35, after});
  }
  RunCases(cases);
}

// A full leaf without a left neighbour, beside a one-entry last leaf.
Tree FullFirstLeafTree() {
  return Make({1, 8, 3, 3, 200, 10, 2},
              {Inner(1, 0, 0, 0, {{2, 70}, {3, 200}}), Leaf(2, 0, 3, 1, Values(10, 70)), Leaf(3, 2, 0, 1, {200})});
}

TEST_F(KeyShapeTest, LeafSplitGivesTheNewLeftLeafThreeEntriesAndTheNewOneByPosition) {
  auto after = [](std::vector<int> new_leaf, std::vector<int> old_leaf, int first) {
    Tree t = FullFirstLeafTree();
    t.h.entries = 9;
    t.h.nodes = 4;
    t.h.first_record = static_cast<uint32_t>(first);
    t.Put(Leaf(4, 0, 2, 1, new_leaf))
        .Put(Leaf(2, 4, 3, 1, old_leaf))
        .Put(Inner(1, 0, 0, 0, {{4, new_leaf.back()}, {2, 70}, {3, 200}}));
    return t;
  };
  RunCases({
      {"position 0: new first record", FullFirstLeafTree(), true, 5, after({5, 10, 20, 30}, {40, 50, 60, 70}, 5)},
      {"position 3, the new leaf's count: into the new leaf", FullFirstLeafTree(), true, 35,
       after({10, 20, 30, 35}, {40, 50, 60, 70}, 10)},
      {"position 4: into the old leaf", FullFirstLeafTree(), true, 45, after({10, 20, 30}, {40, 45, 50, 60, 70}, 10)},
  });
}

// Three levels: node 2 is full (leaves 4 to 10) and has no left neighbour;
// leaves 4 to 7 are full.
Tree FullInnerTree() {
  return Make({1, 32, 11, 11, 810, 110, 3},
              {Inner(1, 0, 0, 0, {{2, 710}, {3, 810}}),
               Inner(2, 0, 3, 1, {{4, 170}, {5, 270}, {6, 370}, {7, 470}, {8, 510}, {9, 610}, {10, 710}}),
               Inner(3, 2, 0, 1, {{11, 810}}), Leaf(4, 0, 5, 2, Values(110, 170)), Leaf(5, 4, 6, 2, Values(210, 270)),
               Leaf(6, 5, 7, 2, Values(310, 370)), Leaf(7, 6, 8, 2, Values(410, 470)), Leaf(8, 7, 9, 2, {510}),
               Leaf(9, 8, 10, 2, {610}), Leaf(10, 9, 11, 2, {710}), Leaf(11, 10, 0, 3, {810})});
}

TEST_F(KeyShapeTest, InternalSplitGivesTheNewLeftNodeOnlyTheFirstEntry) {
  std::vector<ShapeCase> cases;
  {
    // Leaf 4 (position 0 in node 2) splits; the new leaf's entry belongs at
    // position 0 of the full node 2, which splits: new node 13 takes the
    // first entry and the new one.
    Tree t = FullInnerTree();
    t.h.entries = 33;
    t.h.nodes = 13;
    t.Put(Leaf(12, 0, 4, 13, {110, 115, 120, 130}))
        .Put(Leaf(4, 12, 5, 13, {140, 150, 160, 170}))
        .Put(Inner(13, 0, 2, 1, {{12, 130}, {4, 170}}))
        .Put(Inner(2, 13, 3, 1, {{5, 270}, {6, 370}, {7, 470}, {8, 510}, {9, 610}, {10, 710}}))
        .Put(Inner(1, 0, 0, 0, {{13, 170}, {2, 710}, {3, 810}}));
    cases.push_back({"parent position 0", FullInnerTree(), true, 115, t});
  }
  {
    // Leaf 5 (position 1) splits: position 1 equals the new node's count,
    // so the new entry goes into the new node, after the entry it took.
    Tree t = FullInnerTree();
    t.h.entries = 33;
    t.h.nodes = 13;
    t.Put(Leaf(4, 0, 12, 13, Values(110, 170)))
        .Put(Leaf(12, 4, 5, 13, {210, 215, 220, 230}))
        .Put(Leaf(5, 12, 6, 2, {240, 250, 260, 270}))
        .Put(Inner(13, 0, 2, 1, {{4, 170}, {12, 230}}))
        .Put(Inner(2, 13, 3, 1, {{5, 270}, {6, 370}, {7, 470}, {8, 510}, {9, 610}, {10, 710}}))
        .Put(Inner(1, 0, 0, 0, {{13, 230}, {2, 710}, {3, 810}}));
    cases.push_back({"parent position 1, the new node's count", FullInnerTree(), true, 215, t});
  }
  {
    // Leaf 7 (position 3) splits: the new entry stays in the old node.
    Tree t = FullInnerTree();
    t.h.entries = 33;
    t.h.nodes = 13;
    t.Put(Leaf(4, 0, 5, 13, Values(110, 170)))
        .Put(Leaf(6, 5, 12, 2, Values(310, 370)))
        .Put(Leaf(12, 6, 7, 2, {410, 415, 420, 430}))
        .Put(Leaf(7, 12, 8, 2, {440, 450, 460, 470}))
        .Put(Inner(13, 0, 2, 1, {{4, 170}}))
        .Put(Inner(2, 13, 3, 1, {{5, 270}, {6, 370}, {12, 430}, {7, 470}, {8, 510}, {9, 610}, {10, 710}}))
        .Put(Inner(1, 0, 0, 0, {{13, 170}, {2, 710}, {3, 810}}));
    cases.push_back({"parent position 3", FullInnerTree(), true, 415, t});
  }
  RunCases(cases);
}

// A full root over seven leaves, the first of them full.
Tree FullRootTree() {
  return Make({1, 13, 8, 8, 710, 110, 2},
              {Inner(1, 0, 0, 0, {{2, 170}, {3, 210}, {4, 310}, {5, 410}, {6, 510}, {7, 610}, {8, 710}}),
               Leaf(2, 0, 3, 1, Values(110, 170)), Leaf(3, 2, 4, 1, {210}), Leaf(4, 3, 5, 1, {310}),
               Leaf(5, 4, 6, 1, {410}), Leaf(6, 5, 7, 1, {510}), Leaf(7, 6, 8, 1, {610}), Leaf(8, 7, 0, 1, {710})});
}

TEST_F(KeyShapeTest, FullInternalRootSplitsUnderANewRootWithTwoEntries) {
  Tree t = FullRootTree();
  t.h = {11, 14, 11, 8, 710, 110, 3};
  t.Put(Leaf(9, 0, 2, 10, {110, 115, 120, 130}))
      .Put(Leaf(2, 9, 3, 10, {140, 150, 160, 170}))
      .Put(Inner(10, 0, 1, 11, {{9, 130}, {2, 170}}))
      .Put(Inner(1, 10, 0, 11, {{3, 210}, {4, 310}, {5, 410}, {6, 510}, {7, 610}, {8, 710}}))
      .Put(Inner(11, 0, 0, 0, {{10, 170}, {1, 710}}));
  RunCases({{"split up to the root", FullRootTree(), true, 115, t}});
}

// Node 3 is full and its left neighbour node 2 has room; leaves 4, 5, 6 full.
Tree InnerLeftRoomTree() {
  return Make({1, 26, 11, 11, 810, 110, 3},
              {Inner(1, 0, 0, 0, {{2, 170}, {3, 810}}), Inner(2, 0, 3, 1, {{4, 170}}),
               Inner(3, 2, 0, 1, {{5, 270}, {6, 370}, {7, 410}, {8, 510}, {9, 610}, {10, 710}, {11, 810}}),
               Leaf(4, 0, 5, 2, Values(110, 170)), Leaf(5, 4, 6, 3, Values(210, 270)),
               Leaf(6, 5, 7, 3, Values(310, 370)), Leaf(7, 6, 8, 3, {410}), Leaf(8, 7, 9, 3, {510}),
               Leaf(9, 8, 10, 3, {610}), Leaf(10, 9, 11, 3, {710}), Leaf(11, 10, 0, 3, {810})});
}

TEST_F(KeyShapeTest, FullInternalNodePassesAnEntryToItsLeftNeighbour) {
  std::vector<ShapeCase> cases;
  {
    // Leaf 5 splits; the new leaf's entry belongs at position 0 of node 3,
    // so it goes to the end of node 2 itself, and leaf 12 names node 2.
    Tree t = InnerLeftRoomTree();
    t.h.entries = 27;
    t.h.nodes = 12;
    t.Put(Leaf(4, 0, 12, 2, Values(110, 170)))
        .Put(Leaf(12, 4, 5, 2, {210, 215, 220, 230}))
        .Put(Leaf(5, 12, 6, 3, {240, 250, 260, 270}))
        .Put(Inner(2, 0, 3, 1, {{4, 170}, {12, 230}}))
        .Put(Inner(1, 0, 0, 0, {{2, 230}, {3, 810}}));
    cases.push_back({"new entry at position 0", InnerLeftRoomTree(), true, 215, t});
  }
  {
    // Leaf 6 splits; the new entry belongs at position 1 of node 3: node 3's
    // first entry (leaf 5) moves to node 2.
    Tree t = InnerLeftRoomTree();
    t.h.entries = 27;
    t.h.nodes = 12;
    t.Put(Leaf(5, 4, 12, 2, Values(210, 270)))
        .Put(Leaf(12, 5, 6, 3, {310, 315, 320, 330}))
        .Put(Leaf(6, 12, 7, 3, {340, 350, 360, 370}))
        .Put(Inner(2, 0, 3, 1, {{4, 170}, {5, 270}}))
        .Put(Inner(3, 2, 0, 1, {{12, 330}, {6, 370}, {7, 410}, {8, 510}, {9, 610}, {10, 710}, {11, 810}}))
        .Put(Inner(1, 0, 0, 0, {{2, 270}, {3, 810}}));
    cases.push_back({"new entry at position 1", InnerLeftRoomTree(), true, 315, t});
  }
  RunCases(cases);
}

// Three levels; the last leaf 11 and its parent node 3 are full.
Tree FullLastParentTree() {
  return Make({1, 14, 11, 11, 770, 110, 3},
              {Inner(1, 0, 0, 0, {{2, 110}, {3, 770}}), Inner(2, 0, 3, 1, {{4, 110}}),
               Inner(3, 2, 0, 1, {{5, 210}, {6, 310}, {7, 410}, {8, 510}, {9, 610}, {10, 660}, {11, 770}}),
               Leaf(4, 0, 5, 2, {110}), Leaf(5, 4, 6, 3, {210}), Leaf(6, 5, 7, 3, {310}), Leaf(7, 6, 8, 3, {410}),
               Leaf(8, 7, 9, 3, {510}), Leaf(9, 8, 10, 3, {610}), Leaf(10, 9, 11, 3, {660}),
               Leaf(11, 10, 0, 3, Values(710, 770))});
}

// Two levels; the root and the last leaf 8 are full.
Tree FullRootLastLeafTree() {
  return Make({1, 13, 8, 8, 770, 110, 2},
              {Inner(1, 0, 0, 0, {{2, 110}, {3, 210}, {4, 310}, {5, 410}, {6, 510}, {7, 610}, {8, 770}}),
               Leaf(2, 0, 3, 1, {110}), Leaf(3, 2, 4, 1, {210}), Leaf(4, 3, 5, 1, {310}), Leaf(5, 4, 6, 1, {410}),
               Leaf(6, 5, 7, 1, {510}), Leaf(7, 6, 8, 1, {610}), Leaf(8, 7, 0, 1, Values(710, 770))});
}

// Four levels in two chains (used by the deletions too).
Tree TwoChainTree() {
  return Make({1, 6, 8, 8, 90, 10, 4},
              {Inner(1, 0, 0, 0, {{2, 40}, {3, 90}}), Inner(2, 0, 3, 1, {{4, 40}}), Inner(3, 2, 0, 1, {{5, 90}}),
               Inner(4, 0, 5, 2, {{6, 30}, {7, 40}}), Inner(5, 4, 0, 3, {{8, 90}}), Leaf(6, 0, 7, 4, {10, 20, 30}),
               Leaf(7, 6, 8, 4, {40}), Leaf(8, 7, 0, 5, {80, 90})});
}

TEST_F(KeyShapeTest, AppendPathAddsRightEdgeNodesAndCarriesTheNewGreatestValueUp) {
  std::vector<ShapeCase> cases;
  {
    // The last leaf has room: every ancestor's last entry takes 95.
    Tree t = TwoChainTree();
    t.h.entries = 7;
    t.h.last_record = 95;
    t.Put(Leaf(8, 7, 0, 5, {80, 90, 95}))
        .Put(Inner(5, 4, 0, 3, {{8, 95}}))
        .Put(Inner(3, 2, 0, 1, {{5, 95}}))
        .Put(Inner(1, 0, 0, 0, {{2, 40}, {3, 95}}));
    cases.push_back({"last leaf with room", TwoChainTree(), true, 95, t});
  }
  {
    // Full last leaf under a full parent: a new leaf 12, a new node 13 right
    // of the parent holding it, and an entry for 13 at the end of the root.
    Tree t = FullLastParentTree();
    t.h = {1, 15, 13, 12, 800, 110, 3};
    t.Put(Leaf(11, 10, 12, 3, Values(710, 770)))
        .Put(Leaf(12, 11, 0, 13, {800}))
        .Put(Inner(3, 2, 13, 1, {{5, 210}, {6, 310}, {7, 410}, {8, 510}, {9, 610}, {10, 660}, {11, 770}}))
        .Put(Inner(13, 3, 0, 1, {{12, 800}}))
        .Put(Inner(1, 0, 0, 0, {{2, 110}, {3, 770}, {13, 800}}));
    cases.push_back({"full parent", FullLastParentTree(), true, 800, t});
  }
  {
    // Full last leaf under a full root: new leaf 9, node 10 beside the root,
    // and new root 11 over the two.
    Tree t = FullRootLastLeafTree();
    t.h = {11, 14, 11, 9, 800, 110, 3};
    t.Put(Leaf(8, 7, 9, 1, Values(710, 770)))
        .Put(Leaf(9, 8, 0, 10, {800}))
        .Put(Inner(1, 0, 10, 11, {{2, 110}, {3, 210}, {4, 310}, {5, 410}, {6, 510}, {7, 610}, {8, 770}}))
        .Put(Inner(10, 1, 0, 11, {{9, 800}}))
        .Put(Inner(11, 0, 0, 0, {{1, 770}, {10, 800}}));
    cases.push_back({"full root", FullRootLastLeafTree(), true, 800, t});
  }
  RunCases(cases);
}

TEST_F(KeyShapeTest, DeleteRewritesKeysUpwardsWhileTheRewrittenEntryIsLast) {
  std::vector<ShapeCase> cases;
  {
    // The last entry of the key: the rewriting reaches the root.
    Tree t = TwoChainTree();
    t.h.entries = 5;
    t.h.last_record = 80;
    t.Put(Leaf(8, 7, 0, 5, {80}))
        .Put(Inner(5, 4, 0, 3, {{8, 80}}))
        .Put(Inner(3, 2, 0, 1, {{5, 80}}))
        .Put(Inner(1, 0, 0, 0, {{2, 40}, {3, 80}}));
    cases.push_back({"last entry of the key", TwoChainTree(), false, 90, t});
  }
  {
    // Leaf 6's last entry: its entry in node 4 is not node 4's last.
    Tree t = TwoChainTree();
    t.h.entries = 5;
    t.Put(Leaf(6, 0, 7, 4, {10, 20})).Put(Inner(4, 0, 5, 2, {{6, 20}, {7, 40}}));
    cases.push_back({"stops below a non-last entry", TwoChainTree(), false, 30, t});
  }
  {
    // Leaf 7 empties: it goes, node 4 loses its last entry, and node 4's
    // new greatest value climbs to the root.
    Tree t = TwoChainTree();
    t.h.entries = 5;
    t.Zero(7)
        .Put(Leaf(6, 0, 8, 4, {10, 20, 30}))
        .Put(Leaf(8, 6, 0, 5, {80, 90}))
        .Put(Inner(4, 0, 5, 2, {{6, 30}}))
        .Put(Inner(2, 0, 3, 1, {{4, 30}}))
        .Put(Inner(1, 0, 0, 0, {{2, 30}, {3, 90}}));
    cases.push_back({"emptied leaf was its parent's last", TwoChainTree(), false, 40, t});
  }
  {
    Tree t = TwoChainTree();
    t.h.entries = 5;
    t.h.first_record = 20;
    t.Put(Leaf(6, 0, 7, 4, {20, 30}));
    cases.push_back({"first entry of the key", TwoChainTree(), false, 10, t});
  }
  RunCases(cases);
}

TEST_F(KeyShapeTest, RootDropRepeatsWhileTheNewRootHasOneEntry) {
  // The right chain 3, 5, 8 holds only record 90.
  auto before = [](bool two_leaves) {
    Tree t = TwoChainTree();
    t.Put(Leaf(8, two_leaves ? 7 : 6, 0, 5, {90}));
    if (two_leaves) {
      t.h.entries = 5;
    } else {
      t.h.entries = 4;
      t.Zero(7)
          .Put(Leaf(6, 0, 8, 4, {10, 20, 30}))
          .Put(Inner(4, 0, 5, 2, {{6, 30}}))
          .Put(Inner(2, 0, 3, 1, {{4, 30}}))
          .Put(Inner(1, 0, 0, 0, {{2, 30}, {3, 90}}));
    }
    return t;
  };
  std::vector<ShapeCase> cases;
  {
    // Nodes 8, 5, 3 empty; the root keeps node 2, which has one entry, so
    // node 4 becomes the root; it has two entries and stays. The old root 1
    // is left as it was; nodes 2 and 4 lose their parent and links.
    Tree t = before(true);
    t.h = {4, 4, 8, 7, 40, 10, 2};
    t.Zero(8)
        .Zero(5)
        .Zero(3)
        .Put(Leaf(7, 6, 0, 4, {40}))
        .Put(Inner(4, 0, 0, 0, {{6, 30}, {7, 40}}))
        .Put(Inner(2, 0, 0, 0, {{4, 40}}));
    cases.push_back({"down to an internal root", before(true), false, 90, t});
  }
  {
    // Node 4 has one entry too: leaf 6 becomes the root, depth 1.
    Tree t = before(false);
    t.h = {6, 3, 8, 6, 30, 10, 1};
    t.Zero(8)
        .Zero(5)
        .Zero(3)
        .Put(Leaf(6, 0, 0, 0, {10, 20, 30}))
        .Put(Inner(4, 0, 0, 0, {{6, 30}}))
        .Put(Inner(2, 0, 0, 0, {{4, 30}}));
    cases.push_back({"down to a leaf", before(false), false, 90, t});
  }
  RunCases(cases);
}

}  // namespace
}  // namespace storage
