// Inserting an entry: into the leaf where it belongs, passing one entry to a
// left neighbour with room or splitting a full node to the left, and up the
// parents as far as a split carries; or, for an entry after every other, the
// append path along the right edge of the tree.

#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/keys/key_file.h"

namespace storage {

KeyInsertReport KeyFile::Insert(std::span<const uint8_t> value, uint32_t record) {
  KeyInsertReport report;
  if (!StartChange(value, "ERROR IN ADDKEY ")) return report;
  ++changes_;
  Entry entry{record, std::vector<uint8_t>(value.begin(), value.end())};
  uint32_t leaf = 0;
  int index = 0;
  const bool inside = Locate(value, record, kAfterValueRecord, &leaf, &index);
  ++entries_;
  if (!inside) {
    AppendEntry(entry, &report);
    last_record_ = record;
    if (entries_ == 1) first_record_ = record;
  } else {
    PlaceEntry(leaf, index, entry, 1, &report);
    if (report.index == 0 && Left(GetNode(report.leaf)) == 0) first_record_ = record;
  }
  Commit();
  report.inserted = true;
  return report;
}

bool KeyFile::StartChange(std::span<const uint8_t> value, const char* statement) {
  Discard();
  if (value.size() != static_cast<size_t>(key_length_)) {
    runtime::Halt(runtime::kInternalError, statement, 0, path_);
  }
  return !LeavesOut(value);
}

int KeyFile::IndexInParent(uint32_t parent, uint32_t child) {
  const Node& node = GetNode(parent);
  const int count = Count(node);
  for (int i = 0; i < count; ++i) {
    if (PointerAt(node, i) == child) return i;
  }
  Damaged("node " + std::to_string(child) + " names parent " + std::to_string(parent) + ", which does not point to it");
}

void KeyFile::AdoptChild(uint32_t child, uint32_t parent) {
  SetParent(GetNode(child), parent);
  MarkDirty(child);
}

uint32_t KeyFile::ParentOf(uint32_t node) {
  const uint32_t parent = Parent(GetNode(node));
  if (parent == 0) Damaged("node " + std::to_string(node) + " has no parent");
  return parent;
}

// The greatest value of `node` became `value`: rewrite its entry in the
// parent, and go on upwards while the rewritten entry is its node's last.
void KeyFile::RewriteUpwards(uint32_t node, std::span<const uint8_t> value) {
  std::vector<uint8_t> greatest(value.begin(), value.end());
  StepGuard guard{static_cast<uint64_t>(depth_)};
  while (node != root_) {
    if (!guard.Step()) Damaged("the parents of node " + std::to_string(node) + " loop");
    const uint32_t parent = ParentOf(node);
    const int i = IndexInParent(parent, node);
    Node& parent_node = GetNode(parent);
    SetValueAt(parent_node, i, greatest);
    MarkDirty(parent);
    if (i != Count(parent_node) - 1) break;
    node = parent;
  }
}

void KeyFile::NewRoot(uint32_t left_child, std::span<const uint8_t> left_max, uint32_t right_child,
                      std::span<const uint8_t> right_max) {
  Node& root = NewNode();
  const uint32_t root_number = nodes_;
  InsertEntry(root, 0, Entry{left_child, std::vector<uint8_t>(left_max.begin(), left_max.end())});
  InsertEntry(root, 1, Entry{right_child, std::vector<uint8_t>(right_max.begin(), right_max.end())});
  AdoptChild(left_child, root_number);
  AdoptChild(right_child, root_number);
  root_ = root_number;
  ++depth_;
}

// The entry now at `index` of `node` on a leaf level says where it stands;
// on an internal level its child gets `node` as its parent.
void KeyFile::EntryPlaced(uint32_t node, int index, const Entry& entry, int level, KeyInsertReport* report) {
  if (level == 1) {
    report->leaf = node;
    report->index = index;
  } else {
    AdoptChild(entry.pointer, node);
  }
}

void KeyFile::PlaceEntry(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report) {
  if (level > depth_) Damaged("the parents of node " + std::to_string(node) + " loop");
  Node& target = GetNode(node);
  if (Count(target) < max_entries_) {
    InsertEntry(target, at, entry);
    MarkDirty(node);
    if (level == 1) MarkLeafChanged(node);
    EntryPlaced(node, at, entry, level, report);
    return;
  }
  if (PassToLeftNeighbour(node, at, entry, level, report)) return;
  SplitToTheLeft(node, at, entry, level, report);
}

// A full node whose left neighbour has room passes its first entry there,
// or the new entry itself when it goes first; the neighbour's greatest value
// changes, its own does not.
bool KeyFile::PassToLeftNeighbour(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report) {
  Node& full = GetNode(node);
  const uint32_t left = Left(full);
  if (left == 0) return false;
  Node& neighbour = GetNode(left);
  const int neighbour_count = Count(neighbour);
  if (neighbour_count >= max_entries_) return false;
  const bool leaf = level == 1;
  Entry moved;
  if (at == 0) {
    moved = entry;
    InsertEntry(neighbour, neighbour_count, entry);
    if (leaf) {
      report->leaf = left;
      report->index = neighbour_count;
    }
  } else {
    moved = RemoveEntry(full, 0);
    InsertEntry(neighbour, neighbour_count, moved);
    InsertEntry(full, at - 1, entry);
    EntryPlaced(node, at - 1, entry, level, report);
    MarkDirty(node);
  }
  MarkDirty(left);
  if (leaf) {
    MarkLeafChanged(left);
    if (at != 0) MarkLeafChanged(node);
  } else {
    AdoptChild(moved.pointer, left);
  }
  RewriteUpwards(left, moved.value);
  return true;
}

// A full node with no room beside it: a new node to its left takes the
// first half of a leaf, or the first entry of an internal node, and the new
// entry goes to whichever of the two it falls in. The new node's greatest
// value goes into the parent before the full node's entry, splitting the
// parent in turn when it is full; a split root gets a new root above it.
void KeyFile::SplitToTheLeft(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report) {
  const bool leaf = level == 1;
  Node& full = GetNode(node);
  const int count = Count(full);
  Node& split = NewNode();
  const uint32_t split_number = nodes_;
  const uint32_t old_left = Left(full);
  SetLeft(split, old_left);
  SetRight(split, node);
  if (old_left != 0) {
    SetRight(GetNode(old_left), split_number);
    MarkDirty(old_left);
  }
  SetLeft(full, split_number);
  const int moved = leaf ? max_entries_ / 2 : 1;
  const size_t length = static_cast<size_t>(entry_length());
  uint8_t* from = full.bytes.data() + key_node::kEntries;
  uint8_t* to = split.bytes.data() + key_node::kEntries;
  std::memcpy(to, from, static_cast<size_t>(moved) * length);
  std::memmove(from, from + moved * length, static_cast<size_t>(count - moved) * length);
  std::memset(from + (count - moved) * length, 0, static_cast<size_t>(moved) * length);
  split.bytes[key_node::kCount] = static_cast<uint8_t>(moved);
  full.bytes[key_node::kCount] = static_cast<uint8_t>(count - moved);

  if (at <= moved) {
    InsertEntry(split, at, entry);
    if (leaf) {
      report->leaf = split_number;
      report->index = at;
    }
  } else {
    InsertEntry(full, at - moved, entry);
    if (leaf) {
      report->leaf = node;
      report->index = at - moved;
    }
  }
  MarkDirty(node);
  if (leaf) {
    MarkLeafChanged(node);
    MarkLeafChanged(split_number);
  } else {
    for (int i = 0; i < Count(split); ++i) AdoptChild(PointerAt(split, i), split_number);
    if (at > moved) AdoptChild(entry.pointer, node);
  }

  const auto split_max = ValueAt(split, Count(split) - 1);
  Entry up{split_number, std::vector<uint8_t>(split_max.begin(), split_max.end())};
  if (node == root_) {
    const auto full_max = ValueAt(full, Count(full) - 1);
    NewRoot(split_number, up.value, node, std::vector<uint8_t>(full_max.begin(), full_max.end()));
    return;
  }
  const uint32_t parent = ParentOf(node);
  SetParent(split, parent);
  PlaceEntry(parent, IndexInParent(parent, node), up, level + 1, report);
}

void KeyFile::AppendEntry(const Entry& entry, KeyInsertReport* report) {
  const uint32_t last = last_leaf_;
  Node& last_node = GetNode(last);
  if (Right(last_node) != 0) {
    Damaged("last leaf " + std::to_string(last) + " has a right neighbour");
  }
  const int count = Count(last_node);
  if (count == 0 && last != root_) Damaged("last leaf " + std::to_string(last) + " is empty");
  if (count < max_entries_) {
    InsertEntry(last_node, count, entry);
    MarkDirty(last);
    MarkLeafChanged(last);
    report->leaf = last;
    report->index = count;
  } else {
    AppendNewLastLeaf(entry, report);
  }
  CarryGreatestValueUp(entry.value, report->leaf, last);
}

// The last leaf is full: a new last leaf holds the entry, and each full node
// on the way up gains a right neighbour holding one entry, up to a parent
// with room or a new root.
void KeyFile::AppendNewLastLeaf(const Entry& entry, KeyInsertReport* report) {
  const uint32_t last = last_leaf_;
  Node& leaf = NewNode();
  const uint32_t leaf_number = nodes_;
  InsertEntry(leaf, 0, entry);
  SetLeft(leaf, last);
  SetRight(GetNode(last), leaf_number);
  MarkDirty(last);
  MarkLeafChanged(leaf_number);
  report->leaf = leaf_number;
  report->index = 0;
  last_leaf_ = leaf_number;

  uint32_t old_child = last;
  uint32_t new_child = leaf_number;
  StepGuard guard{static_cast<uint64_t>(depth_)};
  for (;;) {
    if (!guard.Step()) Damaged("the parents of node " + std::to_string(last) + " loop");
    if (old_child == root_) {
      const Node& old_root = GetNode(old_child);
      const auto old_max = ValueAt(old_root, Count(old_root) - 1);
      NewRoot(old_child, std::vector<uint8_t>(old_max.begin(), old_max.end()), new_child, entry.value);
      return;
    }
    const uint32_t parent = ParentOf(old_child);
    Node& parent_node = GetNode(parent);
    const int count = Count(parent_node);
    if (Right(parent_node) != 0 || count == 0 || PointerAt(parent_node, count - 1) != old_child) {
      Damaged("node " + std::to_string(parent) + " is not the last of its level");
    }
    if (count < max_entries_) {
      InsertEntry(parent_node, count, Entry{new_child, entry.value});
      MarkDirty(parent);
      AdoptChild(new_child, parent);
      return;
    }
    Node& right = NewNode();
    const uint32_t right_number = nodes_;
    InsertEntry(right, 0, Entry{new_child, entry.value});
    SetLeft(right, parent);
    SetRight(parent_node, right_number);
    MarkDirty(parent);
    AdoptChild(new_child, right_number);
    old_child = parent;
    new_child = right_number;
  }
}

// After an append every ancestor's last entry carries the new greatest
// value. The leaf lies depth - 1 levels below the root: a header naming
// another node as the last leaf (`last`) has just put a record number into
// it.
void KeyFile::CarryGreatestValueUp(std::span<const uint8_t> value, uint32_t leaf, uint32_t last) {
  uint32_t node = leaf;
  StepGuard guard{static_cast<uint64_t>(depth_)};
  while (node != root_) {
    if (!guard.Step()) Damaged("the parents of node " + std::to_string(node) + " loop");
    const uint32_t parent = ParentOf(node);
    Node& parent_node = GetNode(parent);
    const int count = Count(parent_node);
    if (count == 0 || PointerAt(parent_node, count - 1) != node) {
      Damaged("node " + std::to_string(parent) + " does not end with node " + std::to_string(node));
    }
    SetValueAt(parent_node, count - 1, value);
    MarkDirty(parent);
    node = parent;
  }
  if (guard.taken != static_cast<uint64_t>(depth_ - 1)) {
    Damaged("last leaf " + std::to_string(last) + " is not a leaf");
  }
}

}  // namespace storage
