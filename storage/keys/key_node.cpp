// The fields and entries of a node, read and written in place. A count is
// checked against the node's room before any entry is reached through it.

#include <cstring>

#include "runtime/little_endian.h"
#include "storage/keys/key_file.h"

namespace storage {

namespace le = runtime::le;

// The count is a single byte of the node, so it is compared with max_entries_ before a caller uses
// it as a limit for its indexes.
int KeyFile::Count(NodeView node) const {
  const int c = node[key_node::kCount];
  if (c > max_entries_) Damaged("a node holds more entries than it has room for");
  return c;
}
uint32_t KeyFile::Right(NodeView node) { return le::Long(node, key_node::kRight); }
uint32_t KeyFile::Left(NodeView node) { return le::Long(node, key_node::kLeft); }
uint32_t KeyFile::Parent(NodeView node) { return le::Long(node, key_node::kParent); }
void KeyFile::SetRight(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kRight, v); }
void KeyFile::SetLeft(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kLeft, v); }
void KeyFile::SetParent(Node& node, uint32_t v) { le::PutLong(node.bytes, key_node::kParent, v); }

// Entries lie back to back from kEntries, each a four-byte pointer with the value after it. If
// entry_length() is 14, entry 2 begins 28 bytes past kEntries. The index is not checked here;
// callers keep it below Count.
uint32_t KeyFile::PointerAt(NodeView node, int i) const {
  return le::Long(node, key_node::kEntries + static_cast<size_t>(i) * entry_length());
}

// A view into the node's own bytes, not a copy: moving entries in the node changes what it shows.
std::span<const uint8_t> KeyFile::ValueAt(NodeView node, int i) const {
  return std::span<const uint8_t>(node).subspan(key_node::kEntries + static_cast<size_t>(i) * entry_length() + 4,
                                                static_cast<size_t>(key_length_));
}

KeyFile::Entry KeyFile::EntryAt(NodeView node, int i) const {
  auto v = ValueAt(node, i);
  return Entry{PointerAt(node, i), std::vector<uint8_t>(v.begin(), v.end())};
}

// Copies as many bytes as e.value holds, so the value must have the key's length or it would run
// into the next entry. The count is left to the caller.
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
  // The two ranges overlap, hence memmove. With c = 5 and i = 2, entries 2 to 4 move to 3 to 5;
  // with i = c nothing moves and the entry is appended.
  std::memmove(base + (i + 1) * len, base + i * len, static_cast<size_t>(c - i) * len);
  PutEntry(node, i, e);
  node.bytes[key_node::kCount] = static_cast<uint8_t>(c + 1);
}

// Removes entry i and zeroes the place it leaves at the end.
KeyFile::Entry KeyFile::RemoveEntry(Node& node, int i) const {
  const int c = Count(node);
  // Copied out first, since the move below overwrites entry i. Needs 0 <= i < c.
  Entry e = EntryAt(node, i);
  const size_t len = static_cast<size_t>(entry_length());
  uint8_t* base = node.bytes.data() + key_node::kEntries;
  // With c = 5 and i = 1, entries 2 to 4 move to 1 to 3, and place 4 is then zeroed.
  std::memmove(base + i * len, base + (i + 1) * len, static_cast<size_t>(c - i - 1) * len);
  std::memset(base + (c - 1) * len, 0, len);
  node.bytes[key_node::kCount] = static_cast<uint8_t>(c - 1);
  return e;
}

}  // namespace storage
