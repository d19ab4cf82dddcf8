#pragma once
// Key files: one B+-tree of 512-byte nodes per key of a data file. The leaves
// hold one entry per record (key value, record number), linked left and right
// so that records can be read in key order both ways; internal entries point
// to a child and carry the greatest key value of that child's subtree.
// docs/key_file_format.md has the byte tables.
//
// Node n (n >= 1) is at file offset n * 512; node 0 is the header:
//
//   offset size  header field
//     0    long  root node number
//     4    long  number of entries
//     8    long  number of nodes (highest node number in use)
//    12    long  last (rightmost) leaf
//    16    long  record number of the last entry in key order (0 = none)
//    20    long  record number of the first entry in key order (0 = none)
//    24    4     zero
//    28    byte  key attribute byte (kKey* of declarations.h)
//    29    byte  maximum entries per node = 499 / entry length
//    30    byte  number of key components
//    31    word  entry length = key length + 4
//    33    word  depth (1 = the root is a leaf)
//    35    477   zero
//
//   offset size  node field
//     0    byte  entries in use
//     1    long  right neighbour on the same level (0 = none)
//     5    long  left neighbour on the same level (0 = none)
//     9    long  parent (0 for the root)
//    13    ...   entries, packed; the rest of the node is zero
//
// An entry is a long (leaf: record number; internal node: child node) and the
// key value. Entries are ordered by value as unsigned bytes, equal values by
// record number. Emptied nodes are zeroed and never reused.
//
// Every operation that changes the tree writes each changed node and the
// header at its end. A key file of a data file's set is written inside the
// statement's journal record, which makes the change durable (journal.h);
// one opened on its own (the benchmarks, tests) is flushed after each
// change instead, through sync_policy.h, which a bulk job may set to defer
// the flush. Damage found on the way (a node number 0 or past
// the node count, a count beyond a node's room, links that loop, a parent
// that does not point back) stops the program with error 38; a failed read
// or write stops it naming the key file.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/file/block_cache.h"
#include "storage/file/file_layer.h"
#include "storage/schema/declarations.h"

