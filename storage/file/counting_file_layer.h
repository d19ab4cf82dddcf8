#pragma once
// A file layer that counts the calls made through it: reads, writes and
// flushes with their bytes, in all and per file, so that tests and the
// benchmarks can show what one statement costs the disk.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "storage/file/file_layer.h"

namespace storage {

struct IoCounts {
  uint64_t reads = 0;
  uint64_t read_bytes = 0;
  uint64_t writes = 0;
  uint64_t write_bytes = 0;
  uint64_t syncs = 0;  // file and directory flushes

  IoCounts operator-(const IoCounts& o) const {
    return {reads - o.reads, read_bytes - o.read_bytes, writes - o.writes, write_bytes - o.write_bytes,
            syncs - o.syncs};
  }
};

class CountingFileSystem : public ForwardingFileSystem {
 public:
  explicit CountingFileSystem(FileSystem& base = DefaultFileSystem()) : ForwardingFileSystem(base) {}

  IoStatus SyncDirectory(const std::string& dir) override;

  const IoCounts& counts() const { return counts_; }
  // The counts of one path (the directory's for its flushes).
  IoCounts counts(const std::string& path) const;
  // The file handed out by the latest successful Open.
  File* last_opened() const { return last_opened_; }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override;

 private:
  friend class CountingFile;
  IoCounts counts_;
  std::map<std::string, IoCounts> per_path_;
  File* last_opened_ = nullptr;
};

}  // namespace storage
