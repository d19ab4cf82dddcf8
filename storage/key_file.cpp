/*
 * Keeps one key of a data file as a tree of fixed-size nodes: leaves hold (value, record) entries
 * in order, and an internal entry holds a child and that child's greatest value. An operation
 * collects the nodes it reads in touched_ and changes them there; Commit writes the dirty ones,
 * then the header, and flushes. Insert and Delete find their place through Locate, then change the
 * tree from the leaf upwards. Cursors store a position with the change number at which it was
 * read, by which Moved and FollowDelete judge whether it still holds.
 */
#include "storage/key_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "storage/checked_io.h"
#include "storage/key_value.h"
#include "storage/sync_policy.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Bounds a walk along one level or up the parents: a damaged file whose
// links loop ends in the halt report after this many steps.
struct StepGuard {
  uint64_t limit;
  uint64_t taken = 0;
  // With a limit of 3 the fourth call is the first to return false. A level of n nodes needs at
  // most n - 1 steps to the right.
  bool Step() { return ++taken <= limit; }
};

// True when the user chose Retry for a device error on a flush; Abort halts.
bool RetryFlush(File& file, IoStatus st) {
  if (!IsDeviceError(st.sys_errno)) return false;
  runtime::DeviceErrorInfo info{file.path(), true, st.sys_errno};
  if (runtime::AskDeviceError(info) == runtime::DeviceAnswer::kRetry) return true;
  HaltForFile(file.path(), st, runtime::ErrorCode());
}

const KeyDeclaration& KeyOf(const FileDeclaration& file, int key_number) {
  if (key_number < 1 || static_cast<size_t>(key_number) > file.keys.size()) {
    runtime::Halt(runtime::kInternalError, "ERROR IN OPEN", 0,
                  "no key " + std::to_string(key_number) + " in " + file.name);
  }
  return file.keys[static_cast<size_t>(key_number - 1)];
}

// What Locate looks for in the leaves.
enum Bound : int {
  kAtValue,          // the first entry whose value is >= the value
  kAtValueRecord,    // the first entry >= (value, record)
  kAfterValueRecord  // the first entry > (value, record): the insertion point
};

}  // namespace

// The number becomes two base-36 digits after K: for CUST.DAT, key 1 gives CUST.K01, key 36
// CUST.K10 and key 37 CUST.K11. Numbers wrap at 1296, and the addition brings a negative one into
// range: -1 becomes 1295, KZZ.
std::string KeyFilePath(const std::string& data_path, int key_number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const size_t slash = data_path.find_last_of('/');
  const size_t dot = data_path.find_last_of('.');
  std::string base = data_path;
  // Only a dot after the last slash starts an extension; in a.b/CUST it belongs to the directory.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    base = data_path.substr(0, dot);
  }
  const int n = ((key_number % 1296) + 1296) % 1296;
  base += ".K";
  base += kDigits[n / 36];
  base += kDigits[n % 36];
  return base;
}

// ---------------------------------------------------------------------------
// Create, open, close

IoStatus KeyFile::Create(FileSystem& fs, const std::string& path, const FileDeclaration& file,
                         int key_number) {
  const KeyDeclaration& key = KeyOf(file, key_number);
  std::unique_ptr<File> f;
  IoStatus st = fs.Open(path, OpenKind::kCreate, false, &f);
  if (!st.ok()) return st;
  // The zeros of the second half are node 1 as an empty leaf: no entries, no neighbours, no
  // parent. It is both the root and the last leaf, so a key without entries has depth 1, not 0.
  std::array<uint8_t, 2 * kKeyNodeSize> bytes{};
  std::span<uint8_t> h(bytes.data(), kKeyNodeSize);
  le::PutLong(h, key_header::kRoot, 1);
  le::PutLong(h, key_header::kEntries, 0);
  le::PutLong(h, key_header::kNodes, 1);
  le::PutLong(h, key_header::kLastLeaf, 1);
  h[key_header::kAttributes] = key.attributes;
  h[key_header::kMaxEntries] = static_cast<uint8_t>(MaxKeyEntries(key.key_length));
  h[key_header::kComponents] = static_cast<uint8_t>(key.components.size());
  le::PutWord(h, key_header::kEntryLength, static_cast<uint16_t>(key.key_length + 4));
  le::PutWord(h, key_header::kDepth, 1);
  // Past the creation, a failed write or flush is that of any statement.
  storage::WriteOrHalt(*f, 0, bytes);
  SyncOrHalt(*f);
  return {};
}