namespace storage {

inline constexpr size_t kKeyNodeSize = 512;
inline constexpr size_t kKeyNodeHead = 13;                           // count, right, left, parent
inline constexpr size_t kKeyNodeRoom = kKeyNodeSize - kKeyNodeHead;  // 499

// Header offsets (node 0).
namespace key_header {
inline constexpr size_t kRoot = 0;
inline constexpr size_t kEntries = 4;
inline constexpr size_t kNodes = 8;
inline constexpr size_t kLastLeaf = 12;
inline constexpr size_t kLastRecord = 16;
inline constexpr size_t kFirstRecord = 20;
inline constexpr size_t kAttributes = 28;
inline constexpr size_t kMaxEntries = 29;
inline constexpr size_t kComponents = 30;
inline constexpr size_t kEntryLength = 31;
inline constexpr size_t kDepth = 33;
}  // namespace key_header

// Node offsets.
namespace key_node {
inline constexpr size_t kCount = 0;
inline constexpr size_t kRight = 1;
inline constexpr size_t kLeft = 5;
inline constexpr size_t kParent = 9;
inline constexpr size_t kEntries = 13;
}  // namespace key_node

// Entries per node for a key length: 499 / (key length + 4).
inline constexpr int MaxKeyEntries(int key_length) { return static_cast<int>(kKeyNodeRoom) / (key_length + 4); }

// The key file of key `key_number` (from 1): the data file's path with its
// extension replaced by K and the number as two base-36 digits (K01, K0A, K10).
std::string KeyFilePath(const std::string& data_path, int key_number);

// A position in the leaves: leaf node and index in it, with the value and
// record number of the entry there. leaf == 0: no position. `seen` is the
// key file's change count when it filled the cursor: a later change to the
// entries of that leaf may have moved the entry away from its index
// (KeyFile::Moved).
struct KeyCursor {
  uint32_t leaf = 0;
  int index = 0;
  std::vector<uint8_t> value;
  uint32_t record = 0;
  uint64_t seen = 0;
};

// Where a cursor stands after a Delete (KeyFile::FollowDelete).
enum class CursorAfterDelete {
  kUnmoved,         // on its own entry at its own index, or filled after the Delete
  kOnFollowing,     // it stood on the removed entry and now stands on the one
                    // that followed it (the first of the next leaf when its
                    // leaf went)
  kBackOnPrevious,  // it stood on the removed entry and now stands one index
                    // back, on the one before it (the last entry of the key
                    // when its leaf went and no leaf follows)
  kBackOnSame,      // it lay after the removed entry in the same leaf and
                    // moved one index back with its own entry
  kKeyEmpty,        // the key has no entries left; the cursor is empty
};

enum class SeekResult {
  kExact,    // the cursor is on an entry equal to the one sought
  kGreater,  // the cursor is on the first entry after it
  kPastEnd,  // every entry is smaller: the cursor is on the last entry
             // (leaf 0 when the key is empty)
};

// What an insertion did.
struct KeyInsertReport {
  bool inserted = false;  // false: a blank value left out
  uint32_t leaf = 0;      // where the new entry now stands
  int index = 0;
};

// What a deletion did.
struct KeyDeleteReport {
  bool deleted = false;       // false: a blank value left out
  uint32_t leaf = 0;          // the leaf the entry was removed from
  int index = 0;              // its index there
  bool leaf_emptied = false;  // the leaf lost its only entry and is
                              // gone (or the key is now empty)
  uint32_t former_right = 0;  // its neighbours before it went
  uint32_t former_left = 0;
};

// Who makes a key file's changes durable.
enum class KeyFlushes {
  kEachChange,  // the key file, flushing after each change
  kByJournal,   // the journal of the statement that makes the change
};

class KeyFile {
 public:
  // Writes a new key file: the header and an empty root leaf (node 1),
  // 1024 bytes, flushed. The file is closed again. Returns the failure to
  // create the file; a failed write or flush asks about a device error and
  // otherwise stops the program naming the key file.
  static IoStatus Create(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number);

  // Opens the key file of key `key_number` of `file` and reads its root.
  // Returns 0, or the error code: 46 for a missing file, 38 for a header
  // shorter than 512 bytes or with an entry length other than the declared
  // key length + 4, another DOS error its own code. A root that cannot be
  // read, a depth of 0 or above the node count, or a file shorter than the
  // nodes its header counts stops the program with error 38.
  static int Open(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                  std::unique_ptr<KeyFile>* out, KeyFlushes flushes = KeyFlushes::kEachChange);

  // A file destroyed without Close() still flushes a deferred flush, but
  // cannot report its failure: bulk jobs call Close() or SyncDeferred().
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // Flushes what a deferred flush left pending and closes the file. Nothing
  // else is written (every change was written when it was made).
  IoStatus Close();

  // Key value of a record of the declared file (key_value.h).
  void BuildValue(std::span<const uint8_t> record, std::vector<uint8_t>* value) const;
  // True when the value is blank-or-zero.
  bool IsBlank(std::span<const uint8_t> value) const;
  // True when the record's value is blank-or-zero and the key leaves such
  // records out: it has no entry in this key.
  bool LeavesOut(std::span<const uint8_t> value) const;

  // REQUIRES: value.size() == key_length().
  // Inserts (value, record). A blank-or-zero value inserts nothing unless the
  // key keeps blank keys. Writes (and, kEachChange, flushes) before it
  // returns.
  KeyInsertReport Insert(std::span<const uint8_t> value, uint32_t record);
  // Removes the entry (value, record). A blank-or-zero value removes nothing
  // unless the key keeps blank keys. A missing entry stops the program with
  // "UNABLE TO DELETE KEY" and error 46.
  KeyDeleteReport Delete(std::span<const uint8_t> value, uint32_t record);

