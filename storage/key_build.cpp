/*
 * Builds a whole key file from the leaves up, out of a list of (value, record) entries. KeyEntries
 * gathers the values and record numbers; BuildKeyFile sorts and checks them, works out how many
 * nodes each level needs, and hands the header and the nodes to Writer in file order. Everything
 * goes to a temporary file that is flushed and then renamed to the real path, so a failure before
 * the rename leaves a file already at that path as it was. What went wrong comes back in a
 * KeyBuildFailure.
 */
#include "storage/key_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "storage/key_file.h"
#include "storage/key_value.h"
#include "runtime/little_endian.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Nodes gathered before one write.
constexpr size_t kNodesPerWrite = 128;

// The first eight bytes of a value as one big-endian number, so that most
// comparisons of a sort are one integer compare.
uint64_t Prefix(std::span<const uint8_t> v) {
  // A value shorter than eight bytes is filled with zeros on the right: "AB" gives
  // 0x4142000000000000. All values of one key have the same length, so for lengths up to eight
  // equal numbers mean equal values.
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < v.size() ? v[i] : 0);
  return p;
}

// Collects nodes and writes them in batches at an offset that only grows, so the order of the Put
// calls is the order in the file. Drain must be called after the last Put, or a final partial
// batch stays in memory.
class Writer {
 public:
  Writer(File& file, KeyBuildFailure* failure) : file_(file), failure_(failure) {
    buffer_.reserve(kNodesPerWrite * kKeyNodeSize);
  }

  // Appends one node (or the header) after the ones before it.
  bool Put(std::span<const uint8_t> node) {
    buffer_.insert(buffer_.end(), node.begin(), node.end());
    return buffer_.size() < kNodesPerWrite * kKeyNodeSize || Drain();
  }

  bool Drain() {
    if (buffer_.empty()) return true;
    IoStatus st = file_.WriteAt(offset_, buffer_);
    if (!st.ok()) {
      *failure_ = {st, file_.path(), "write"};
      return false;
    }
    offset_ += buffer_.size();
    buffer_.clear();
    return true;
  }

 private:
  File& file_;
  KeyBuildFailure* failure_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;
};

// A refusal of the input carries a default IoStatus, which tells it from a failed file operation,
// where the status holds the error.
bool Refuse(KeyBuildFailure* failure, const std::string& path, std::string what) {
  *failure = {IoStatus{}, path, std::move(what)};
  return false;
}

}  // namespace

void KeyEntries::Reserve(size_t count) {
  values_.reserve(count * static_cast<size_t>(key_length_));
  records_.reserve(count);
}

// The value must be exactly key_length_ bytes: Sort finds entry i at i times that length, and
// nothing here checks it.
void KeyEntries::Add(std::span<const uint8_t> value, uint32_t record) {
  values_.insert(values_.end(), value.begin(), value.end());
  records_.push_back(record);
}

void KeyEntries::AddRecord(const FileDeclaration& file, int key_number,
                           std::span<const uint8_t> record, uint32_t record_number) {
  const KeyDeclaration& key = file.keys.at(static_cast<size_t>(key_number - 1));
  std::vector<uint8_t> value;
  BuildKeyValue(file, key, record, &value);
  if (!(key.attributes & kKeyKeepBlank) && IsBlankKeyValue(file, key, value)) return;
  Add(value, record_number);
}

void KeyEntries::Sort() {
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  const size_t n = size();
  const size_t len = static_cast<size_t>(key_length_);
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {Prefix(value(i)), static_cast<uint32_t>(i)};
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (len > 8) {
      const int c = std::memcmp(values_.data() + a.index * len + 8, values_.data() + b.index * len + 8,
                                len - 8);
      if (c != 0) return c < 0;
    }
    // Entries with the same value go by record number, the order in which KeyFile compares them;
    // its searches among duplicates depend on it.
    return records_[a.index] < records_[b.index];
  });
  std::vector<uint8_t> values(values_.size());
  std::vector<uint32_t> records(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(values.data() + i * len, values_.data() + items[i].index * len, len);
    records[i] = records_[items[i].index];
  }
  values_ = std::move(values);
  records_ = std::move(records);
}

std::string KeyBuildTempPath(const std::string& path) { return path + ".NEW"; }

