/*
 * Counts file calls on their way to the layer below. Wrap puts a CountingFile around an opened
 * file, which adds its reads, writes and flushes both to the total and to the entry of its path.
 * The files write straight into the counters of their file system, which must therefore outlive
 * them.
 */
#include "storage/file/counting_file_layer.h"

namespace storage {

class CountingFile final : public ForwardingFile {
 public:
  CountingFile(std::unique_ptr<File> base, CountingFileSystem& fs) : ForwardingFile(std::move(base)), fs_(fs) {}

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    IoStatus st = base().ReadAt(offset, out, got);
    // Counted after the call, because *got is known only then.
    for (IoCounts* c : {&fs_.counts_, &fs_.per_path_[path()]}) {
      ++c->reads;
      c->read_bytes += *got;
    }
    return st;
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    // Counted before the call with the bytes asked for, so a failed write counts in full.
    for (IoCounts* c : {&fs_.counts_, &fs_.per_path_[path()]}) {
      ++c->writes;
      c->write_bytes += data.size();
    }
    return base().WriteAt(offset, data);
  }

  IoStatus Sync() override {
    ++fs_.counts_.syncs;
    ++fs_.per_path_[path()].syncs;
    return base().Sync();
  }

  // One write and one flush, passed down whole so that the file below may
  // write straight to the device.
  IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    for (IoCounts* c : {&fs_.counts_, &fs_.per_path_[path()]}) {
      ++c->writes;
      c->write_bytes += data.size();
      ++c->syncs;
    }
    return base().WriteThrough(offset, data);
  }

 private:
  CountingFileSystem& fs_;
};

IoStatus CountingFileSystem::SyncDirectory(const std::string& dir) {
  ++counts_.syncs;
  ++per_path_[dir].syncs;
  return ForwardingFileSystem::SyncDirectory(dir);
}

IoCounts CountingFileSystem::counts(const std::string& path) const {
  // Looking up with find adds no entry for a path that was never used.
  auto it = per_path_.find(path);
  return it == per_path_.end() ? IoCounts{} : it->second;
}

std::unique_ptr<File> CountingFileSystem::Wrap(std::unique_ptr<File> file) {
  auto counted = std::make_unique<CountingFile>(std::move(file), *this);
  // The caller owns the file, so this pointer is good only until the caller destroys it.
  last_opened_ = counted.get();
  return counted;
}

}  // namespace storage