  // Cursor primitives. The bool ones fill the whole cursor (leaf, index,
  // value, record) when they return true and leave it as it was when they
  // return false. The seeks always fill it: the entry found, or on kPastEnd
  // the last entry (an empty cursor, leaf 0, when the key is empty).
  bool First(KeyCursor* cursor);
  bool Last(KeyCursor* cursor);
  // The next (previous) entry after the cursor's leaf and index; false at
  // the end (start) of the key.
  bool Next(KeyCursor* cursor);
  bool Prev(KeyCursor* cursor);
  // REQUIRES (both seeks): value.size() == key_length().
  // The first entry >= value.
  SeekResult SeekFirstAtOrAbove(std::span<const uint8_t> value, KeyCursor* cursor);
  // The entry (value, record), or the first entry after it.
  SeekResult Seek(std::span<const uint8_t> value, uint32_t record, KeyCursor* cursor);
  // The n-th entry in key order, from 1.
  bool NthEntry(uint32_t n, KeyCursor* cursor);
  // The ordinal (from 1) of the first entry with this record number counting
  // through the leaves from the left; 0 when there is none.
  uint32_t OrdinalOf(uint32_t record);
  // The record numbers of the entries that follow the cursor's (forward) or
  // come before it (backward) in its own leaf, nearest first: the records a
  // walk from the cursor reads next. Valid until the next call.
  // REQUIRES: a cursor that a step or a seek filled, not moved since.
  std::span<const uint32_t> RecordsAhead(const KeyCursor& cursor, bool forward);
  // The value of the entry the cursor stands on, which a cursor that a SET
  // by value placed does not hold; false when its index lies outside its
  // leaf.
  // REQUIRES: a cursor not moved since it was filled.
  bool EntryValue(const KeyCursor& cursor, std::vector<uint8_t>* value);

  // Every Insert and Delete that adds or removes an entry is one change.
  uint64_t change_count() const { return changes_; }
  // True when a change after the key file filled `cursor` changed the
  // entries of its leaf, so that its index may no longer hold its entry:
  // Seek finds it again by its value and record number.
  bool Moved(const KeyCursor& cursor) const;
  // Moves a cursor filled before the last change, when that change was a
  // Delete, so that it reads on from the removed entry as the DELETE
  // statement does: a cursor in the leaf of the removed entry at or after
  // it moves (see CursorAfterDelete); any other is left as it was. The
  // cursor counts as filled now.
  // REQUIRES: no change before that Delete moved the cursor (Moved() false).
  CursorAfterDelete FollowDelete(KeyCursor* cursor);

  // Flushes the key file now (whatever the deferral setting).
  IoStatus Sync();

  // Forgets the nodes kept besides the root (a statement stopped half way,
  // so that what it wrote may never reach the file).
  void ForgetCachedNodes() {
    inner_cache_.GiveBack();
    cache_.GiveBack();
    walk_leaf_ = 0;
  }

  const std::string& path() const { return path_; }
  int key_length() const { return key_length_; }
  int entry_length() const { return key_length_ + 4; }
  int max_entries() const { return max_entries_; }
  uint8_t attributes() const { return attributes_; }
  bool allows_duplicates() const { return (attributes_ & kKeyDuplicates) != 0; }
  bool keeps_blank() const { return (attributes_ & kKeyKeepBlank) != 0; }
  uint32_t root() const { return root_; }
  uint32_t entries() const { return entries_; }
  uint32_t node_count() const { return nodes_; }
  uint32_t last_leaf() const { return last_leaf_; }
  uint32_t first_record() const { return first_record_; }
  uint32_t last_record() const { return last_record_; }
  int depth() const { return depth_; }

 private:
  // The bytes of a node wherever they lie: in a Node, or in a cache.
  using NodeView = std::span<const uint8_t, kKeyNodeSize>;
  struct Node {
    std::array<uint8_t, kKeyNodeSize> bytes{};
    operator NodeView() const { return NodeView(bytes); }
  };
  struct Entry {
    uint32_t pointer = 0;
    std::vector<uint8_t> value;
  };

  KeyFile(std::unique_ptr<File> file, const FileDeclaration& decl, const KeyDeclaration& key);