// Returns 0 or an error code. A file that cannot be opened, is shorter than a header or has
// another entry length is the caller's to handle; a header whose counts contradict the file or
// each other halts.
int KeyFile::Open(FileSystem& fs, const std::string& path, const FileDeclaration& file,
                  int key_number, std::unique_ptr<KeyFile>* out) {
  const KeyDeclaration& key = KeyOf(file, key_number);
  std::unique_ptr<File> f;
  IoStatus st = fs.Open(path, OpenKind::kExisting, false, &f);
  if (!st.ok()) {
    return st.dos_error == kDosFileNotFound ? runtime::kKeyFileMustBeRebuilt : st.dos_error;
  }
  std::array<uint8_t, kKeyNodeSize> header{};
  size_t got = 0;
  st = f->ReadAt(0, header, &got);
  if (!st.ok()) return st.dos_error;
  if (got < kKeyNodeSize) return runtime::kInvalidKeyFile;
  if (le::Word(header, key_header::kEntryLength) != key.key_length + 4) {
    return runtime::kInvalidKeyFile;
  }
  std::unique_ptr<KeyFile> k(new KeyFile(std::move(f), file, key));
  k->header_ = header;
  k->root_ = le::Long(header, key_header::kRoot);
  k->entries_ = le::Long(header, key_header::kEntries);
  k->nodes_ = le::Long(header, key_header::kNodes);
  k->last_leaf_ = le::Long(header, key_header::kLastLeaf);
  k->last_record_ = le::Long(header, key_header::kLastRecord);
  k->first_record_ = le::Long(header, key_header::kFirstRecord);
  k->attributes_ = header[key_header::kAttributes];
  k->depth_ = le::Word(header, key_header::kDepth);
  // Every node up to the node count was written when it was made, so the
  // file holds them all. A count beyond the file would bound no walk and
  // would put the next new node far past the end of the file.
  const uint64_t size = SizeOrHalt(*k->file_, runtime::kInvalidKeyFile);
  // One more than the node count, because the header takes the first block: 5 nodes need 6 blocks.
  if (size / kKeyNodeSize < static_cast<uint64_t>(k->nodes_) + 1) {
    k->Damaged("the header counts " + std::to_string(k->nodes_) + " nodes, the file holds " +
               std::to_string(size / kKeyNodeSize == 0 ? 0 : size / kKeyNodeSize - 1));
  }
  // The depth says which level holds the leaves; a tree cannot have more
  // levels than nodes.
  if (k->depth_ < 1 || static_cast<uint32_t>(k->depth_) > k->nodes_) {
    k->Damaged("depth " + std::to_string(k->depth_) + " with " + std::to_string(k->nodes_) +
               " nodes");
  }
  if (k->root_ == 0 || k->root_ > k->nodes_) {
    runtime::Halt(runtime::kInvalidKeyFile, "ERROR IN GETNODE", 0,
                  path + ": root node " + std::to_string(k->root_));
  }
  // The root stays in memory between operations, so that a descent need not read it from the file.
  k->ReadNodeFromFile(k->root_, &k->root_node_);
  *out = std::move(k);
  return 0;
}

// Stores the addresses of the declaration and the key, not copies: the FileDeclaration given to
// Open must outlive this object.
KeyFile::KeyFile(std::unique_ptr<File> file, const FileDeclaration& decl, const KeyDeclaration& key)
    : file_(std::move(file)),
      path_(file_->path()),
      decl_(&decl),
      key_(&key),
      key_length_(key.key_length),
      max_entries_(MaxKeyEntries(key.key_length)) {}

// A flush still pending is made here too, but its failure is lost; Close returns it. After Close
// file_ is null and nothing happens.
KeyFile::~KeyFile() {
  if (file_ != nullptr) {
    if (SyncPending(*file_)) (void)file_->Sync();
    ForgetDeferred(*file_);
  }
}

IoStatus KeyFile::Close() {
  if (file_ == nullptr) return {};
  IoStatus st;
  if (SyncPending(*file_)) st = file_->Sync();
  ForgetDeferred(*file_);
  file_.reset();
  return st;
}

IoStatus KeyFile::Sync() {
  if (file_ == nullptr) return {};
  ForgetDeferred(*file_);
  return file_->Sync();
}

// ---------------------------------------------------------------------------
// Key values

void KeyFile::BuildValue(std::span<const uint8_t> record, std::vector<uint8_t>* value) const {
  BuildKeyValue(*decl_, *key_, record, value);
}

bool KeyFile::IsBlank(std::span<const uint8_t> value) const {
  return IsBlankKeyValue(*decl_, *key_, value);
}

// Insert and Delete both ask this first, so a value that was left out is not looked for when its
// record is deleted, which would halt.
bool KeyFile::LeavesOut(std::span<const uint8_t> value) const {
  return !keeps_blank() && IsBlank(value);
}

// ---------------------------------------------------------------------------
// Nodes

void KeyFile::Damaged(const std::string& what) const {
  // Does not return: IndexInParent, for one, ends in this call without a value, and callers go on
  // to use what was checked.
  runtime::Halt(runtime::kInvalidKeyFile, path_, 0, what);
}

void KeyFile::ReadNodeFromFile(uint32_t n, Node* node) {
  const size_t got =
      ReadOrHalt(*file_, static_cast<uint64_t>(n) * kKeyNodeSize, node->bytes, runtime::kInvalidKeyFile);
  if (got < kKeyNodeSize) Damaged("node " + std::to_string(n) + " is cut short");
  if (node->bytes[key_node::kCount] > max_entries_) {
    Damaged("node " + std::to_string(n) + " holds " + std::to_string(node->bytes[0]) +
            " entries, room for " + std::to_string(max_entries_));
  }
}

// Returns this operation's copy of node n, reading it on first use. The reference lasts until
// Discard, and callers keep it while they fetch or create other nodes, so touched_ must be a
// container that does not move its elements.
KeyFile::Node& KeyFile::GetNode(uint32_t n) {
  if (n == 0 || n > nodes_) {
    runtime::Halt(runtime::kInvalidKeyFile, "ERROR IN GETNODE", 0,
                  path_ + ": node " + std::to_string(n) + " of " + std::to_string(nodes_));
  }
  // The copy comes first even for the root, because it may already carry changes that root_node_
  // does not.
  auto it = touched_.find(n);
  if (it != touched_.end()) return it->second;
  Node& node = touched_[n];
  if (n == root_) {
    node = root_node_;
  } else {
    ReadNodeFromFile(n, &node);
  }
  return node;
}

KeyFile::Node& KeyFile::NewNode() {
  // New nodes go at the end of the file; the numbers of nodes that Delete emptied are not handed
  // out again. The caller reads the number from nodes_ right afterwards, before another NewNode
  // can raise it.
  ++nodes_;
  Node& node = touched_[nodes_];
  node.bytes.fill(0);
  MarkDirty(nodes_);
  return node;
}

