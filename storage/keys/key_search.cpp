// Finding entries: the descent from the root to a leaf, the search inside
// a node, the cursor steps along the leaves, and how a cursor follows the
// key file's changes.

#include <algorithm>
#include <cstring>

#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {

// Orders leaf entries by value, then by record number, which is what a leaf's pointer holds. The
// records are compared and not subtracted, because an unsigned difference would wrap.
int KeyFile::CompareEntry(NodeView leaf, int i, std::span<const uint8_t> value, uint32_t record) const {
  const int c = std::memcmp(ValueAt(leaf, i).data(), value.data(), static_cast<size_t>(key_length_));
  if (c != 0) return c;
  const uint32_t r = PointerAt(leaf, i);
  return r < record ? -1 : (r > record ? 1 : 0);
}

// Binary search in a sorted node: entries below lo come before the bound, entries from hi on meet
// it. Returns the count when none meets it. With entries A/3, A/7, B/2 and a search for A/7,
// kAtValue gives 0, kAtValueRecord gives 1 and the remaining bound gives 2.
int KeyFile::FirstMeeting(NodeView node, std::span<const uint8_t> value, uint32_t record, Bound bound) const {
  int lo = 0;
  int hi = Count(node);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    bool before;
    if (bound == kAtValue) {
      before = std::memcmp(ValueAt(node, mid).data(), value.data(), static_cast<size_t>(key_length_)) < 0;
    } else if (bound == kAtValueRecord) {
      before = CompareEntry(node, mid, value, record) < 0;
    } else {
      before = CompareEntry(node, mid, value, record) <= 0;
    }
    if (before) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The leaf to search for `value`: from the root, each internal level takes
// the first entry whose value is >= the value, walking right along the level
// while every entry is smaller. 0 when every entry of the key is smaller.
uint32_t KeyFile::DescendTo(std::span<const uint8_t> value) {
  uint32_t n = root_;
  for (int level = depth_; level > 1; --level) {
    // A fresh guard for each level, so that right links forming a loop end in a damage report.
    StepGuard guard{nodes_};
    for (;;) {
      const NodeView node = PeekInner(n);
      const int c = Count(node);
      if (c == 0) Damaged("internal node " + std::to_string(n) + " is empty");
      // Only the value is compared in internal nodes, so the descent takes the first child that
      // can hold it. Locate then moves right for entries with the same value and a higher record.
      const int i = FirstMeeting(node, value, 0, kAtValue);
      if (i < c) {
        n = PointerAt(node, i);
        break;
      }
      n = Right(node);
      if (n == 0) return 0;
      if (!guard.Step()) Damaged("the right links of a level loop");
    }
  }
  // With a depth of 1 the loop is skipped and the root itself is the leaf, possibly an empty one.
  return n;
}

uint32_t KeyFile::LeftmostLeaf() {
  uint32_t n = root_;
  for (int level = depth_; level > 1; --level) {
    const NodeView node = PeekInner(n);
    if (Count(node) == 0) Damaged("internal node " + std::to_string(n) + " is empty");
    n = PointerAt(node, 0);
  }
  return n;
}

// Copies the value and record into the cursor, so it can be sought again after its leaf has
// changed. `seen` notes the change count at which the position was true; Moved and FollowDelete
// rely on it.
void KeyFile::PlaceCursor(NodeView leaf_node, uint32_t leaf, int index, KeyCursor* cursor) const {
  cursor->leaf = leaf;
  cursor->index = index;
  auto v = ValueAt(leaf_node, index);
  cursor->value.assign(v.begin(), v.end());
  cursor->record = PointerAt(leaf_node, index);
  cursor->seen = changes_;
}

void KeyFile::FillCursor(uint32_t leaf, int index, KeyCursor* cursor) {
  const Node& node = GetNode(leaf);
  PlaceCursor(node, leaf, index, cursor);
  // Only a node as the file holds it: none is changed but not yet written.
  if (!WalkHolds(leaf) && dirty_.empty()) {
    walk_node_ = node;
    walk_leaf_ = leaf;
    walk_changes_ = changes_;
  }
}

// A step within the kept copy of the leaf, with no node fetched. False means only that the copy
// cannot serve the step, not that the key has ended; Next and Prev then take the full way.
bool KeyFile::StepInLeaf(KeyCursor* cursor, int step) {
  if (!WalkHolds(cursor->leaf)) return false;
  const int i = cursor->index + step;
  if (i < 0 || i >= Count(walk_node_)) return false;
  PlaceCursor(walk_node_, cursor->leaf, i, cursor);
  return true;
}

const KeyFile::Node& KeyFile::WalkLeaf(uint32_t leaf) {
  if (!WalkHolds(leaf)) {
    Discard();
    // Copied between the two Discard calls, so the reference returned below is to walk_node_ and
    // not to a node that GetNode gave. It holds until another leaf is copied there.
    walk_node_ = GetNode(leaf);
    Discard();
    walk_leaf_ = leaf;
    walk_changes_ = changes_;
  }
  return walk_node_;
}

// Finds the first entry at or after the bound; leaf and index are set only when it returns true.
bool KeyFile::Locate(std::span<const uint8_t> value, uint32_t record, Bound bound, uint32_t* leaf, int* index) {
  uint32_t n = DescendTo(value);
  if (n == 0) return false;
  StepGuard guard{nodes_};
  for (;;) {
    const Node& node = GetNode(n);
    const int c = Count(node);
    // Only a root that is itself a leaf may be empty, as in a key with no entries.
    if (c == 0 && n != root_) Damaged("leaf " + std::to_string(n) + " is empty");
    const int i = FirstMeeting(node, value, record, bound);
    if (i < c) {
      *leaf = n;
      *index = i;
      return true;
    }
    // Every entry here is before the bound. This happens when equal values span leaves: a search
    // for A/9 may arrive at a leaf ending in A/7.
    n = Right(node);
    if (n == 0) return false;
    if (!guard.Step()) Damaged("the right links of the leaves loop");
  }
}

// A leaf absent from leaf_changes_ counts as unchanged. If its last change is 9, a cursor that saw
// 8 has moved and one that saw 9 has not.
bool KeyFile::Moved(const KeyCursor& cursor) const {
  if (cursor.leaf == 0) return false;
  auto it = leaf_changes_.find(cursor.leaf);
  return it != leaf_changes_.end() && it->second > cursor.seen;
}

CursorAfterDelete KeyFile::FollowDelete(KeyCursor* cursor) {
  const RemovedEntry& removed = last_delete_;
  // Only the latest change can be followed this way, and only once: a cursor that has seen it, or
  // a later change of another kind, leaves the cursor as it is.
  if (removed.change != changes_ || cursor->seen >= removed.change) {
    return CursorAfterDelete::kUnmoved;
  }
  // Entries in other leaves and those before the removed one kept their index, so only `seen` is
  // brought up to date.
  if (cursor->leaf != removed.leaf || cursor->index < removed.index) {
    cursor->seen = changes_;
    return CursorAfterDelete::kUnmoved;
  }
  // Sought into a separate cursor, because Seek reads the old value again after it has filled its
  // result.
  KeyCursor found;
  if (removed.leaf_emptied) {
    // The leaf is gone: the first entry of the next leaf, or else the last
    // entry of the previous one.
    const SeekResult r = Seek(cursor->value, cursor->record, &found);
    // Seek clears the cursor when no entry is left in the key.
    if (found.leaf == 0) {
      *cursor = KeyCursor{};
      return CursorAfterDelete::kKeyEmpty;
    }
    *cursor = std::move(found);
    return r == SeekResult::kPastEnd ? CursorAfterDelete::kBackOnPrevious : CursorAfterDelete::kOnFollowing;
  }
  if (cursor->index == 0) {
    // It stood on the removed entry: index 0 now holds the one after.
    Seek(cursor->value, cursor->record, &found);
    *cursor = std::move(found);
    return CursorAfterDelete::kOnFollowing;
  }
  // The removed entry was not the first of its leaf, so the one before it is still there: removed
  // index 3 leads to index 2.
  if (cursor->index == removed.index) {
    found.leaf = removed.leaf;
    found.index = removed.index;
    Prev(&found);  // index - 1 of the same leaf, which kept its other entries
    *cursor = std::move(found);
    return CursorAfterDelete::kBackOnPrevious;
  }
  // Entries after the removed one shifted down by one: with entry 2 removed, a cursor at 5 now
  // belongs at 4. Its value and record are still right.
  cursor->index -= 1;
  cursor->seen = changes_;
  return CursorAfterDelete::kBackOnSame;
}

// In an empty key the leftmost leaf is the empty root; the result is false and the cursor stays
// untouched.
bool KeyFile::First(KeyCursor* cursor) {
  Discard();
  const uint32_t leaf = LeftmostLeaf();
  const bool found = Count(GetNode(leaf)) > 0;
  if (found) FillCursor(leaf, 0, cursor);
  Discard();
  return found;
}

bool KeyFile::Last(KeyCursor* cursor) {
  Discard();
  const Node& node = GetNode(last_leaf_);
  const int c = Count(node);
  if (c == 0 && last_leaf_ != root_) Damaged("last leaf " + std::to_string(last_leaf_) + " is empty");
  if (c > 0) FillCursor(last_leaf_, c - 1, cursor);
  Discard();
  return c > 0;
}

// The quick step inside the kept leaf is tried first; the full step fetches nodes and can cross to
// the next leaf. At the end of the key the cursor keeps its place.
bool KeyFile::Next(KeyCursor* cursor) {
  if (StepInLeaf(cursor, 1)) return true;
  Discard();
  const bool found = StepNext(cursor);
  Discard();
  return found;
}

bool KeyFile::Prev(KeyCursor* cursor) {
  if (StepInLeaf(cursor, -1)) return true;
  Discard();
  const bool found = StepPrev(cursor);
  Discard();
  return found;
}

// Lists the records after or before the cursor in its own leaf only, nearest first. From index 2
// of 5, forward gives entries 3 and 4, backward 1 and 0. The span views ahead_, so the next call
// overwrites it.
std::span<const uint32_t> KeyFile::RecordsAhead(const KeyCursor& cursor, bool forward) {
  ahead_.clear();
  if (cursor.leaf == 0) return {};
  const Node& node = WalkLeaf(cursor.leaf);
  const int c = Count(node);
  const int step = forward ? 1 : -1;
  for (int i = cursor.index + step; i >= 0 && i < c; i += step) ahead_.push_back(PointerAt(node, i));
  return ahead_;
}

bool KeyFile::EntryValue(const KeyCursor& cursor, std::vector<uint8_t>* value) {
  if (cursor.leaf == 0) return false;
  const Node& node = WalkLeaf(cursor.leaf);
  if (cursor.index < 0 || cursor.index >= Count(node)) return false;
  auto v = ValueAt(node, cursor.index);
  value->assign(v.begin(), v.end());
  return true;
}

bool KeyFile::StepNext(KeyCursor* cursor) {
  if (cursor->leaf == 0) return false;
  const Node& node = GetNode(cursor->leaf);
  const int c = Count(node);
  if (cursor->index + 1 < c && cursor->index + 1 >= 0) {
    FillCursor(cursor->leaf, cursor->index + 1, cursor);
    return true;
  }
  const uint32_t r = Right(node);
  if (r == 0) return false;
  // Checked before the cursor moves, which also makes sure that entry 0 exists.
  CheckNeighbours(cursor->leaf, r);
  FillCursor(r, 0, cursor);
  return true;
}

bool KeyFile::StepPrev(KeyCursor* cursor) {
  if (cursor->leaf == 0) return false;
  const Node& node = GetNode(cursor->leaf);
  const int c = Count(node);
  if (cursor->index > 0 && c > 0) {
    // The index may lie beyond the end if the leaf has shrunk: a cursor at 7 in a leaf of 4 goes
    // to min(6, 3) = 3.
    FillCursor(cursor->leaf, std::min(cursor->index - 1, c - 1), cursor);
    return true;
  }
  const uint32_t l = Left(node);
  if (l == 0) return false;
  CheckNeighbours(l, cursor->leaf);
  FillCursor(l, Count(GetNode(l)) - 1, cursor);
  return true;
}

// A step from one leaf to its neighbour: the two must link to each other,
// hold entries, and the right one must start after the left one ends. A
// walk of single steps over damaged links therefore stops in the halt
// report instead of going round a loop for ever.
void KeyFile::CheckNeighbours(uint32_t left, uint32_t right) {
  const Node& l = GetNode(left);
  const Node& r = GetNode(right);
  const int lc = Count(l);
  const int rc = Count(r);
  if (lc == 0) Damaged("leaf " + std::to_string(left) + " is empty");
  if (rc == 0) Damaged("leaf " + std::to_string(right) + " is empty");
  if (Right(l) != right || Left(r) != left) {
    Damaged("leaves " + std::to_string(left) + " and " + std::to_string(right) + " do not link to each other");
  }
  // The order must be strict, so the same value and record in both leaves is damage too. A leaf
  // linked to itself passes the link test but fails here, as its first entry is not above its
  // last.
  if (CompareEntry(r, 0, ValueAt(l, lc - 1), PointerAt(l, lc - 1)) <= 0) {
    Damaged("leaf " + std::to_string(right) + " does not follow leaf " + std::to_string(left));
  }
}

SeekResult KeyFile::SeekFirstAtOrAbove(std::span<const uint8_t> value, KeyCursor* cursor) {
  Discard();
  uint32_t leaf = 0;
  int index = 0;
  if (!Locate(value, 0, kAtValue, &leaf, &index)) {
    Discard();
    // Past the end the cursor rests on the last entry, or is cleared when the key has none, so
    // callers can tell the two apart by its leaf.
    if (!Last(cursor)) *cursor = KeyCursor{};
    return SeekResult::kPastEnd;
  }
  FillCursor(leaf, index, cursor);
  Discard();
  return CompareKeyValues(cursor->value, value) == 0 ? SeekResult::kExact : SeekResult::kGreater;
}

// Exact needs both value and record to match. With A/3 and A/7 in the key, seeking A/5 lands on
// A/7 and reports kGreater.
SeekResult KeyFile::Seek(std::span<const uint8_t> value, uint32_t record, KeyCursor* cursor) {
  Discard();
  uint32_t leaf = 0;
  int index = 0;
  if (!Locate(value, record, kAtValueRecord, &leaf, &index)) {
    Discard();
    if (!Last(cursor)) *cursor = KeyCursor{};
    return SeekResult::kPastEnd;
  }
  FillCursor(leaf, index, cursor);
  Discard();
  return CompareKeyValues(cursor->value, value) == 0 && cursor->record == record ? SeekResult::kExact
                                                                                 : SeekResult::kGreater;
}

// Counts from 1 by walking the leaves and subtracting their counts. With leaves of 10 and 8
// entries, n = 12 leaves 2 for the second leaf, which is index 1.
bool KeyFile::NthEntry(uint32_t n, KeyCursor* cursor) {
  Discard();
  if (n == 0) return false;
  uint32_t leaf = LeftmostLeaf();
  uint64_t remaining = n;
  StepGuard guard{nodes_};
  while (leaf != 0) {
    const Node& node = GetNode(leaf);
    const int c = Count(node);
    if (remaining <= static_cast<uint64_t>(c)) {
      FillCursor(leaf, static_cast<int>(remaining - 1), cursor);
      Discard();
      return true;
    }
    remaining -= static_cast<uint64_t>(c);
    leaf = Right(node);
    if (!guard.Step()) Damaged("the right links of the leaves loop");
  }
  Discard();
  return false;
}

// The inverse of NthEntry. Only the record number is known and the key is sorted by value, so the
// leaves are scanned from the left; 0 means not found. Index 1 after a leaf of 10 gives 12.
uint32_t KeyFile::OrdinalOf(uint32_t record) {
  Discard();
  uint32_t leaf = LeftmostLeaf();
  uint64_t seen = 0;
  StepGuard guard{nodes_};
  while (leaf != 0) {
    const Node& node = GetNode(leaf);
    const int c = Count(node);
    for (int i = 0; i < c; ++i) {
      if (PointerAt(node, i) == record) {
        Discard();
        return static_cast<uint32_t>(seen + static_cast<uint64_t>(i) + 1);
      }
    }
    seen += static_cast<uint64_t>(c);
    leaf = Right(node);
    if (!guard.Step()) Damaged("the right links of the leaves loop");
  }
  Discard();
  return 0;
}

}  // namespace storage
