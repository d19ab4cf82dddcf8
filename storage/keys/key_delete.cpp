// Removing an entry: from its leaf, with every node that would become empty
// unlinked from its level and zeroed, the parent entry of the last one gone
// removed, and the root dropped while it keeps a single child. Nodes are
// never merged or given back.

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/keys/key_file.h"

namespace storage {

KeyDeleteReport KeyFile::Delete(std::span<const uint8_t> value, uint32_t record) {
  KeyDeleteReport report;
  if (!StartChange(value, "ERROR IN DELETE")) return report;
  uint32_t leaf = 0;
  int index = 0;
  if (!Locate(value, record, kAtValueRecord, &leaf, &index) || CompareEntry(GetNode(leaf), index, value, record) != 0) {
    Discard();
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, "UNABLE TO DELETE KEY", 0, path_);
  }
  ++changes_;
  Node& leaf_node = GetNode(leaf);
  const int count = Count(leaf_node);
  report.leaf = leaf;
  report.index = index;
  report.former_right = Right(leaf_node);
  report.former_left = Left(leaf_node);
  if (entries_ > 0) --entries_;
  UpdateEndRecords(leaf, index, count);

  if (leaf == root_) {
    // The only leaf: it stays the root and the last leaf, also when empty.
    if (count == 1) {
      leaf_node.bytes.fill(0);
      report.leaf_emptied = true;
    } else {
      RemoveEntry(leaf_node, index);
    }
    MarkDirty(leaf);
    MarkLeafChanged(leaf);
  } else {
    if (leaf == last_leaf_ && count == 1) last_leaf_ = Left(leaf_node);
    RemoveFromTree(leaf, index, &report);
  }
  Commit();
  report.deleted = true;
  last_delete_ = {changes_, leaf, index, report.leaf_emptied};
  return report;
}

// The entry at `index` of `leaf` (which holds `count`) goes: when it is the
// key's last (first) entry, the one before (after) it holds the key's new
// last (first) record number.
void KeyFile::UpdateEndRecords(uint32_t leaf, int index, int count) {
  const bool is_last = leaf == last_leaf_ && index == count - 1;
  const bool is_first = Left(GetNode(leaf)) == 0 && index == 0;
  KeyCursor around;
  if (is_last) {
    around.leaf = leaf;
    around.index = index;
    last_record_ = StepPrev(&around) ? around.record : 0;
  }
  if (is_first) {
    around.leaf = leaf;
    around.index = index;
    first_record_ = StepNext(&around) ? around.record : 0;
  }
}

// REQUIRES: `leaf` is not the root.
void KeyFile::RemoveFromTree(uint32_t leaf, int index, KeyDeleteReport* report) {
  int at = index;
  int level = 1;
  const uint32_t node = UnlinkEmptiedNodes(leaf, &at, &level, report);
  Node& keeps = GetNode(node);
  const int count = Count(keeps);
  if (level > 1 && node == root_ && count == 1) {
    Discard();
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, path_, 0, "the root has a single child");
  }
  if (level > 1 && node == root_ && count == 2) {
    DropRoot(PointerAt(keeps, 1 - at));
    return;
  }
  RemoveEntry(keeps, at);
  MarkDirty(node);
  if (level == 1) MarkLeafChanged(node);
  const int left = Count(keeps);
  if (at == left && left > 0) {
    const auto greatest = ValueAt(keeps, left - 1);
    RewriteUpwards(node, std::vector<uint8_t>(greatest.begin(), greatest.end()));
  }
}

// From `leaf` upwards, each node below the root whose only entry goes is
// unlinked from its neighbours and zeroed. Returns the node the entry is
// then removed from, with `at` its index there and `level` its level.
uint32_t KeyFile::UnlinkEmptiedNodes(uint32_t leaf, int* at, int* level, KeyDeleteReport* report) {
  uint32_t node = leaf;
  while (node != root_ && Count(GetNode(node)) == 1) {
    if (*level > depth_) Damaged("the parents of node " + std::to_string(leaf) + " loop");
    Node& gone = GetNode(node);
    const uint32_t left = Left(gone);
    const uint32_t right = Right(gone);
    const uint32_t parent = ParentOf(node);
    if (left != 0) {
      SetRight(GetNode(left), right);
      MarkDirty(left);
    }
    if (right != 0) {
      SetLeft(GetNode(right), left);
      MarkDirty(right);
    }
    *at = IndexInParent(parent, node);
    gone.bytes.fill(0);
    MarkDirty(node);
    if (*level == 1) {
      MarkLeafChanged(node);
      report->leaf_emptied = true;
    }
    node = parent;
    ++*level;
  }
  return node;
}

// The root keeps one child, `kept`: that child becomes the root, and so on
// while the new root is an internal node with one entry.
void KeyFile::DropRoot(uint32_t kept) {
  StepGuard guard{static_cast<uint64_t>(depth_)};
  for (;;) {
    if (!guard.Step()) Damaged("the levels below the root loop");
    Node& root = GetNode(kept);
    SetParent(root, 0);
    SetLeft(root, 0);
    SetRight(root, 0);
    MarkDirty(kept);
    root_ = kept;
    --depth_;
    if (depth_ < 2 || Count(root) != 1) return;
    kept = PointerAt(root, 0);
  }
}

}  // namespace storage