void KeyFile::MarkDirty(uint32_t n) {
  if (std::find(dirty_.begin(), dirty_.end(), n) == dirty_.end()) dirty_.push_back(n);
}

// Insert and Delete raise changes_ before they get here, so the stamp is newer than the seen of a
// cursor filled earlier.
void KeyFile::MarkLeafChanged(uint32_t n) { leaf_changes_[n] = changes_; }

void KeyFile::WriteOrHalt(uint64_t offset, std::span<const uint8_t> data, bool put_node) {
  if (put_node) {
    const uint64_t n = offset / kKeyNodeSize;
    if (n == 0 || n > nodes_) {
      runtime::Halt(runtime::kInvalidKeyFile, "ERROR IN PUTNODE", 0,
                    path_ + ": node " + std::to_string(n) + " of " + std::to_string(nodes_));
    }
  }
  storage::WriteOrHalt(*file_, offset, data);
}

void KeyFile::WriteHeaderFields() {
  std::span<uint8_t> h(header_);
  le::PutLong(h, key_header::kRoot, root_);
  le::PutLong(h, key_header::kEntries, entries_);
  le::PutLong(h, key_header::kNodes, nodes_);
  le::PutLong(h, key_header::kLastLeaf, last_leaf_);
  le::PutLong(h, key_header::kLastRecord, last_record_);
  le::PutLong(h, key_header::kFirstRecord, first_record_);
  le::PutWord(h, key_header::kDepth, static_cast<uint16_t>(depth_));
}

// Writes every node the operation changed and the header, then flushes. A
// flush that fails on a device error and is retried writes everything again:
// after a failed flush the system may have dropped the unwritten pages.
void KeyFile::Commit() {
  std::sort(dirty_.begin(), dirty_.end());
  WriteHeaderFields();
  for (;;) {
    for (uint32_t n : dirty_) {
      WriteOrHalt(static_cast<uint64_t>(n) * kKeyNodeSize, touched_.at(n).bytes, true);
    }
    // The header is written after the nodes, so a halt in a node's write leaves the old root and
    // counts in the file.
    WriteOrHalt(0, header_, false);
    IoStatus st = SyncOrDefer(*file_);
    if (st.ok()) break;
    if (!RetryFlush(*file_, st)) HaltForFile(path_, st, runtime::ErrorCode());
  }
  // root_ may name a different node by now; without this refresh the next operation would start
  // from the old root's bytes. It has to precede Discard, which drops the copies.
  auto it = touched_.find(root_);
  if (it != touched_.end()) root_node_ = it->second;
  Discard();
}

// References handed out by GetNode die here. root_, entries_ and the other header fields are not
// taken back.
void KeyFile::Discard() {
  touched_.clear();
  dirty_.clear();
}

int KeyFile::Count(const Node& node) const {
  const int c = node.bytes[key_node::kCount];
  if (c > max_entries_) Damaged("a node holds more entries than it has room for");
  return c;
}
uint32_t KeyFile::Right(const Node& node) { return le::Long(node.bytes, key_node::kRight); }
uint32_t KeyFile::Left(const Node& node) { return le::Long(node.bytes, key_node::kLeft); }
uint32_t KeyFile::Parent(const Node& node) { return le::Long(node.bytes, key_node::kParent); }
void KeyFile::SetRight(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kRight, v); }
void KeyFile::SetLeft(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kLeft, v); }
void KeyFile::SetParent(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kParent, v); }

// An entry is a 4-byte pointer and then the value. In a leaf the pointer is a record number,
// higher up a child node. For a key of 10 bytes, entry 2 starts 28 bytes after kEntries and its
// value 32 bytes after.
uint32_t KeyFile::PointerAt(const Node& node, int i) const {
  return le::Long(node.bytes, key_node::kEntries + static_cast<size_t>(i) * entry_length());
}

// Points into the node: inserting or removing an entry changes what the span shows, so callers
// that go on changing nodes copy it first.
std::span<const uint8_t> KeyFile::ValueAt(const Node& node, int i) const {
  return std::span<const uint8_t>(node.bytes)
      .subspan(key_node::kEntries + static_cast<size_t>(i) * entry_length() + 4,
               static_cast<size_t>(key_length_));
}

KeyFile::Entry KeyFile::EntryAt(const Node& node, int i) const {
  auto v = ValueAt(node, i);
  return Entry{PointerAt(node, i), std::vector<uint8_t>(v.begin(), v.end())};
}