bool BuildKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file,
                  int key_number, KeyEntries& entries, KeyBuildFailure* failure) {
  if (key_number < 1 || static_cast<size_t>(key_number) > file.keys.size()) {
    return Refuse(failure, path, "no key " + std::to_string(key_number) + " in " + file.name);
  }
  const KeyDeclaration& key = file.keys[static_cast<size_t>(key_number - 1)];
  if (entries.key_length() != key.key_length) {
    return Refuse(failure, path, "entries of another key length");
  }
  // The sort comes before the checks because the test for shared values looks only at neighbours.
  // It reorders the caller's entries.
  entries.Sort();
  const size_t n = entries.size();
  const size_t len = key.key_length;
  const size_t entry_length = len + 4;
  const size_t max = static_cast<size_t>(MaxKeyEntries(key.key_length));
  for (size_t i = 0; i < n; ++i) {
    if (entries.record(i) == 0) return Refuse(failure, path, "an entry names record 0");
    if (!(key.attributes & kKeyKeepBlank) && IsBlankKeyValue(file, key, entries.value(i))) {
      return Refuse(failure, path,
                    "record " + std::to_string(entries.record(i)) + " has a blank value");
    }
    if (i > 0 && !(key.attributes & kKeyDuplicates) &&
        CompareKeyValues(entries.value(i - 1), entries.value(i)) == 0) {
      return Refuse(failure, path,
                    "records " + std::to_string(entries.record(i - 1)) + " and " +
                        std::to_string(entries.record(i)) + " share a value");
    }
  }

  // Nodes per level from the leaves up; node numbers follow level by level.
  std::vector<size_t> sizes{std::max<size_t>(1, (n + max - 1) / max)};
  while (sizes.back() > 1) sizes.push_back((sizes.back() + max - 1) / max);
  // With room for 10 entries in a node, 250 entries need levels of 25, 3 and 1 nodes: the leaves
  // are nodes 1 to 25, the level above 26 to 28, the root 29. No entries at all still give one
  // empty leaf, which is the root.
  std::vector<size_t> first_node(sizes.size());
  size_t total = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    first_node[k] = total + 1;
    total += sizes[k];
  }
  if (total > UINT32_MAX || n > UINT32_MAX) return Refuse(failure, path, "too many entries");

  const std::string temp = KeyBuildTempPath(path);
  std::unique_ptr<File> out;
  IoStatus st = fs.Open(temp, OpenKind::kCreate, false, &out);
  if (!st.ok()) {
    *failure = {st, temp, "create"};
    return false;
  }
  auto fail = [&](KeyBuildFailure f) {
    out.reset();
    fs.Remove(temp);
    *failure = std::move(f);
    return false;
  };

  std::vector<uint8_t> node(kKeyNodeSize);
  std::span<uint8_t> h(node);
  le::PutLong(h, key_header::kRoot, static_cast<uint32_t>(total));
  le::PutLong(h, key_header::kEntries, static_cast<uint32_t>(n));
  le::PutLong(h, key_header::kNodes, static_cast<uint32_t>(total));
  le::PutLong(h, key_header::kLastLeaf, static_cast<uint32_t>(sizes[0]));
  le::PutLong(h, key_header::kLastRecord, n == 0 ? 0 : entries.record(n - 1));
  le::PutLong(h, key_header::kFirstRecord, n == 0 ? 0 : entries.record(0));
  h[key_header::kAttributes] = key.attributes;
  h[key_header::kMaxEntries] = static_cast<uint8_t>(max);
  h[key_header::kComponents] = static_cast<uint8_t>(key.components.size());
  le::PutWord(h, key_header::kEntryLength, static_cast<uint16_t>(entry_length));
  le::PutWord(h, key_header::kDepth, static_cast<uint16_t>(sizes.size()));
  KeyBuildFailure write_failure;
  Writer writer(*out, &write_failure);
  // The header takes the place of node 0, which puts node n at n times kKeyNodeSize, where KeyFile
  // reads it.
  if (!writer.Put(node)) return fail(write_failure);

  // The greatest value of each node of the level just written, which the
  // level above carries for it.
  std::vector<uint8_t> greatest;
  std::vector<uint8_t> above;
  for (size_t k = 0; k < sizes.size(); ++k) {
    const bool leaf = k == 0;
    const size_t children = leaf ? n : sizes[k - 1];
    above.assign(sizes[k] * len, 0);
    for (size_t j = 0; j < sizes[k]; ++j) {
      std::fill(node.begin(), node.end(), 0);
      // Nodes are filled from the left and the last one takes the rest: 25 entries with room for
      // 10 give nodes of 10, 10 and 5.
      const size_t from = j * max;
      const size_t to = std::min(children, from + max);
      const uint32_t number = static_cast<uint32_t>(first_node[k] + j);
      node[key_node::kCount] = static_cast<uint8_t>(to - from);
      le::PutLong(node, key_node::kRight, j + 1 < sizes[k] ? number + 1 : 0);
      le::PutLong(node, key_node::kLeft, j > 0 ? number - 1 : 0);
      // Node j of a level is entry j of the level above, so its parent is number j / max there. In
      // the tree of 29 nodes, leaf 13 (j = 12) has parent 26 + 1 = 27.
      le::PutLong(node, key_node::kParent,
                  k + 1 < sizes.size() ? static_cast<uint32_t>(first_node[k + 1] + j / max) : 0);
      for (size_t e = from; e < to; ++e) {
        const size_t at = key_node::kEntries + (e - from) * entry_length;
        std::span<const uint8_t> value =
            leaf ? entries.value(e) : std::span<const uint8_t>(greatest.data() + e * len, len);
        le::PutLong(node, at,
                    leaf ? entries.record(e) : static_cast<uint32_t>(first_node[k - 1] + e));
        std::copy(value.begin(), value.end(), node.begin() + static_cast<long>(at + 4));
      }
      // Only the single leaf of an empty key has no entry; without the test, to - from - 1 would
      // wrap.
      if (to > from) {
        const size_t last_at = key_node::kEntries + (to - from - 1) * entry_length + 4;
        std::copy(node.begin() + static_cast<long>(last_at),
                  node.begin() + static_cast<long>(last_at + len),
                  above.begin() + static_cast<long>(j * len));
      }
      if (!writer.Put(node)) return fail(write_failure);
    }
    greatest.swap(above);
  }
  if (!writer.Drain()) return fail(write_failure);
  // The contents are flushed before the rename, so that the real name does not come to stand for a
  // file whose data a crash could still lose.
  st = out->Sync();
  if (!st.ok()) return fail({st, temp, "flush"});
  out.reset();
  st = fs.Rename(temp, path);
  if (!st.ok()) return fail({st, path, "rename"});
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Makes the rename itself durable. A failure here is reported, but the new file already has its
  // real name, so there is no temporary file to remove.
  st = fs.SyncDirectory(dir);
  if (!st.ok()) {
    *failure = {st, dir, "flush the directory"};
    return false;
  }
  return true;
}

}  // namespace storage
