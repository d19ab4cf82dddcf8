#include "storage/file/file_layer.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace storage {

namespace {
std::atomic<bool> g_mapped_reads_setting{false};
}  // namespace

void SetMappedReads(bool on) { g_mapped_reads_setting.store(on, std::memory_order_relaxed); }
bool MappedReads() { return g_mapped_reads_setting.load(std::memory_order_relaxed); }

int DosErrorFromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case EWOULDBLOCK: return kDosSharingViolation;
    case EEXIST: return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosWriteFault;
    case EIO: return kDosGeneralFailure;
    default: return kDosGeneralFailure;
  }
}

bool IsDeviceError(int e) { return e == EIO || e == ENOSPC || e == EROFS || e == EDQUOT || e == EFBIG; }

IoStatus IoStatus::FromErrno(int e) { return IoStatus{DosErrorFromErrno(e), e}; }

IoStatus File::WriteThrough(uint64_t offset, std::span<const uint8_t> data) {
  IoStatus st = WriteAt(offset, data);
  if (!st.ok()) return st;
  return Sync();
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The place of the dot that starts the extension of the last part.
size_t ExtensionDot(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string::npos : dot;
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string WithExtension(const std::string& path, const std::string& ext) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path + "." + ext : path.substr(0, dot + 1) + ext;
}

IoStatus CreateFresh(FileSystem& fs, const std::string& path, bool lock, std::unique_ptr<File>* file) {
  if (fs.Exists(path)) {
    if (!fs.IsPlainFile(path)) return IoStatus::FromErrno(EEXIST);
    if (IoStatus st = fs.Remove(path); !st.ok()) return st;
  }
  return fs.Open(path, OpenKind::kCreateNew, lock, file);
}

namespace {

// Writes `size` bytes at `offset` through fd, going on after a short write
// or a signal; `*done` counts the bytes that reached the file.
IoStatus WriteAll(int fd, const uint8_t* bytes, size_t size, uint64_t offset, size_t* done) {
  *done = 0;
  while (*done < size) {
    ssize_t n = ::pwrite(fd, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::FromErrno(errno);
    }
    if (n == 0) return IoStatus::FromErrno(ENOSPC);
    *done += static_cast<size_t>(n);
  }
  return {};
}

// Reads of a file through a read-only mapping of it: a copy from memory in
// place of a system call. The mapping is the page cache itself (no memory
// of the program's own), and sees every write made to the file. A page
// that cannot be had (an I/O error, or a file cut shorter through another
// descriptor) raises SIGBUS inside the copy; the guard below turns that
// into a failed copy, and the read is made with pread instead, which
// reports what happened as any read does.
thread_local sigjmp_buf* t_copy_guard = nullptr;
struct sigaction g_previous_bus;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (t_copy_guard != nullptr) siglongjmp(*t_copy_guard, 1);
  // Not a copy of ours: what was there before handles it.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    g_previous_bus.sa_sigaction(signal, info, context);
  } else if (g_previous_bus.sa_handler != SIG_IGN && g_previous_bus.sa_handler != SIG_DFL) {
    g_previous_bus.sa_handler(signal);
  } else {
    ::sigaction(SIGBUS, &g_previous_bus, nullptr);  // the fault comes again, and ends the program
  }
}

// True once the guard is in place: no mapping is read without it.
bool MappedReadsGuarded() {
  static std::once_flag once;
  static bool guarded = false;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    // SA_NODEFER: the signal is not blocked in the handler, so that the
    // jump out of it leaves the mask as it was without a system call.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    guarded = ::sigaction(SIGBUS, &action, &g_previous_bus) == 0;
  });
  return guarded;
}

