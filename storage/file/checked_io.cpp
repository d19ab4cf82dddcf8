/*
 * Repeats or ends file calls that fail in the middle of a statement. Reads, writes and flushes run
 * in a loop: RetryAfter puts a device error to the user, and Retry goes round again, while other
 * failures go to HaltForFile, which does not return. So a helper that returns has succeeded.
 * SizeOrHalt halts without asking.
 */
#include "storage/file/checked_io.h"

#include <cerrno>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file/sync_policy.h"

namespace storage {
namespace {

// True when the user chose Retry for a device error; false for any other
// failure. Abort halts inside.
bool RetryAfter(const std::string& path, IoStatus status, bool write) {
  if (!IsDeviceError(status.sys_errno)) return false;
  runtime::DeviceErrorInfo info{path, write, status.sys_errno};
  if (runtime::AskDeviceError(info) == runtime::DeviceAnswer::kRetry) return true;
  // An answer other than Retry ends the program here, so false reaches the caller only for errors
  // that are not device errors.
  HaltForFile(path, status, runtime::ErrorCode());
}

bool RetryAfter(File& file, IoStatus status, bool write) { return RetryAfter(file.path(), status, write); }

}  // namespace

void HaltForFile(const std::string& path, IoStatus status, int error_code) {
  // Only an unset code is replaced; a code the caller passed stands even on a sharing violation.
  if (status.dos_error == kDosSharingViolation && error_code == 0) {
    error_code = runtime::kSharingViolation;
  }
  std::string detail = status.sys_errno != 0 ? std::strerror(status.sys_errno) : std::string();
  runtime::Halt(runtime::HaltInfo{error_code, path + " :" + std::to_string(status.dos_error), status.dos_error,
                                  std::move(detail), status.sys_errno});
}

void HaltForCreate(const std::string& path, IoStatus status) {
  const std::string directory = DirectoryOf(path);
  const std::string reason = status.sys_errno != 0 ? std::strerror(status.sys_errno) : "it failed";
  std::string detail;
  // Tested first, so that a read-only file system is named as such even when its DOS error is
  // access denied.
  if (status.sys_errno == EROFS) {
    detail = "nothing can be created in " + directory + ": it is on a read-only file system";
  } else if (status.dos_error == kDosAccessDenied) {
    detail = "nothing can be created in " + directory + ": no permission to write there (" + reason + ")";
  } else {
    detail = "it cannot be created in " + directory + ": " + reason;
  }
  // With a DOS error the first argument is 0, leaving the code to come from that error; without
  // one, kInvalidFilename is passed.
  runtime::Halt(
      runtime::HaltInfo{runtime::HaltErrorCode(status.dos_error == 0 ? runtime::kInvalidFilename : 0, status.dos_error),
                        path, status.dos_error, std::move(detail), status.sys_errno});
}

// A retry writes the whole range again at the same offset, covering whatever part a failed try
// left.
void WriteOrHalt(File& file, uint64_t offset, std::span<const uint8_t> data) {
  for (;;) {
    IoStatus st = file.WriteAt(offset, data);
    if (st.ok()) return;
    if (!RetryAfter(file, st, true)) HaltForFile(file.path(), st, runtime::ErrorCode());
  }
}

void SyncOrHalt(File& file, bool allow_defer) {
  for (;;) {
    IoStatus st = allow_defer ? SyncOrDefer(file) : file.Sync();
    if (st.ok()) return;
    if (!RetryAfter(file, st, true)) HaltForFile(file.path(), st, runtime::ErrorCode());
  }
}

void SyncDirectoryOrHalt(FileSystem& fs, const std::string& dir) {
  for (;;) {
    IoStatus st = fs.SyncDirectory(dir);
    if (st.ok()) return;
    if (!RetryAfter(dir, st, true)) HaltForFile(dir, st, runtime::ErrorCode());
  }
}

size_t ReadOrHalt(File& file, uint64_t offset, std::span<uint8_t> out, int damage_code) {
  for (;;) {
    size_t got = 0;
    IoStatus st = file.ReadAt(offset, out, &got);
    // A short count is success too, so the caller must compare it with the size it asked for.
    if (st.ok()) return got;
    if (!RetryAfter(file, st, false)) HaltForFile(file.path(), st, damage_code);
  }
}

uint64_t SizeOrHalt(File& file, int damage_code) {
  uint64_t size = 0;
  IoStatus st = file.Size(&size);
  if (!st.ok()) HaltForFile(file.path(), st, damage_code);
  return size;
}

}  // namespace storage
