#include "storage/check/key_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/little_endian.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {

namespace le = runtime::le;
namespace {

std::string Hex(std::span<const uint8_t> b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

class Checker {
 public:
  Checker(const FileDeclaration& file, const KeyDeclaration& key, size_t max_problems, KeyCheckReport* report)
      : file_(file),
        key_(key),
        max_problems_(max_problems),
        report_(report),
        key_length_(key.key_length),
        entry_length_(key.key_length + 4),
        max_entries_(MaxKeyEntries(key.key_length)) {}

  void Problem(const std::string& text) {
    if (report_->problems.size() < max_problems_) {
      report_->problems.push_back(text);
    } else if (report_->problems.size() == max_problems_) {
      report_->problems.push_back("... more problems not listed");
    }
  }

  void CheckTree(const std::vector<uint8_t>& image, const KeyEntryList* expected, KeyEntries* leaf_entries) {
    image_ = &image;
    Header h;
    if (!ReadHeader(&h)) return;
    KeyEntries own_entries(key_length_);
    if (leaf_entries == nullptr) leaf_entries = &own_entries;
    const uint32_t last_leaf_found = WalkLevels(h, leaf_entries);
    const KeyEntries& found = *leaf_entries;
    report_->entries = static_cast<uint32_t>(found.size());
    report_->entries_in_leaves = found.size();
    CheckLeafEntries(h, found, last_leaf_found);
    if (expected != nullptr) CompareWith(found, *expected);
  }

 private:
  // What the header says about the tree.
  struct Header {
    uint32_t root = 0, entries = 0, last_leaf = 0, last_record = 0, first_record = 0;
    int depth = 0;
  };

  // The header's own faults; false when the tree cannot be read from it.
  bool ReadHeader(Header* out) {
    const std::vector<uint8_t>& image = *image_;
    if (image.size() < kKeyNodeSize) {
      Problem("the header is cut short: " + std::to_string(image.size()) + " bytes");
      return false;
    }
    std::span<const uint8_t> h(image.data(), kKeyNodeSize);
    Header& hd = *out;
    hd.root = le::Long(h, key_header::kRoot);
    hd.entries = le::Long(h, key_header::kEntries);
    nodes_ = le::Long(h, key_header::kNodes);
    hd.last_leaf = le::Long(h, key_header::kLastLeaf);
    hd.last_record = le::Long(h, key_header::kLastRecord);
    hd.first_record = le::Long(h, key_header::kFirstRecord);
    const int entry_length = le::Word(h, key_header::kEntryLength);
    hd.depth = le::Word(h, key_header::kDepth);
    attributes_ = h[key_header::kAttributes];
    report_->depth = hd.depth;

    if (entry_length != entry_length_) {
      Problem("entry length " + std::to_string(entry_length) + ", declared key needs " + std::to_string(entry_length_));
      return false;  // nothing below can be read with the wrong entry length
    }
    CheckDeclaredBytes(h);
    if (nodes_ == 0) {
      Problem("the header counts no nodes");
      return false;
    }
    const uint64_t need = (static_cast<uint64_t>(nodes_) + 1) * kKeyNodeSize;
    if (image.size() < need) {
      Problem("the header counts " + std::to_string(nodes_) + " nodes but the file holds " +
              std::to_string(image.size() / kKeyNodeSize - 1));
    } else if (image.size() > need) {
      Problem("the file holds " + std::to_string(image.size() - need) + " byte(s) past the " + std::to_string(nodes_) +
              " nodes the header counts");
    }
    if (hd.root == 0 || hd.root > nodes_) {
      Problem("root node " + std::to_string(hd.root) + " outside 1.." + std::to_string(nodes_));
      return false;
    }
    if (hd.last_leaf == 0 || hd.last_leaf > nodes_) {
      Problem("last leaf " + std::to_string(hd.last_leaf) + " outside 1.." + std::to_string(nodes_));
    }
    if (hd.depth < 1 || static_cast<uint32_t>(hd.depth) > nodes_) {
      Problem("depth " + std::to_string(hd.depth) + " with " + std::to_string(nodes_) + " nodes");
      return false;
    }
    return true;
  }

  // The header bytes that the declaration fixes, and the reserved ones.
  void CheckDeclaredBytes(std::span<const uint8_t> h) {
    if (h[key_header::kMaxEntries] != max_entries_) {
      Problem("maximum entries " + std::to_string(h[key_header::kMaxEntries]) + ", should be " +
              std::to_string(max_entries_));
    }
    if (h[key_header::kComponents] != key_.components.size()) {
      Problem("component count " + std::to_string(h[key_header::kComponents]) + ", declared " +
              std::to_string(key_.components.size()));
    }
    if (attributes_ != key_.attributes) {
      Problem("key attribute byte " + Hex(h.subspan(key_header::kAttributes, 1)) + ", declared " +
              Hex(std::span<const uint8_t>(&key_.attributes, 1)));
    }
    for (size_t i = 24; i < kKeyNodeSize; ++i) {
      if ((i < 28 || i >= 35) && h[i] != 0) {
        Problem("header byte " + std::to_string(i) + " is not zero");
        break;
      }
    }
  }

  // One level of the tree, left to right: each node, the parent it must
  // name, and the value its parent's entry carries for it (empty for the
  // root).
  struct Level {
    std::vector<uint32_t> nodes;
    std::vector<uint32_t> parents;
    std::vector<std::vector<uint8_t>> bounds;
  };

  // Level by level from the root; the leaf entries go to `leaf_entries`.
  // Returns the last leaf reached (0 for none).
  uint32_t WalkLevels(const Header& h, KeyEntries* leaf_entries) {
    Level level{{h.root}, {0}, {{}}};
    std::vector<bool> seen(size_t{nodes_} + 1);  // by node number
    // As many entries as the header counts, or as the file can hold.
    leaf_entries->Reserve(std::min<size_t>(h.entries, image_->size() / static_cast<size_t>(entry_length_)));
    uint32_t last_leaf_found = 0;
    for (int d = h.depth; d >= 1; --d) {
      report_->nodes_per_level.push_back(static_cast<uint32_t>(level.nodes.size()));
      Level next;
      for (size_t i = 0; i < level.nodes.size(); ++i) {
        const uint32_t n = level.nodes[i];
        if (n == 0 || n > nodes_) {
          Problem("a level-" + std::to_string(d) + " entry points to node " + std::to_string(n));
          continue;
        }
        if (seen[n]) {
          Problem(std::string(d == 1 ? "leaf " : "node ") + std::to_string(n) + " is reached twice");
          continue;
        }
        seen[n] = true;
        ++report_->nodes_in_tree;
        if (CheckNode(h, level, i, d == 1 ? nullptr : &next, leaf_entries) && d == 1) {
          ++report_->leaves;
          last_leaf_found = n;
        }
      }
      level = std::move(next);
    }
    return last_leaf_found;
  }

  // Node i of a level: its count, links, parent, zero tail and
  // bound, then its entries, which go into `next` (the level below) or, for
  // a leaf (`next` null), into `leaf_entries`. False when the node cannot be
  // read.
  bool CheckNode(const Header& h, const Level& level, size_t i, Level* next, KeyEntries* leaf_entries) {
    const uint32_t n = level.nodes[i];
    const bool leaf = next == nullptr;
    const std::string name = (leaf ? "leaf " : "node ") + std::to_string(n);
    std::span<const uint8_t> b = Node(n);
    if (b.empty()) {
      Problem(name + " lies past the end of the file");
      return false;
    }
    const int count = b[key_node::kCount];
    if (count > max_entries_) {
      Problem(name + " holds " + std::to_string(count) + " entries, room for " + std::to_string(max_entries_));
      return false;
    }
    if (count == 0 && !(n == h.root && leaf)) Problem(name + " is empty");
    CheckLinks(name, b, level, i);
    for (size_t at = key_node::kEntries + static_cast<size_t>(count) * entry_length_; at < kKeyNodeSize; ++at) {
      if (b[at] != 0) {
        Problem(name + " is not zero past its entries (byte " + std::to_string(at) + ")");
        break;
      }
    }
    const std::vector<uint8_t>& bound = level.bounds[i];
    if (count > 0 && !bound.empty()) {
      auto greatest = Value(b, count - 1);
      if (!std::equal(greatest.begin(), greatest.end(), bound.begin(), bound.end())) {
        Problem("the entry for " + name + " carries " + Hex(bound) + ", its greatest value is " + Hex(greatest));
      }
    }
    for (int e = 0; e < count; ++e) {
      const uint32_t pointer = Pointer(b, e);
      auto value = Value(b, e);
      if (leaf) {
        leaf_entries->Add(value, pointer);
      } else {
        next->nodes.push_back(pointer);
        next->parents.push_back(n);
        next->bounds.emplace_back(value.begin(), value.end());
      }
    }
    return true;
  }

  // The node's left and right neighbours are those of its level, and it
  // names the parent that points to it.
  void CheckLinks(const std::string& name, std::span<const uint8_t> b, const Level& level, size_t i) {
    const uint32_t right = le::Long(b, key_node::kRight);
    const uint32_t left = le::Long(b, key_node::kLeft);
    const uint32_t parent = le::Long(b, key_node::kParent);
    const uint32_t want_left = i > 0 ? level.nodes[i - 1] : 0;
    const uint32_t want_right = i + 1 < level.nodes.size() ? level.nodes[i + 1] : 0;
    if (left != want_left) {
      Problem(name + " links left to " + std::to_string(left) + ", should be " + std::to_string(want_left));
    }
    if (right != want_right) {
      Problem(name + " links right to " + std::to_string(right) + ", should be " + std::to_string(want_right));
    }
    if (parent != level.parents[i]) {
      Problem(name + " names parent " + std::to_string(parent) + ", should be " + std::to_string(level.parents[i]));
    }
  }

  // The leaf entries in order and against the header's counters, and no
  // blank value in a key that leaves them out.
  void CheckLeafEntries(const Header& h, const KeyEntries& found, uint32_t last_leaf_found) {
    for (size_t i = 1; i < found.size(); ++i) {
      const int c = CompareKeyValues(found.value(i - 1), found.value(i));
      if (c > 0 || (c == 0 && found.record(i - 1) >= found.record(i))) {
        Problem("entries " + std::to_string(i) + " and " + std::to_string(i + 1) + " are out of order (records " +
                std::to_string(found.record(i - 1)) + ", " + std::to_string(found.record(i)) + ")");
      }
    }
    if (h.entries != found.size()) {
      Problem("the header counts " + std::to_string(h.entries) + " entries, the leaves hold " +
              std::to_string(found.size()));
    }
    if (last_leaf_found != 0 && h.last_leaf != last_leaf_found) {
      Problem("the header's last leaf is " + std::to_string(h.last_leaf) + ", the tree's is " +
              std::to_string(last_leaf_found));
    }
    const uint32_t want_first = found.size() == 0 ? 0 : found.record(0);
    const uint32_t want_last = found.size() == 0 ? 0 : found.record(found.size() - 1);
    if (h.first_record != want_first) {
      Problem("the header's first record is " + std::to_string(h.first_record) + ", should be " +
              std::to_string(want_first));
    }
    if (h.last_record != want_last) {
      Problem("the header's last record is " + std::to_string(h.last_record) + ", should be " +
              std::to_string(want_last));
    }
    if ((attributes_ & kKeyKeepBlank) == 0) {
      for (size_t i = 0; i < found.size(); ++i) {
        if (IsBlankKeyValue(file_, key_, found.value(i))) {
          Problem("record " + std::to_string(found.record(i)) + " has a blank value in a key that leaves them out");
        }
      }
    }
  }

  std::span<const uint8_t> Node(uint32_t n) const {
    const uint64_t at = static_cast<uint64_t>(n) * kKeyNodeSize;
    if (at + kKeyNodeSize > image_->size()) return {};
    return std::span<const uint8_t>(image_->data() + at, kKeyNodeSize);
  }
  uint32_t Pointer(std::span<const uint8_t> b, int e) const {
    return le::Long(b, key_node::kEntries + static_cast<size_t>(e) * entry_length_);
  }
  std::span<const uint8_t> Value(std::span<const uint8_t> b, int e) const {
    return b.subspan(key_node::kEntries + static_cast<size_t>(e) * entry_length_ + 4, static_cast<size_t>(key_length_));
  }

  void CompareWith(const KeyEntries& found, KeyEntryList want) {
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
      const int c = CompareKeyValues(a.first, b.first);
      return c != 0 ? c < 0 : a.second < b.second;
    });
    if (found.size() != want.size()) {
      Problem("the key holds " + std::to_string(found.size()) + " entries, expected " + std::to_string(want.size()));
    }
    const size_t n = std::min(found.size(), want.size());
    int listed = 0;
    for (size_t i = 0; i < n && listed < 5; ++i) {
      std::span<const uint8_t> value = found.value(i);
      if (found.record(i) != want[i].second ||
          !std::equal(value.begin(), value.end(), want[i].first.begin(), want[i].first.end())) {
        Problem("entry " + std::to_string(i + 1) + " is record " + std::to_string(found.record(i)) + " " + Hex(value) +
                ", expected record " + std::to_string(want[i].second) + " " + Hex(want[i].first));
        ++listed;
      }
    }
  }

