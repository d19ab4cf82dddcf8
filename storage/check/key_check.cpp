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

  // False when a read failed: the report then holds only that.
  bool CheckTree(File& file, uint64_t size, const KeyEntryList* expected, KeyEntries* leaf_entries,
                 const LeafVisitor* visit) {
    file_bytes_ = &file;
    size_ = size;
    Header h;
    if (!ReadHeader(&h)) return !read_failed_;
    // The entries are kept only for those who want them all.
    KeyEntries own_entries(key_length_);
    if (leaf_entries == nullptr && expected != nullptr) leaf_entries = &own_entries;
    leaf_entries_ = leaf_entries;
    visit_ = visit;
    const uint32_t last_leaf_found = WalkLevels(h);
    if (read_failed_) return false;
    report_->entries = static_cast<uint32_t>(found_);
    report_->entries_in_leaves = found_;
    CheckLeafEntries(h, last_leaf_found);
    if (expected != nullptr) CompareWith(*leaf_entries, *expected);
    return true;
  }

 private:
  // What the header says about the tree.
  struct Header {
    uint32_t root = 0, entries = 0, last_leaf = 0, last_record = 0, first_record = 0;
    int depth = 0;
  };

  // The header's own faults; false when the tree cannot be read from it.
  bool ReadHeader(Header* out) {
    if (size_ < kKeyNodeSize) {
      Problem("the header is cut short: " + std::to_string(size_) + " bytes");
      return false;
    }
    std::vector<uint8_t> header(kKeyNodeSize);
    if (!ReadNodes(0, 1, header)) return false;
    std::span<const uint8_t> h(header);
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
    if (size_ < need) {
      Problem("the header counts " + std::to_string(nodes_) + " nodes but the file holds " +
              std::to_string(size_ / kKeyNodeSize - 1));
    } else if (size_ > need) {
      Problem("the file holds " + std::to_string(size_ - need) + " byte(s) past the " + std::to_string(nodes_) +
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
  // name, and the value its parent's entry carries for it, key length bytes
  // a node end to end (none for the root).
  struct Level {
    std::vector<uint32_t> nodes;
    std::vector<uint32_t> parents;
    std::vector<uint8_t> bounds;
  };

  // Level by level from the root; the leaf entries go to the visitor and
  // `leaf_entries_`. Returns the last leaf reached (0 for none).
  uint32_t WalkLevels(const Header& h) {
    Level level{{h.root}, {0}, {}};
    std::vector<bool> seen(size_t{nodes_} + 1);  // by node number
    // As many entries as the header counts, or as the file can hold.
    if (leaf_entries_ != nullptr) {
      leaf_entries_->Reserve(std::min<size_t>(h.entries, size_ / static_cast<size_t>(entry_length_)));
    }
    uint32_t last_leaf_found = 0;
    for (int d = h.depth; d >= 1; --d) {
      report_->nodes_per_level.push_back(static_cast<uint32_t>(level.nodes.size()));
      Level next;
      if (d > 1) {
        // As many children as the level's nodes can hold, or as the file
        // has nodes: the room is taken only as it is written, and the
        // lists are never copied as they grow.
        const size_t most = std::min<size_t>(level.nodes.size() * static_cast<size_t>(max_entries_), nodes_);
        next.nodes.reserve(most);
        next.parents.reserve(most);
        next.bounds.reserve(most * static_cast<size_t>(key_length_));
      }
      LevelReader reader(*this, level.nodes);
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
        std::span<const uint8_t> node = reader.Node(i);
        if (read_failed_) return 0;
        if (CheckNode(h, level, i, node, d == 1 ? nullptr : &next) && d == 1) {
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
  bool CheckNode(const Header& h, const Level& level, size_t i, std::span<const uint8_t> b, Level* next) {
    const uint32_t n = level.nodes[i];
    const bool leaf = next == nullptr;
    const std::string name = (leaf ? "leaf " : "node ") + std::to_string(n);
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
    if (count > 0 && !level.bounds.empty()) {
      const std::span<const uint8_t> bound =
          std::span<const uint8_t>(level.bounds).subspan(i * static_cast<size_t>(key_length_), key_length_);
      auto greatest = Value(b, count - 1);
      if (!std::equal(greatest.begin(), greatest.end(), bound.begin(), bound.end())) {
        Problem("the entry for " + name + " carries " + Hex(bound) + ", its greatest value is " + Hex(greatest));
      }
    }
    if (leaf && visit_ != nullptr && *visit_) (*visit_)(b.subspan(key_node::kEntries), count);
    for (int e = 0; e < count; ++e) {
      const uint32_t pointer = Pointer(b, e);
      auto value = Value(b, e);
      if (leaf) {
        TakeLeafEntry(value, pointer);
      } else {
        next->nodes.push_back(pointer);
        next->parents.push_back(n);
        next->bounds.insert(next->bounds.end(), value.begin(), value.end());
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

  // One leaf entry, in leaf order: its order after the one before, and a
  // blank value in a key that leaves them out. What is wrong is listed
  // after the walk (CheckLeafEntries), as the whole list would give it.
  void TakeLeafEntry(std::span<const uint8_t> value, uint32_t record) {
    if (leaf_entries_ != nullptr) leaf_entries_->Add(value, record);
    if (found_ > 0) {
      const int c = CompareKeyValues(previous_, value);
      if ((c > 0 || (c == 0 && previous_record_ >= record)) && out_of_order_.size() <= max_problems_) {
        out_of_order_.push_back("entries " + std::to_string(found_) + " and " + std::to_string(found_ + 1) +
                                " are out of order (records " + std::to_string(previous_record_) + ", " +
                                std::to_string(record) + ")");
      }
    } else {
      first_record_ = record;
    }
    previous_.assign(value.begin(), value.end());
    previous_record_ = record;
    ++found_;
    if ((attributes_ & kKeyKeepBlank) == 0 && blank_.size() <= max_problems_ && IsBlankKeyValue(file_, key_, value)) {
      blank_.push_back("record " + std::to_string(record) + " has a blank value in a key that leaves them out");
    }
  }

  // The leaf entries in order and against the header's counters, and no
  // blank value in a key that leaves them out.
  void CheckLeafEntries(const Header& h, uint32_t last_leaf_found) {
    for (std::string& p : out_of_order_) Problem(p);
    if (h.entries != found_) {
      Problem("the header counts " + std::to_string(h.entries) + " entries, the leaves hold " + std::to_string(found_));
    }
    if (last_leaf_found != 0 && h.last_leaf != last_leaf_found) {
      Problem("the header's last leaf is " + std::to_string(h.last_leaf) + ", the tree's is " +
              std::to_string(last_leaf_found));
    }
    const uint32_t want_first = found_ == 0 ? 0 : first_record_;
    const uint32_t want_last = found_ == 0 ? 0 : previous_record_;
    if (h.first_record != want_first) {
      Problem("the header's first record is " + std::to_string(h.first_record) + ", should be " +
              std::to_string(want_first));
    }
    if (h.last_record != want_last) {
      Problem("the header's last record is " + std::to_string(h.last_record) + ", should be " +
              std::to_string(want_last));
    }
    for (std::string& p : blank_) Problem(p);
  }

  // Reads `count` nodes from node `first` on into `out`; false, with the
  // report holding only the failure, when the read fails.
  bool ReadNodes(uint64_t first, size_t count, std::span<uint8_t> out) {
    size_t got = 0;
    const IoStatus st = file_bytes_->ReadAt(first * kKeyNodeSize, out.first(count * kKeyNodeSize), &got);
    if (st.ok()) {
      // A file cut shorter meanwhile ends where the read did.
      if (got < count * kKeyNodeSize) size_ = std::min<uint64_t>(size_, first * kKeyNodeSize + got);
      return true;
    }
    read_failed_ = true;
    report_->problems = {"cannot read " + file_bytes_->path() + ": DOS error " + std::to_string(st.dos_error)};
    return false;
  }

  // The nodes of one level in their order, read a run of consecutive
  // nodes at a time (a bulk-built level is one run), so that the file is
  // never held whole.
  class LevelReader {
   public:
    LevelReader(Checker& checker, const std::vector<uint32_t>& nodes) : checker_(checker), nodes_(nodes) {}
    // Node i of the level; empty when it lies past the end of the file.
    std::span<const uint8_t> Node(size_t i) {
      const uint32_t n = nodes_[i];
      if (i < first_ || i >= first_ + held_ || nodes_[first_] + (i - first_) != n) Load(i);
      if (uint64_t{n} * kKeyNodeSize + kKeyNodeSize > checker_.size_) return {};
      return std::span<const uint8_t>(buffer_).subspan((i - first_) * kKeyNodeSize, kKeyNodeSize);
    }

   private:
    static constexpr size_t kMostNodes = 256;  // 128 KiB a read
    void Load(size_t i) {
      const uint64_t in_file = checker_.size_ / kKeyNodeSize;
      size_t run = 0;
      while (i + run < nodes_.size() && run < kMostNodes && nodes_[i + run] == nodes_[i] + run &&
             uint64_t{nodes_[i] + run} < in_file) {
        ++run;
      }
      first_ = i;
      held_ = std::max<size_t>(run, 1);
      buffer_.resize(held_ * kKeyNodeSize);
      if (run > 0) checker_.ReadNodes(nodes_[i], run, buffer_);
    }
    Checker& checker_;
    const std::vector<uint32_t>& nodes_;
    std::vector<uint8_t> buffer_;
    size_t first_ = 0, held_ = 0;
  };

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
  File* file_bytes_ = nullptr;
  uint64_t size_ = 0;
  bool read_failed_ = false;
  KeyEntries* leaf_entries_ = nullptr;
  const LeafVisitor* visit_ = nullptr;
  // The leaf entries seen so far: their number, the first record, the
  // last value and record, and what the list will say of them.
  uint64_t found_ = 0;
  uint32_t first_record_ = 0, previous_record_ = 0;
  std::vector<uint8_t> previous_;
  std::vector<std::string> out_of_order_, blank_;
};

}  // namespace

KeyCheckReport CheckKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                            const KeyEntryList* expected, size_t max_problems, KeyEntries* leaf_entries,
                            const LeafVisitor* visit) {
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
  Checker checker(file, file.keys[static_cast<size_t>(key_number - 1)], max_problems, &report);
  checker.CheckTree(*f, size, expected, leaf_entries, visit);
  return report;
}

}  // namespace storage