  // Node access (key_file.cpp). The nodes an operation touches are kept
  // until it ends and written together by Commit().
  // `inner`: a node above the leaves, read on the way down from the root.
  Node& GetNode(uint32_t n, bool inner = false);
  // A node above the leaves read on the way down, for a look only: from
  // the touched nodes when it is there, else where a cache holds it, valid
  // until the next node is read; it does not join the touched nodes.
  NodeView PeekInner(uint32_t n);
  void LoadNode(uint32_t n, bool inner, Node* node);
  void CheckNodeNumber(uint32_t n) const;
  Node& NewNode();
  // A new entry for node n among the touched nodes (n is not there yet),
  // holding whatever bytes it held before: the caller fills all of them.
  Node& Touch(uint32_t n);
  void MarkDirty(uint32_t n);
  void MarkLeafChanged(uint32_t n);
  void Commit();
  void Discard();
  void ReadNodeFromFile(uint32_t n, Node* node);
  void WriteOrHalt(uint64_t offset, std::span<const uint8_t> data, bool put_node);
  void WriteHeaderFields();
  [[noreturn]] void Damaged(const std::string& what) const;

  // Node fields (key_node.cpp), checked against the node's room.
  int Count(NodeView node) const;
  static uint32_t Right(NodeView node);
  static uint32_t Left(NodeView node);
  static uint32_t Parent(NodeView node);
  static void SetRight(Node& node, uint32_t v);
  static void SetLeft(Node& node, uint32_t v);
  static void SetParent(Node& node, uint32_t v);
  uint32_t PointerAt(NodeView node, int i) const;
  std::span<const uint8_t> ValueAt(NodeView node, int i) const;
  Entry EntryAt(NodeView node, int i) const;
  void PutEntry(Node& node, int i, const Entry& e) const;
  void InsertEntry(Node& node, int i, const Entry& e) const;
  Entry RemoveEntry(Node& node, int i) const;
  void SetValueAt(Node& node, int i, std::span<const uint8_t> value) const;

  // Searching (key_search.cpp). What a search looks for in a node:
  enum Bound {
    kAtValue,          // the first entry whose value is >= the value
    kAtValueRecord,    // the first entry >= (value, record)
    kAfterValueRecord  // the first entry > (value, record): the insertion point
  };
  // Bounds a walk along one level or up the parents: a damaged file whose
  // links loop ends in the halt report after this many steps.
  struct StepGuard {
    uint64_t limit;
    uint64_t taken = 0;
    bool Step() { return ++taken <= limit; }
  };
  int CompareEntry(NodeView leaf, int i, std::span<const uint8_t> value, uint32_t record) const;
  // The index of the first entry of `node` that meets `bound`; its count
  // when none does.
  int FirstMeeting(NodeView node, std::span<const uint8_t> value, uint32_t record, Bound bound) const;
  uint32_t DescendTo(std::span<const uint8_t> value);
  uint32_t LeftmostLeaf();
  // Finds the first leaf entry that meets `bound`; false when every entry
  // of the key comes before it.
  bool Locate(std::span<const uint8_t> value, uint32_t record, Bound bound, uint32_t* leaf, int* index);
  void FillCursor(uint32_t leaf, int index, KeyCursor* cursor);
  bool StepNext(KeyCursor* cursor);
  bool StepPrev(KeyCursor* cursor);
  void CheckNeighbours(uint32_t left, uint32_t right);