  const FileDeclaration& file_;
  const KeyDeclaration& key_;
  size_t max_problems_;
  KeyCheckReport* report_;
  int key_length_;
  int entry_length_;
  int max_entries_;
  uint32_t nodes_ = 0;
  uint8_t attributes_ = 0;
  const std::vector<uint8_t>* image_ = nullptr;
};

}  // namespace

KeyCheckReport CheckKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                            const KeyEntryList* expected, size_t max_problems, KeyEntries* leaf_entries) {
  KeyCheckReport report;
  if (key_number < 1 || static_cast<size_t>(key_number) > file.keys.size()) {
    report.problems.push_back("no key " + std::to_string(key_number) + " in " + file.name);
    return report;
  }
  std::unique_ptr<File> f;
  IoStatus st = fs.Open(path, OpenKind::kReadOnly, false, &f);
  if (!st.ok()) {
    report.problems.push_back("cannot open " + path + ": DOS error " + std::to_string(st.dos_error));
    return report;
  }
  uint64_t size = 0;
  st = f->Size(&size);
  if (!st.ok()) {
    report.problems.push_back("cannot read the size of " + path);
    return report;
  }
  std::vector<uint8_t> image(size);
  size_t got = 0;
  st = f->ReadAt(0, image, &got);
  if (!st.ok()) {
    report.problems.push_back("cannot read " + path + ": DOS error " + std::to_string(st.dos_error));
    return report;
  }
  image.resize(got);
  Checker checker(file, file.keys[static_cast<size_t>(key_number - 1)], max_problems, &report);
  checker.CheckTree(image, expected, leaf_entries);
  return report;
}

}  // namespace storage
