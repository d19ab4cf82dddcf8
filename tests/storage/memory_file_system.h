#pragma once
// A file system in memory for the crash and fault tests: thousands of runs
// open, write, cut and reopen a catalogue without touching the disk. Files
// are byte vectors by full path; a lock is held by one open file at a time,
// as flock() does between open file descriptions. Flushes do nothing: the
// fault layer above decides what a cut keeps. Threads may use it at once
// (the key builds of an import or a repair): its calls take turns.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  using Contents = std::map<std::string, std::vector<uint8_t>>;

  explicit MemoryFileSystem(std::string directory = "/mem") : directory_(std::move(directory)) {}

  IoStatus Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    return files_.count(path) != 0 || directories_.count(path) != 0;
  }
  bool IsPlainFile(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    return files_.count(path) != 0;
  }
  IoStatus SyncDirectory(const std::string&) override { return {}; }
  IoStatus CreateDirectory(const std::string& path) override;
  std::string CurrentDirectory() override { return directory_; }
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus Remove(const std::string& path) override;

  // Every file's bytes, and putting them back (no file may be open).
  Contents Snapshot() const;
  void Restore(const Contents& contents);
  const std::string& directory() const { return directory_; }

 private:
  friend class MemoryFile;
  std::string directory_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
  std::set<const std::vector<uint8_t>*> locked_;
  std::set<std::string> directories_;
};

}  // namespace storage::testing