// Copies `n` bytes from a mapping; false when a page of it cannot be had.
bool GuardedCopy(uint8_t* to, const uint8_t* from, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_copy_guard = nullptr;
    // The jump keeps the signal mask as the handler ran with it: one who
    // called the handler for us (a sanitizer does) may have blocked the
    // signal, and a fault while it is blocked ends the program.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  t_copy_guard = &jump;
  // The handler must see the guard set before the copy and cleared after
  // it: no store may move across these.
  std::atomic_signal_fence(std::memory_order_seq_cst);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's memcpy is its own code, which a jump out of the handler
  // must not leave half way: the copy is ours to the last instruction.
  const volatile uint8_t* source = from;
  for (size_t i = 0; i < n; ++i) to[i] = source[i];
#else
  std::memcpy(to, from, n);
#endif
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_guard = nullptr;
  return true;
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, bool writable)
      : fd_(fd), path_(std::move(path)), direct_tried_(!writable), never_map_(!MappedReads()) {}
  ~PosixFile() override {
    Unmap();
    if (direct_fd_ >= 0) ::close(direct_fd_);
    std::free(page_buffer_);
    ::close(fd_);
  }

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    if (Mapped(offset, out.size()) && GuardedCopy(out.data(), map_ + offset, out.size())) {
      *got = out.size();
      return {};
    }
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return IoStatus::FromErrno(errno);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    *got = done;
    return {};
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    size_t done = 0;
    return WriteAll(fd_, data.data(), data.size(), offset, &done);
  }

  IoStatus Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return IoStatus::FromErrno(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return {};
  }

  IoStatus Truncate(uint64_t size) override {
    uint64_t now = 0;
    IoStatus st = Size(&now);
    if (!st.ok() || now <= size) return st;
    // The mapping never reaches past the end of the file.
    if (map_length_ > size) Unmap();
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return IoStatus::FromErrno(errno);
    }
    return {};
  }

  IoStatus Sync() override {
    // fdatasync also writes the size, which is all the metadata a reader
    // needs to find the data again.
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return IoStatus::FromErrno(errno);
    }
    return {};
  }

  IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    // Direct writes bypass the page cache, which a mapping may then not
    // follow: a file written so is read with pread only.
    Unmap();
    never_map_ = true;
    if (data.empty() || offset % kDirectPage != 0 || data.size() % kDirectPage != 0 || !DirectReady(data.size())) {
      return File::WriteThrough(offset, data);
    }
    std::memcpy(page_buffer_, data.data(), data.size());
    size_t done = 0;
    const IoStatus st = WriteAll(direct_fd_, static_cast<const uint8_t*>(page_buffer_), data.size(), offset, &done);
    if (!st.ok() && st.sys_errno == EINVAL && done == 0) {
      // The file system takes no direct writes of this shape after all.
      ::close(direct_fd_);
      direct_fd_ = -1;
      return File::WriteThrough(offset, data);
    }
    return st;
  }

  const std::string& path() const override { return path_; }

 private:
  // True when [offset, offset + n) lies in the mapping, which is made, or
  // made again over a file that has grown, as a read asks for more. A
  // read past what a regular file holds is left to pread, which reads it
  // short; so is a large one (a scan), for which a system call costs
  // little beside the copy, and which would map the pages of a whole file.
  bool Mapped(uint64_t offset, size_t n) {
    // An empty read takes no copy: before the first mapping there is no
    // address to copy from.
    if (n == 0 || n > kMostMappedRead) return false;
    const uint64_t end = offset + n;
    if (end <= map_length_) return true;
    if (never_map_ || !MappedReadsGuarded()) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < end) return false;
    Unmap();
    const size_t length = static_cast<size_t>(st.st_size);
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    if (at == MAP_FAILED) {
      never_map_ = true;
      return false;
    }
    // Reads here and there: no read-ahead, no pages mapped around one.
    (void)::madvise(at, length, MADV_RANDOM);
    map_ = static_cast<const uint8_t*>(at);
    map_length_ = length;
    return true;
  }
  void Unmap() {
    if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), map_length_);
    map_ = nullptr;
    map_length_ = 0;
  }

  // Opens the file a second time for direct, synchronous writes, once, and
  // makes the page buffer hold `bytes`. False when the file system refuses
  // (then every write-through is a write and a flush).
  bool DirectReady(size_t bytes) {
    if (!direct_tried_) {
      direct_tried_ = true;
      int fd;
      do {
        fd = ::open(path_.c_str(), O_RDWR | O_DIRECT | O_DSYNC | O_CLOEXEC | O_NOFOLLOW);
      } while (fd < 0 && errno == EINTR);
      struct stat a, b;
      if (fd >= 0 && (::fstat(fd, &a) != 0 || ::fstat(fd_, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)) {
        // The name no longer leads to this file.
        ::close(fd);
        fd = -1;
      }
      direct_fd_ = fd;
    }
    if (direct_fd_ < 0) return false;
    if (bytes > buffer_size_) {
      void* p = std::aligned_alloc(kDirectPage, bytes);
      if (p == nullptr) return false;
      std::free(page_buffer_);
      page_buffer_ = p;
      buffer_size_ = bytes;
    }
    return true;
  }

  int fd_;
  std::string path_;
  bool direct_tried_;
  int direct_fd_ = -1;
  void* page_buffer_ = nullptr;  // aligned to kDirectPage, as direct writes need
  size_t buffer_size_ = 0;
  static constexpr size_t kMostMappedRead = 16 * 1024;
  const uint8_t* map_ = nullptr;  // the file's first map_length_ bytes, read only
  size_t map_length_ = 0;
  bool never_map_;
};

class PosixFileSystem final : public FileSystem {
 public:
  IoStatus Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) override {
    int flags = (kind == OpenKind::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    if (kind == OpenKind::kCreate) flags |= O_CREAT;
    if (kind == OpenKind::kCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoStatus::FromErrno(errno);
    // Reading need not stamp the access time (a system call's worth of work
    // on every read); a file of another owner refuses this, and keeps it.
    if (const int status = ::fcntl(fd, F_GETFL); status >= 0) (void)::fcntl(fd, F_SETFL, status | O_NOATIME);
    if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      return IoStatus::FromErrno(e == EWOULDBLOCK ? EWOULDBLOCK : e);
    }
    // Truncate only once the lock is ours, so that a second program never
    // empties the files of the first.
    if (kind == OpenKind::kCreate && ::ftruncate(fd, 0) != 0) {
      int e = errno;
      ::close(fd);
      return IoStatus::FromErrno(e);
    }
    *file = std::make_unique<PosixFile>(fd, path, kind != OpenKind::kReadOnly);
    return {};
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  bool IsPlainFile(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  IoStatus SyncDirectory(const std::string& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return IoStatus::FromErrno(errno);
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    return rc == 0 ? IoStatus{} : IoStatus::FromErrno(e);
  }

  IoStatus Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return IoStatus::FromErrno(errno);
    return {};
  }

  IoStatus Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return IoStatus::FromErrno(errno);
    return {};
  }

  IoStatus CreateDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return IoStatus::FromErrno(errno);
    return {};
  }

  std::string CurrentDirectory() override {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return ".";
    std::string dir(buf);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace storage
