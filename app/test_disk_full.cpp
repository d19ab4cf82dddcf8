/*
 * Simulates a full disk by putting a forwarding layer over the default file system, chosen once
 * from an environment variable. Files passed through Wrap come back in an object that looks for
 * the marker before each write or sync and otherwise hands the call to the real file.
 */
#include "app/test_disk_full.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace app {
namespace {

class DiskFullFile final : public storage::ForwardingFile {
 public:
  DiskFullFile(std::unique_ptr<storage::File> base, const std::string& marker)
      : ForwardingFile(std::move(base)), marker_(marker) {}
  storage::IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    // Returns before the base file is touched, so a refused write leaves no partial data.
    if (Full()) return storage::IoStatus::FromErrno(ENOSPC);
    return base().WriteAt(offset, data);
  }
  storage::IoStatus Sync() override {
    if (Full()) return storage::IoStatus::FromErrno(ENOSPC);
    return base().Sync();
  }
  storage::IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    if (Full()) return storage::IoStatus::FromErrno(ENOSPC);
    return base().WriteThrough(offset, data);
  }

 private:
  // Asked afresh on each call, so creating or removing the marker affects files already open.
  bool Full() const { return ::access(marker_.c_str(), F_OK) == 0; }
  // Refers to the file system's string, which lasts because that object is never deleted.
  const std::string& marker_;
};

class DiskFullFileSystem final : public storage::ForwardingFileSystem {
 public:
  DiskFullFileSystem(storage::FileSystem& base, std::string marker)
      : ForwardingFileSystem(base), marker_(std::move(marker)) {}

 protected:
  std::unique_ptr<storage::File> Wrap(std::unique_ptr<storage::File> file) override {
    return std::make_unique<DiskFullFile>(std::move(file), marker_);
  }

 private:
  std::string marker_;
};

}  // namespace

storage::FileSystem& ProgramFileSystem() {
  const char* marker = std::getenv("REELKPR_TEST_DISK_FULL");
  // An empty value counts as unset.
  if (marker == nullptr || *marker == '\0') return storage::DefaultFileSystem();
  // Lives for the whole run, as the default file system does.
  static auto* full = new DiskFullFileSystem(storage::DefaultFileSystem(), marker);
  return *full;
}

}  // namespace app
