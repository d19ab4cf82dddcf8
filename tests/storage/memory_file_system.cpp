/*
 * Keeps files as shared byte vectors found by path, with each open MemoryFile holding its own
 * reference to one of them. Handles on the same path therefore see each other's writes at once,
 * and a handle keeps its bytes after Rename or Remove drops the path. Locks go by the vector's
 * address, so they follow the bytes through a rename. One mutex covers the vectors, the path table
 * and the locks, and handles refer back to the file system, which must outlive them.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>

namespace storage::testing {

class MemoryFile final : public File {
 public:
  MemoryFile(MemoryFileSystem& fs, std::shared_ptr<std::vector<uint8_t>> bytes, std::string path, bool locked)
      : fs_(fs), bytes_(std::move(bytes)), path_(std::move(path)), locked_(locked) {}
  ~MemoryFile() override {
    const std::lock_guard<std::mutex> hold(fs_.mutex_);
    // Only the handle that took the lock gives it back; closing an unlocked one leaves another's
    // lock in place.
    if (locked_) fs_.locked_.erase(bytes_.get());
  }

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    const std::lock_guard<std::mutex> hold(fs_.mutex_);
    const std::vector<uint8_t>& b = *bytes_;
    *got = offset >= b.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(out.size(), b.size() - offset));
    // The offset is clamped as well, since an iterator past the end is invalid even when nothing
    // is copied.
    std::copy_n(b.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(offset, b.size())), *got, out.begin());
    return {};
  }
  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    const std::lock_guard<std::mutex> hold(fs_.mutex_);
    std::vector<uint8_t>& b = *bytes_;
    // Writing 3 bytes at offset 5 of an empty file gives 8 bytes, the first 5 of them zero.
    if (b.size() < offset + data.size()) b.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), b.begin() + static_cast<ptrdiff_t>(offset));
    return {};
  }
  IoStatus Size(uint64_t* size) override {
    const std::lock_guard<std::mutex> hold(fs_.mutex_);
    *size = bytes_->size();
    return {};
  }
  IoStatus Truncate(uint64_t size) override {
    const std::lock_guard<std::mutex> hold(fs_.mutex_);
    if (bytes_->size() > size) bytes_->resize(size);
    return {};
  }
  IoStatus Sync() override { return {}; }
  const std::string& path() const override { return path_; }

 private:
  MemoryFileSystem& fs_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  std::string path_;
  bool locked_;
};

IoStatus MemoryFileSystem::Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) {
  const std::lock_guard<std::mutex> hold(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (kind == OpenKind::kExisting || kind == OpenKind::kReadOnly) return IoStatus::FromErrno(ENOENT);
    it = files_.emplace(path, std::make_shared<std::vector<uint8_t>>()).first;
  } else if (kind == OpenKind::kCreateNew) {
    return IoStatus::FromErrno(EEXIST);
  }
  // The lock is tested before the clearing below, so a refused open leaves the contents alone.
  if (lock && locked_.count(it->second.get())) return IoStatus::FromErrno(EWOULDBLOCK);
  if (kind == OpenKind::kCreate) it->second->clear();
  if (lock) locked_.insert(it->second.get());
  *file = std::make_unique<MemoryFile>(*this, it->second, path, lock);
  return {};
}

IoStatus MemoryFileSystem::CreateDirectory(const std::string& path) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (files_.count(path) || !directories_.insert(path).second) return IoStatus::FromErrno(EEXIST);
  return {};
}

IoStatus MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::lock_guard<std::mutex> hold(mutex_);
  auto it = files_.find(from);
  if (it == files_.end()) return IoStatus::FromErrno(ENOENT);
  // The reference is taken before erase ends the iterator; renaming a path to itself also works
  // this way.
  auto bytes = it->second;
  files_.erase(it);
  files_[to] = std::move(bytes);
  return {};
}

IoStatus MemoryFileSystem::Remove(const std::string& path) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return files_.erase(path) ? IoStatus{} : IoStatus::FromErrno(ENOENT);
}

MemoryFileSystem::Contents MemoryFileSystem::Snapshot() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  Contents c;
  for (const auto& [path, bytes] : files_) c[path] = *bytes;
  return c;
}

void MemoryFileSystem::Restore(const Contents& contents) {
  const std::lock_guard<std::mutex> hold(mutex_);
  files_.clear();
  locked_.clear();
  // New vectors are made, so a handle still open would go on with the old bytes.
  for (const auto& [path, bytes] : contents) files_[path] = std::make_shared<std::vector<uint8_t>>(bytes);
}

}  // namespace storage::testing
