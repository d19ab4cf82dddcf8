#include "storage/keys/key_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "storage/file/checked_io.h"
#include "storage/file/sync_policy.h"
#include "storage/keys/key_value.h"

namespace storage {

namespace le = runtime::le;
namespace {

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

}  // namespace

std::string KeyFilePath(const std::string& data_path, int key_number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int n = ((key_number % 1296) + 1296) % 1296;
  return WithExtension(data_path, {'K', kDigits[n / 36], kDigits[n % 36]});
}

IoStatus KeyFile::Create(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number) {
  const KeyDeclaration& key = KeyOf(file, key_number);
  std::unique_ptr<File> f;
  IoStatus st = fs.Open(path, OpenKind::kCreateNew, false, &f);
  if (!st.ok()) return st;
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

int KeyFile::Open(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                  std::unique_ptr<KeyFile>* out, KeyFlushes flushes) {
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
  k->flushes_ = flushes;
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
  if (size / kKeyNodeSize < static_cast<uint64_t>(k->nodes_) + 1) {
    k->Damaged("the header counts " + std::to_string(k->nodes_) + " nodes, the file holds " +
               std::to_string(size / kKeyNodeSize == 0 ? 0 : size / kKeyNodeSize - 1));
  }
  // The depth says which level holds the leaves; a tree cannot have more
  // levels than nodes.
  if (k->depth_ < 1 || static_cast<uint32_t>(k->depth_) > k->nodes_) {
    k->Damaged("depth " + std::to_string(k->depth_) + " with " + std::to_string(k->nodes_) + " nodes");
  }
  // Every entry sits in a leaf, so no more entries than the nodes can hold;
  // a count beyond that (a negative one read as signed) would drive the
  // lists that trust it round for ever.
  if (k->entries_ > static_cast<uint64_t>(k->nodes_) * k->max_entries_) {
    k->Damaged("the header counts " + std::to_string(k->entries_) + " entries in " + std::to_string(k->nodes_) +
               " nodes");
  }
  if (k->root_ == 0 || k->root_ > k->nodes_) {
    runtime::Halt(runtime::kInvalidKeyFile, "ERROR IN GETNODE", 0, path + ": root node " + std::to_string(k->root_));
  }
  k->ReadNodeFromFile(k->root_, &k->root_node_);
  *out = std::move(k);
  return 0;
}

KeyFile::KeyFile(std::unique_ptr<File> file, const FileDeclaration& decl, const KeyDeclaration& key)
    : file_(std::move(file)),
      path_(file_->path()),
      decl_(&decl),
      key_(&key),
      key_length_(key.key_length),
      max_entries_(MaxKeyEntries(key.key_length)) {}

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

void KeyFile::BuildValue(std::span<const uint8_t> record, std::vector<uint8_t>* value) const {
  BuildKeyValue(*decl_, *key_, record, value);
}

bool KeyFile::IsBlank(std::span<const uint8_t> value) const { return IsBlankKeyValue(*decl_, *key_, value); }

bool KeyFile::LeavesOut(std::span<const uint8_t> value) const { return !keeps_blank() && IsBlank(value); }

void KeyFile::Damaged(const std::string& what) const { runtime::Halt(runtime::kInvalidKeyFile, path_, 0, what); }

void KeyFile::ReadNodeFromFile(uint32_t n, Node* node) {
  const size_t got = ReadOrHalt(*file_, static_cast<uint64_t>(n) * kKeyNodeSize, node->bytes, runtime::kInvalidKeyFile);
  if (got < kKeyNodeSize) Damaged("node " + std::to_string(n) + " is cut short");
  if (node->bytes[key_node::kCount] > max_entries_) {
    Damaged("node " + std::to_string(n) + " holds " + std::to_string(node->bytes[0]) + " entries, room for " +
            std::to_string(max_entries_));
  }
}

void KeyFile::CheckNodeNumber(uint32_t n) const {
  if (n == 0 || n > nodes_) {
    runtime::Halt(runtime::kInvalidKeyFile, "ERROR IN GETNODE", 0,
                  path_ + ": node " + std::to_string(n) + " of " + std::to_string(nodes_));
  }
}

// Node n as the file holds it: the root from memory, else from the cache
// of its level or the other one, else read from the file into the cache of
// its level.
void KeyFile::LoadNode(uint32_t n, bool inner, Node* node) {
  // A node stays on its level for life, so the cache of its level is
  // looked in first.
  const uint8_t* held = nullptr;
  if (n == root_) {
    *node = root_node_;
  } else if ((held = inner ? inner_cache_.Find(n) : cache_.Find(n)) != nullptr) {
    std::memcpy(node->bytes.data(), held, kKeyNodeSize);
  } else if ((held = inner ? cache_.Find(n) : inner_cache_.Find(n)) != nullptr) {
    std::memcpy(node->bytes.data(), held, kKeyNodeSize);
    if (inner) inner_cache_.Put(n, node->bytes);
  } else {
    ReadNodeFromFile(n, node);
    (inner ? inner_cache_ : cache_).Put(n, node->bytes);
  }
}

KeyFile::Node& KeyFile::GetNode(uint32_t n, bool inner) {
  CheckNodeNumber(n);
  auto it = touched_.find(n);
  if (it != touched_.end()) return it->second;
  Node& node = Touch(n);
  LoadNode(n, inner, &node);
  return node;
}

KeyFile::NodeView KeyFile::PeekInner(uint32_t n) {
  CheckNodeNumber(n);
  auto it = touched_.find(n);
  if (it != touched_.end()) return it->second;
  if (n == root_) return root_node_;
  if (const uint8_t* held = inner_cache_.Find(n)) return NodeView(held, kKeyNodeSize);
  LoadNode(n, true, &peek_);
  return peek_;
}

KeyFile::Node& KeyFile::NewNode() {
  ++nodes_;
  Node& node = Touch(nodes_);
  node.bytes.fill(0);
  MarkDirty(nodes_);
  return node;
}

void KeyFile::MarkDirty(uint32_t n) {
  if (std::find(dirty_.begin(), dirty_.end(), n) == dirty_.end()) dirty_.push_back(n);
}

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

// Writes every node the operation changed and the header; with
// kEachChange, then flushes. A flush that fails on a device error and is
// retried writes everything again: after a failed flush the system may have
// dropped the unwritten pages.
void KeyFile::Commit() {
  // A cursor filled during the change may have put a node in the walk
  // before the change wrote it.
  walk_leaf_ = 0;
  std::sort(dirty_.begin(), dirty_.end());
  WriteHeaderFields();
  for (;;) {
    for (uint32_t n : dirty_) {
      WriteOrHalt(static_cast<uint64_t>(n) * kKeyNodeSize, touched_.at(n).bytes, true);
    }
    WriteOrHalt(0, header_, false);
    if (flushes_ == KeyFlushes::kByJournal) break;
    IoStatus st = SyncOrDefer(*file_);
    if (st.ok()) break;
    if (!RetryFlush(*file_, st)) HaltForFile(path_, st, runtime::ErrorCode());
  }
  for (uint32_t n : dirty_) {
    const auto& bytes = touched_.at(n).bytes;
    if (inner_cache_.Find(n) != nullptr) inner_cache_.Put(n, bytes);
    cache_.Put(n, bytes);
  }
  auto it = touched_.find(root_);
  if (it != touched_.end()) root_node_ = it->second;
  Discard();
}

KeyFile::Node& KeyFile::Touch(uint32_t n) {
  if (spare_.empty()) return touched_[n];
  auto entry = std::move(spare_.back());
  spare_.pop_back();
  entry.key() = n;
  return touched_.insert(std::move(entry)).position->second;
}

// The entries of the map are kept for the next operation: a walk through
// the leaves then allocates nothing.
void KeyFile::Discard() {
  while (!touched_.empty() && spare_.size() < kSpareNodes) spare_.push_back(touched_.extract(touched_.begin()));
  touched_.clear();
  dirty_.clear();
}

}  // namespace storage