  // Inserting (key_insert.cpp).
  // The start of Insert and Delete: a value of the wrong length stops the
  // program naming `statement`; false for a value the key leaves out, which
  // changes nothing.
  bool StartChange(std::span<const uint8_t> value, const char* statement);
  int IndexInParent(uint32_t parent, uint32_t child);
  // The parent of a node below the root; 0 there is damage.
  uint32_t ParentOf(uint32_t node);
  void AdoptChild(uint32_t child, uint32_t parent);
  void RewriteUpwards(uint32_t node, std::span<const uint8_t> value);
  void NewRoot(uint32_t left_child, std::span<const uint8_t> left_max, uint32_t right_child,
               std::span<const uint8_t> right_max);
  // Places `entry` at index `at` of `node` on `level` (1 = the leaves),
  // before an entry already there, so the node's greatest value does not
  // change.
  void PlaceEntry(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report);
  void EntryPlaced(uint32_t node, int index, const Entry& entry, int level, KeyInsertReport* report);
  bool PassToLeftNeighbour(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report);
  void SplitToTheLeft(uint32_t node, int at, const Entry& entry, int level, KeyInsertReport* report);
  // The append path: `entry` comes after every entry of the key.
  void AppendEntry(const Entry& entry, KeyInsertReport* report);
  void AppendNewLastLeaf(const Entry& entry, KeyInsertReport* report);
  void CarryGreatestValueUp(std::span<const uint8_t> value, uint32_t leaf, uint32_t last);

  // Deleting (key_delete.cpp).
  void UpdateEndRecords(uint32_t leaf, int index, int count);
  void RemoveFromTree(uint32_t leaf, int index, KeyDeleteReport* report);
  uint32_t UnlinkEmptiedNodes(uint32_t leaf, int* at, int* level, KeyDeleteReport* report);
  void DropRoot(uint32_t kept);

  std::unique_ptr<File> file_;
  std::string path_;
  KeyFlushes flushes_ = KeyFlushes::kEachChange;
  const FileDeclaration* decl_;
  const KeyDeclaration* key_;
  int key_length_ = 0;
  int max_entries_ = 0;
  uint8_t attributes_ = 0;

  std::array<uint8_t, kKeyNodeSize> header_{};
  uint32_t root_ = 1;
  uint32_t entries_ = 0;
  uint32_t nodes_ = 1;
  uint32_t last_leaf_ = 1;
  uint32_t last_record_ = 0;
  uint32_t first_record_ = 0;
  int depth_ = 1;

  Node root_node_;  // the root, kept in memory from Open on
  // The other nodes read or written lately. The nodes above the leaves
  // that searches read on their way down are kept apart, so that the
  // leaves of many searches do not push them out: 2,048 of them (1 MiB)
  // hold every level above the leaves' parents of a million-entry key.
  // A node may be in both; every write reaches both.
  BlockCache inner_cache_{kKeyNodeSize, 2048};
  BlockCache cache_;
  // The leaf a cursor was last filled from, as it was at change
  // walk_changes_: a step to another entry of it reads it here.
  uint32_t walk_leaf_ = 0;
  uint64_t walk_changes_ = 0;
  Node walk_node_;
  Node peek_;  // the last node PeekInner read that no cache holds
  bool WalkHolds(uint32_t leaf) const { return leaf != 0 && leaf == walk_leaf_ && walk_changes_ == changes_; }
  // A step of the cursor to the entry `step` places on in its own leaf,
  // when the walk holds that leaf and the entry is there.
  bool StepInLeaf(KeyCursor* cursor, int step);
  // The leaf for a look outside a change: the walk's copy, read first
  // when the walk holds another.
  const Node& WalkLeaf(uint32_t leaf);
  // The cursor on entry `index` of `leaf_node`, node `leaf`.
  void PlaceCursor(NodeView leaf_node, uint32_t leaf, int index, KeyCursor* cursor) const;
  std::vector<uint32_t> ahead_;  // what RecordsAhead returns
  std::map<uint32_t, Node> touched_;
  static constexpr size_t kSpareNodes = 8;
  std::vector<std::map<uint32_t, Node>::node_type> spare_;  // entries of touched_ for reuse
  std::vector<uint32_t> dirty_;

  // The change record: the number of changes made since Open, the change
  // that last changed the entries of each leaf, and where the last Delete
  // removed its entry.
  struct RemovedEntry {
    uint64_t change = 0;  // 0: no Delete yet
    uint32_t leaf = 0;
    int index = 0;
    bool leaf_emptied = false;
  };
  uint64_t changes_ = 0;
  std::unordered_map<uint32_t, uint64_t> leaf_changes_;
  RemovedEntry last_delete_;
};

}  // namespace storage