void KeyFile::PutEntry(Node& node, int i, const Entry& e) const {
  const size_t at = key_node::kEntries + static_cast<size_t>(i) * entry_length();
  le::PutLong(node.bytes, at, e.pointer);
  std::copy(e.value.begin(), e.value.end(), node.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

void KeyFile::SetValueAt(Node& node, int i, std::span<const uint8_t> value) const {
  const size_t at = key_node::kEntries + static_cast<size_t>(i) * entry_length() + 4;
  std::copy(value.begin(), value.end(), node.bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// REQUIRES: Count(node) < max_entries_, 0 <= i <= Count(node).
void KeyFile::InsertEntry(Node& node, int i, const Entry& e) const {
  const int c = Count(node);
  const size_t len = static_cast<size_t>(entry_length());
  uint8_t* base = node.bytes.data() + key_node::kEntries;
  std::memmove(base + (i + 1) * len, base + i * len, static_cast<size_t>(c - i) * len);
  PutEntry(node, i, e);
  node.bytes[key_node::kCount] = static_cast<uint8_t>(c + 1);
}

// Removes entry i and zeroes the place it leaves at the end.
KeyFile::Entry KeyFile::RemoveEntry(Node& node, int i) const {
  const int c = Count(node);
  Entry e = EntryAt(node, i);
  const size_t len = static_cast<size_t>(entry_length());
  uint8_t* base = node.bytes.data() + key_node::kEntries;
  std::memmove(base + i * len, base + (i + 1) * len, static_cast<size_t>(c - i - 1) * len);
  std::memset(base + (c - 1) * len, 0, len);
  node.bytes[key_node::kCount] = static_cast<uint8_t>(c - 1);
  return e;
}

// ---------------------------------------------------------------------------
// Searching

int KeyFile::CompareEntry(const Node& leaf, int i, std::span<const uint8_t> value,
                          uint32_t record) const {
  // The order is by value, then by record number, so entries with equal values still have one
  // fixed order and a (value, record) pair can be found by binary search.
  const int c = std::memcmp(ValueAt(leaf, i).data(), value.data(), static_cast<size_t>(key_length_));
  if (c != 0) return c;
  const uint32_t r = PointerAt(leaf, i);
  return r < record ? -1 : (r > record ? 1 : 0);
}

// The leaf to search for `value`: from the root, each internal level takes
// the first entry whose value is >= the value, walking right along the level
// while every entry is smaller. 0 when every entry of the key is smaller.
uint32_t KeyFile::DescendTo(std::span<const uint8_t> value) {
  uint32_t n = root_;
  for (int level = depth_; level > 1; --level) {
    StepGuard guard{nodes_};
    for (;;) {
      const Node& node = GetNode(n);
      const int c = Count(node);
      if (c == 0) Damaged("internal node " + std::to_string(n) + " is empty");
      // Finds the first entry that is not smaller. An entry's value is the greatest under its
      // child, so with 10, 20, 30 and the value 15 the way leads through 20: the child under 10
      // ends too early.
      int lo = 0, hi = c;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::memcmp(ValueAt(node, mid).data(), value.data(), static_cast<size_t>(key_length_)) < 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < c) {
        n = PointerAt(node, lo);
        break;
      }
      // In a sound tree this happens at the root only, which has no right neighbour: below it the
      // parent's entry has already promised a value that is large enough.
      n = Right(node);
      if (n == 0) return 0;
      if (!guard.Step()) Damaged("the right links of a level loop");
    }
  }
  return n;
}

uint32_t KeyFile::LeftmostLeaf() {
  uint32_t n = root_;
  for (int level = depth_; level > 1; --level) {
    const Node& node = GetNode(n);
    if (Count(node) == 0) Damaged("internal node " + std::to_string(n) + " is empty");
    n = PointerAt(node, 0);
  }
  return n;
}

// Copies value and record number out of the node, so the cursor outlives Discard, and notes the
// change number the position belongs to. index must be below the node's count.
void KeyFile::FillCursor(uint32_t leaf, int index, KeyCursor* cursor) {
  const Node& node = GetNode(leaf);
  cursor->leaf = leaf;
  cursor->index = index;
  auto v = ValueAt(node, index);
  cursor->value.assign(v.begin(), v.end());
  cursor->record = PointerAt(node, index);
  cursor->seen = changes_;
}

// ---------------------------------------------------------------------------
// Tree changes

int KeyFile::IndexInParent(uint32_t parent, uint32_t child) {
  const Node& p = GetNode(parent);
  const int c = Count(p);
  // Searches by pointer, not by value, because neighbouring nodes can have the same greatest value
  // when the key holds duplicates.
  for (int i = 0; i < c; ++i) {
    if (PointerAt(p, i) == child) return i;
  }
  Damaged("node " + std::to_string(child) + " names parent " + std::to_string(parent) +
          ", which does not point to it");
}

void KeyFile::AdoptChild(uint32_t child, uint32_t parent) {
  Node& c = GetNode(child);
  SetParent(c, parent);
  MarkDirty(child);
}

// The greatest value of `node` became `value`: rewrite its entry in the
// parent, and go on upwards while the rewritten entry is its node's last.
void KeyFile::RewriteUpwards(uint32_t node, std::span<const uint8_t> value) {
  std::vector<uint8_t> v(value.begin(), value.end());
  StepGuard guard{static_cast<uint64_t>(depth_)};
  while (node != root_) {
    if (!guard.Step()) Damaged("the parents of node " + std::to_string(node) + " loop");
    const uint32_t p = Parent(GetNode(node));
    if (p == 0) Damaged("node " + std::to_string(node) + " has no parent");
    const int i = IndexInParent(p, node);
    Node& parent = GetNode(p);
    SetValueAt(parent, i, v);
    MarkDirty(p);
    // A node's greatest value is that of its last entry; if another entry was rewritten, nothing
    // above changes.
    if (i != Count(parent) - 1) break;
    node = p;
  }
}

void KeyFile::NewRoot(uint32_t left_child, std::span<const uint8_t> left_max, uint32_t right_child,
                      std::span<const uint8_t> right_max) {
  Entry a{left_child, std::vector<uint8_t>(left_max.begin(), left_max.end())};
  Entry b{right_child, std::vector<uint8_t>(right_max.begin(), right_max.end())};
  Node& r = NewNode();
  const uint32_t rn = nodes_;
  InsertEntry(r, 0, a);
  InsertEntry(r, 1, b);
  AdoptChild(left_child, rn);
  AdoptChild(right_child, rn);
  root_ = rn;
  ++depth_;
}

// Places entry `e` at position p of node x on `level` (1 = leaves), p being
// before an existing entry, so the node's greatest value does not change.
void KeyFile::PlaceEntry(uint32_t x, int p, const Entry& e, bool leaf, int level,
                         KeyInsertReport* report) {
  // PlaceEntry calls itself for the parent with level + 1, so parent links that go round in a
  // circle end here.
  if (level > depth_) Damaged("the parents of node " + std::to_string(x) + " loop");
  Node& xn = GetNode(x);
  const int c = Count(xn);
  if (c < max_entries_) {
    InsertEntry(xn, p, e);
    MarkDirty(x);
    if (leaf) {
      MarkLeafChanged(x);
      report->leaf = x;
      report->index = p;
    } else {
      AdoptChild(e.pointer, x);
    }
    return;
  }

  // Full: move one entry to a left neighbour that has room.
  const uint32_t l = Left(xn);
  if (l != 0) {
    Node& ln = GetNode(l);
    const int lc = Count(ln);
    if (lc < max_entries_) {
      Entry moved;
      // Room for 4, with 10, 20 in the left node and 30, 40, 50, 60 here: inserting 25 (p = 0)
      // just appends it to the left node. Inserting 45 (p = 2) moves 30 over, and 45 goes to place
      // 1 of 40, 50, 60, because the others moved down by one.
      if (p == 0) {
        moved = e;
        InsertEntry(ln, lc, e);
        if (leaf) {
          report->leaf = l;
          report->index = lc;
        }
      } else {
        moved = RemoveEntry(xn, 0);
        InsertEntry(ln, lc, moved);
        InsertEntry(xn, p - 1, e);
        if (leaf) {
          report->leaf = x;
          report->index = p - 1;
        } else {
          AdoptChild(e.pointer, x);
        }
        MarkDirty(x);
      }
      MarkDirty(l);
      if (leaf) {
        MarkLeafChanged(l);
        if (p != 0) MarkLeafChanged(x);
      } else {
        AdoptChild(moved.pointer, l);
      }
      // The left node has a new greatest value and may hang under another parent than x, so the
      // rewrite starts from it. The greatest value of x has not changed.
      RewriteUpwards(l, moved.value);
      return;
    }
  }

  // Split: a new node to the left takes the first half of a leaf, or the
  // first entry of an internal node.
  Node& nn = NewNode();
  const uint32_t n = nodes_;
  const uint32_t old_left = Left(xn);
  SetLeft(nn, old_left);
  SetRight(nn, x);
  if (old_left != 0) {
    SetRight(GetNode(old_left), n);
    MarkDirty(old_left);
  }
  SetLeft(xn, n);
  // Each entry moved out of an internal node is a child whose parent link must be written again. A
  // leaf with room for 10 gives up 5: with p = 7 the new entry then goes to place 2 of x, with p =
  // 5 to the end of the new node.
  const int h = leaf ? max_entries_ / 2 : 1;
  {
    const size_t len = static_cast<size_t>(entry_length());
    uint8_t* from = xn.bytes.data() + key_node::kEntries;
    uint8_t* to = nn.bytes.data() + key_node::kEntries;
    std::memcpy(to, from, static_cast<size_t>(h) * len);
    std::memmove(from, from + h * len, static_cast<size_t>(c - h) * len);
    std::memset(from + (c - h) * len, 0, static_cast<size_t>(h) * len);
    nn.bytes[key_node::kCount] = static_cast<uint8_t>(h);
    xn.bytes[key_node::kCount] = static_cast<uint8_t>(c - h);
  }
  if (p <= h) {
    InsertEntry(nn, p, e);
    if (leaf) {
      report->leaf = n;
      report->index = p;
    }
  } else {
    InsertEntry(xn, p - h, e);
    if (leaf) {
      report->leaf = x;
      report->index = p - h;
    }
  }
  MarkDirty(x);
  if (leaf) {
    MarkLeafChanged(x);
    MarkLeafChanged(n);
  } else {
    for (int i = 0; i < Count(nn); ++i) AdoptChild(PointerAt(nn, i), n);
    if (p > h) AdoptChild(e.pointer, x);
  }
  // Taken after the insertion, because e may be the new node's last entry, and copied, because the
  // span lies in the node.
  const auto nmax = ValueAt(nn, Count(nn) - 1);
  Entry up{n, std::vector<uint8_t>(nmax.begin(), nmax.end())};
  if (x == root_) {
    const auto xmax = ValueAt(xn, Count(xn) - 1);
    NewRoot(n, up.value, x, std::vector<uint8_t>(xmax.begin(), xmax.end()));
    return;
  }
  const uint32_t parent = Parent(xn);
  if (parent == 0) Damaged("node " + std::to_string(x) + " has no parent");
  // Provisional: the call below adopts n into whichever node takes its entry, which need not be
  // this parent.
  SetParent(nn, parent);
  const int at = IndexInParent(parent, x);
  // The new node's values are not greater than those of x, so its entry goes just before that of
  // x. With leaf false the report keeps the leaf position set above.
  PlaceEntry(parent, at, up, false, level + 1, report);
}

// The append path: `e` comes after every entry of the key.
void KeyFile::AppendEntry(const Entry& e, KeyInsertReport* report) {
  // An append splits no node: a full one stays full, and a new one with a single entry starts
  // beside it. Values added in ascending order thus leave full leaves behind them.
  const uint32_t ll = last_leaf_;
  Node& lln = GetNode(ll);
  if (Right(lln) != 0) Damaged("last leaf " + std::to_string(ll) + " has a right neighbour");
  const int c = Count(lln);
  if (c == 0 && ll != root_) Damaged("last leaf " + std::to_string(ll) + " is empty");
  if (c < max_entries_) {
    InsertEntry(lln, c, e);
    MarkDirty(ll);
    MarkLeafChanged(ll);
    report->leaf = ll;
    report->index = c;
  } else {
    Node& nn = NewNode();
    const uint32_t n = nodes_;
    InsertEntry(nn, 0, e);
    SetLeft(nn, ll);
    SetRight(lln, n);
    MarkDirty(ll);
    // The old last leaf gets a new right link, but its entries stay where they were, so cursors in
    // it still hold and it is not marked.
    MarkLeafChanged(n);
    report->leaf = n;
    report->index = 0;
    last_leaf_ = n;
    // Each full node on the way up gains a right neighbour holding one entry.
    uint32_t old_child = ll;
    uint32_t new_child = n;
    StepGuard guard{static_cast<uint64_t>(depth_)};
    for (;;) {
      if (!guard.Step()) Damaged("the parents of node " + std::to_string(ll) + " loop");
      // With room for 4 and a full root over 4 full leaves, the append makes a fifth leaf, then a
      // second internal node holding only that leaf, then a root over both, and the depth goes
      // from 2 to 3.
      if (old_child == root_) {
        const Node& oc = GetNode(old_child);
        const auto omax = ValueAt(oc, Count(oc) - 1);
        NewRoot(old_child, std::vector<uint8_t>(omax.begin(), omax.end()), new_child, e.value);
        break;
      }
      const uint32_t p = Parent(GetNode(old_child));
      if (p == 0) Damaged("node " + std::to_string(old_child) + " has no parent");
      Node& pn = GetNode(p);
      const int pc = Count(pn);
      // The new child belongs at the very end of the level above, so p must have no right
      // neighbour and must end with the old child.
      if (Right(pn) != 0 || pc == 0 || PointerAt(pn, pc - 1) != old_child) {
        Damaged("node " + std::to_string(p) + " is not the last of its level");
      }
      if (pc < max_entries_) {
        InsertEntry(pn, pc, Entry{new_child, e.value});
        MarkDirty(p);
        AdoptChild(new_child, p);
        break;
      }
      Node& qn = NewNode();
      const uint32_t q = nodes_;
      InsertEntry(qn, 0, Entry{new_child, e.value});
      SetLeft(qn, p);
      SetRight(pn, q);
      MarkDirty(p);
      AdoptChild(new_child, q);
      old_child = p;
      new_child = q;
    }
  }
  // Every ancestor's last entry now carries the new greatest value. The
  // leaf lies depth - 1 levels below the root: a header naming another
  // node as the last leaf has just put a record number into it.
  uint32_t node = report->leaf;
  StepGuard guard{static_cast<uint64_t>(depth_)};
  while (node != root_) {
    if (!guard.Step()) Damaged("the parents of node " + std::to_string(node) + " loop");
    const uint32_t p = Parent(GetNode(node));
    if (p == 0) Damaged("node " + std::to_string(node) + " has no parent");
    Node& pn = GetNode(p);
    const int pc = Count(pn);
    if (pc == 0 || PointerAt(pn, pc - 1) != node) {
      Damaged("node " + std::to_string(p) + " does not end with node " + std::to_string(node));
    }
    // When the last leaf had room, this is the only place that raises the values above it; without
    // it a later descent would find every entry of the root too small and miss e.
    SetValueAt(pn, pc - 1, e.value);
    MarkDirty(p);
    node = p;
  }
  if (guard.taken != static_cast<uint64_t>(depth_ - 1)) {
    Damaged("last leaf " + std::to_string(ll) + " is not a leaf");
  }
}

// Finds the first entry that meets the bound, or returns false, with leaf and index untouched,
// when the whole key lies before it. For entries (A,1), (A,3), (B,2) and the pair (A,3), kAtValue
// gives place 0, kAtValueRecord place 1 and kAfterValueRecord place 2.
bool KeyFile::Locate(std::span<const uint8_t> value, uint32_t record, int bound, uint32_t* leaf,
                     int* index) {
  uint32_t n = DescendTo(value);
  if (n == 0) return false;
  StepGuard guard{nodes_};
  for (;;) {
    const Node& node = GetNode(n);
    const int c = Count(node);
    if (c == 0 && n != root_) Damaged("leaf " + std::to_string(n) + " is empty");
    int lo = 0, hi = c;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      bool before;
      if (bound == kAtValue) {
        before = std::memcmp(ValueAt(node, mid).data(), value.data(),
                             static_cast<size_t>(key_length_)) < 0;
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
    if (lo < c) {
      *leaf = n;
      *index = lo;
      return true;
    }
    // Needed for duplicates: when several leaves hold only A, DescendTo stops at the first of them
    // by value alone, and the wanted record number may lie further right.
    n = Right(node);
    if (n == 0) return false;
    if (!guard.Step()) Damaged("the right links of the leaves loop");
  }
}

// ---------------------------------------------------------------------------
// Insert and delete

KeyInsertReport KeyFile::Insert(std::span<const uint8_t> value, uint32_t record) {
  Discard();
  KeyInsertReport report;
  if (value.size() != static_cast<size_t>(key_length_)) {
    runtime::Halt(runtime::kInternalError, "ERROR IN ADDKEY ", 0, path_);
  }
  if (LeavesOut(value)) return report;
  // Raised before a leaf is marked; with the old number Moved would miss this change for cursors
  // filled since the last one.
  ++changes_;
  Entry e{record, std::vector<uint8_t>(value.begin(), value.end())};
  uint32_t leaf = 0;
  int index = 0;
  // Looks for the place after the pair. An entry that goes before an existing one cannot become
  // the last, so only the append sets last_record_.
  const bool inside = Locate(value, record, kAfterValueRecord, &leaf, &index);
  ++entries_;
  if (!inside) {
    AppendEntry(e, &report);
    last_record_ = record;
    if (entries_ == 1) first_record_ = record;
  } else {
    PlaceEntry(leaf, index, e, true, 1, &report);
    // PlaceEntry may have put the entry into another leaf than Locate named, so the test uses the
    // report. The key's first entry is at place 0 of the leaf with no left neighbour.
    if (report.index == 0 && Left(GetNode(report.leaf)) == 0) first_record_ = record;
  }
  Commit();
  report.inserted = true;
  return report;
}

KeyDeleteReport KeyFile::Delete(std::span<const uint8_t> value, uint32_t record) {
  Discard();
  KeyDeleteReport report;
  if (value.size() != static_cast<size_t>(key_length_)) {
    runtime::Halt(runtime::kInternalError, "ERROR IN DELETE", 0, path_);
  }
  if (LeavesOut(value)) return report;
  uint32_t leaf = 0;
  int index = 0;
  // Locate stops at the first entry not below the pair, which may be a later one, so equality is
  // tested separately. A missing pair halts before changes_ or a node is changed.
  if (!Locate(value, record, kAtValueRecord, &leaf, &index) ||
      CompareEntry(GetNode(leaf), index, value, record) != 0) {
    Discard();
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, "UNABLE TO DELETE KEY", 0, path_);
  }
  ++changes_;
  Node& ln = GetNode(leaf);
  const int c = Count(ln);
  report.leaf = leaf;
  report.index = index;
  report.former_right = Right(ln);
  report.former_left = Left(ln);

  if (entries_ > 0) --entries_;
  const bool is_last = leaf == last_leaf_ && index == c - 1;
  const bool is_first = Left(ln) == 0 && index == 0;
  // The header's first and last record are worked out while the leaf is still whole. StepPrev and
  // StepNext are used here because the Discard in Prev and Next would leave ln dangling. Removing
  // the only entry makes both 0.
  if (is_last || is_first) {
    KeyCursor around;
    around.leaf = leaf;
    around.index = index;
    if (is_last) last_record_ = StepPrev(&around) ? around.record : 0;
    around.leaf = leaf;
    around.index = index;
    if (is_first) first_record_ = StepNext(&around) ? around.record : 0;
  }

  if (leaf == root_) {
    // The only leaf: it stays the root and the last leaf, also when empty.
    if (c == 1) {
      GetNode(leaf).bytes.fill(0);
      report.leaf_emptied = true;
    } else {
      RemoveEntry(GetNode(leaf), index);
    }
    MarkDirty(leaf);
    MarkLeafChanged(leaf);
    Commit();
    report.deleted = true;
    last_delete_ = {changes_, leaf, index, report.leaf_emptied};
    return report;
  }
  // Has to happen before the loop below, which zeroes the leaf and its links.
  if (leaf == last_leaf_ && c == 1) last_leaf_ = Left(ln);

  // Nodes that would become empty go, from the leaf upwards.
  uint32_t node = leaf;
  int at = index;
  int level = 1;
  // Climbs while the entry to remove is its node's only one; such a node is unlinked from its
  // neighbours and zeroed, and its entry in the parent is the next to go. Afterwards node is where
  // the climb stopped, and at the entry to take out of it.
  while (node != root_ && Count(GetNode(node)) == 1) {
    if (level > depth_) Damaged("the parents of node " + std::to_string(leaf) + " loop");
    Node& gone = GetNode(node);
    const uint32_t l = Left(gone);
    const uint32_t r = Right(gone);
    const uint32_t p = Parent(gone);
    if (p == 0) Damaged("node " + std::to_string(node) + " has no parent");
    if (l != 0) {
      SetRight(GetNode(l), r);
      MarkDirty(l);
    }
    if (r != 0) {
      SetLeft(GetNode(r), l);
      MarkDirty(r);
    }
    at = IndexInParent(p, node);
    GetNode(node).bytes.fill(0);
    MarkDirty(node);
    if (level == 1) {
      MarkLeafChanged(node);
      report.leaf_emptied = true;
    }
    node = p;
    ++level;
  }

  Node& nn = GetNode(node);
  const int nc = Count(nn);
  // Taking the only entry from an internal root would leave a tree without leaves. Insert and
  // Delete do not leave a root with one child behind, so the file is taken as unusable.
  if (level > 1 && node == root_ && nc == 1) {
    Discard();
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, path_, 0, "the root has a single child");
  }
  if (level > 1 && node == root_ && nc == 2) {
    // The root keeps one child: that child becomes the root, and so on while
    // the new root is an internal node with one entry.
    uint32_t other = PointerAt(nn, 1 - at);
    StepGuard guard{static_cast<uint64_t>(depth_)};
    for (;;) {
      if (!guard.Step()) Damaged("the levels below the root loop");
      Node& o = GetNode(other);
      // A root has no parent and no neighbours; leftover links would lead to zeroed nodes or to
      // the former root.
      SetParent(o, 0);
      SetLeft(o, 0);
      SetRight(o, 0);
      MarkDirty(other);
      root_ = other;
      --depth_;
      // depth_ is already lowered here. At depth 1 the new root is a leaf, which may hold a single
      // entry; above that a single child would be a needless level, and the walk goes on down.
      if (depth_ >= 2 && Count(o) == 1) {
        other = PointerAt(o, 0);
        continue;
      }
      break;
    }
  } else {
    RemoveEntry(nn, at);
    MarkDirty(node);
    if (level == 1) MarkLeafChanged(node);
    const int left = Count(nn);
    // left is the count after the removal, so at == left means that the last entry went and the
    // greatest value shrank. When 30 goes from 10, 20, 30, the parent's entry becomes 20.
    if (at == left && left > 0) {
      const auto v = ValueAt(nn, left - 1);
      RewriteUpwards(node, std::vector<uint8_t>(v.begin(), v.end()));
    }
  }
  Commit();
  report.deleted = true;
  last_delete_ = {changes_, leaf, index, report.leaf_emptied};
  return report;
}

// ---------------------------------------------------------------------------
// Cursors

bool KeyFile::Moved(const KeyCursor& cursor) const {
  if (cursor.leaf == 0) return false;
  auto it = leaf_changes_.find(cursor.leaf);
  return it != leaf_changes_.end() && it->second > cursor.seen;
}

CursorAfterDelete KeyFile::FollowDelete(KeyCursor* cursor) {
  const RemovedEntry& removed = last_delete_;
  // Works only for the newest change: after a further insert or delete last_delete_ no longer
  // describes the tree, and the cursor is left alone, seen included.
  if (removed.change != changes_ || cursor->seen >= removed.change) {
    return CursorAfterDelete::kUnmoved;
  }
  // With A, B, C, D in the leaf and B (index 1) removed, a cursor on A stays, one on B steps back
  // to A, and one on D goes from index 3 to 2 and is still on D.
  if (cursor->leaf != removed.leaf || cursor->index < removed.index) {
    cursor->seen = changes_;
    return CursorAfterDelete::kUnmoved;
  }
  KeyCursor found;
  if (removed.leaf_emptied) {
    // The leaf is gone: the first entry of the next leaf, or else the last
    // entry of the previous one.
    const SeekResult r = Seek(cursor->value, cursor->record, &found);
    if (found.leaf == 0) {
      *cursor = KeyCursor{};
      return CursorAfterDelete::kKeyEmpty;
    }
    *cursor = std::move(found);
    return r == SeekResult::kPastEnd ? CursorAfterDelete::kBackOnPrevious
                                     : CursorAfterDelete::kOnFollowing;
  }
  if (cursor->index == 0) {
    // It stood on the removed entry: index 0 now holds the one after.
    Seek(cursor->value, cursor->record, &found);
    *cursor = std::move(found);
    return CursorAfterDelete::kOnFollowing;
  }
  if (cursor->index == removed.index) {
    found.leaf = removed.leaf;
    found.index = removed.index;
    Prev(&found);  // index - 1 of the same leaf, which kept its other entries
    *cursor = std::move(found);
    return CursorAfterDelete::kBackOnPrevious;
  }
  cursor->index -= 1;
  cursor->seen = changes_;
  return CursorAfterDelete::kBackOnSame;
}

bool KeyFile::First(KeyCursor* cursor) {
  Discard();
  const uint32_t leaf = LeftmostLeaf();
  const bool found = Count(GetNode(leaf)) > 0;
  if (found) FillCursor(leaf, 0, cursor);
  Discard();
  return found;
}

// Goes straight to last_leaf_ without a descent. c is a copy, so it can be used after Discard,
// while node cannot.
bool KeyFile::Last(KeyCursor* cursor) {
  Discard();
  const Node& node = GetNode(last_leaf_);
  const int c = Count(node);
  if (c == 0 && last_leaf_ != root_) Damaged("last leaf " + std::to_string(last_leaf_) + " is empty");
  if (c > 0) FillCursor(last_leaf_, c - 1, cursor);
  Discard();
  return c > 0;
}

// Steps from the leaf and index in the cursor without asking Moved, so after a change to that leaf
// it counts from whatever now stands there. On false the cursor is unchanged.
bool KeyFile::Next(KeyCursor* cursor) {
  Discard();
  const bool found = StepNext(cursor);
  Discard();
  return found;
}

bool KeyFile::Prev(KeyCursor* cursor) {
  Discard();
  const bool found = StepPrev(cursor);
  Discard();
  return found;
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
  CheckNeighbours(cursor->leaf, r);
  FillCursor(r, 0, cursor);
  return true;
}

bool KeyFile::StepPrev(KeyCursor* cursor) {
  if (cursor->leaf == 0) return false;
  const Node& node = GetNode(cursor->leaf);
  const int c = Count(node);
  if (cursor->index > 0 && c > 0) {
    // The leaf may have shrunk since: index 7 in a leaf that now has 4 entries goes to 3, not 6.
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
    Damaged("leaves " + std::to_string(left) + " and " + std::to_string(right) +
            " do not link to each other");
  }
  // The right leaf must start with a strictly greater pair, so entries rise with each step to the
  // right and a circle of leaves cannot pass.
  if (CompareEntry(r, 0, ValueAt(l, lc - 1), PointerAt(l, lc - 1)) <= 0) {
    Damaged("leaf " + std::to_string(right) + " does not follow leaf " + std::to_string(left));
  }
}

// Compares by value only and lands on the first of several duplicates. When every value is
// smaller, the cursor goes to the last entry of the key, or is reset when there is none.
SeekResult KeyFile::SeekFirstAtOrAbove(std::span<const uint8_t> value, KeyCursor* cursor) {
  Discard();
  uint32_t leaf = 0;
  int index = 0;
  if (!Locate(value, 0, kAtValue, &leaf, &index)) {
    Discard();
    if (!Last(cursor)) *cursor = KeyCursor{};
    return SeekResult::kPastEnd;
  }
  FillCursor(leaf, index, cursor);
  Discard();
  return CompareKeyValues(cursor->value, value) == 0 ? SeekResult::kExact : SeekResult::kGreater;
}

// value must not lie in the target cursor: FillCursor overwrites that cursor's value before the
// comparison at the end. FollowDelete seeks into a separate cursor.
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
  return CompareKeyValues(cursor->value, value) == 0 && cursor->record == record
             ? SeekResult::kExact
             : SeekResult::kGreater;
}

// Counts through the leaves from the left. With leaves of 5, 5 and 3 entries, n = 7 leaves 2 after
// the first leaf, which is index 1 of the second. 0 or a number past the end gives false.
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

// The reverse of NthEntry, by record number alone: it looks at each entry up to the first match.
// In leaves of 5, 5 and 3, index 0 of the third gives 11; 0 means not found.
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
