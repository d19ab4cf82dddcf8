#pragma once
// The file layer: everything the record storage engine does to the disk goes
// through File and FileSystem, so that tests can put an in-memory or a
// fault-injecting layer in place of the POSIX one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace storage {

// DOS error numbers that the statements report for failed file calls.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosWriteProtect = 19;
inline constexpr int kDosCrcError = 23;
inline constexpr int kDosWriteFault = 29;
inline constexpr int kDosReadFault = 30;
inline constexpr int kDosGeneralFailure = 31;
inline constexpr int kDosSharingViolation = 32;
inline constexpr int kDosFileExists = 80;

// Outcome of one file-layer call: the DOS error number (0 = success) and the
// errno it came from, which the halt report shows beside it.
struct IoStatus {
  int dos_error = 0;
  int sys_errno = 0;
  bool ok() const { return dos_error == 0; }
  static IoStatus FromErrno(int e);
};

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, EBADF 6,
// EWOULDBLOCK (a lock held elsewhere) 32; others the nearest DOS error.
int DosErrorFromErrno(int e);

// A write or flush failure that a user can do something about (a full or
// write-protected disk, a failing device, a file that may not grow: the
// file size limit).
bool IsDeviceError(int sys_errno);

class File {
 public:
  virtual ~File() = default;
  // Reads up to out.size() bytes at `offset`; *got receives the count, which
  // is short only at the end of the file.
  virtual IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) = 0;
  // Writes all of `data` at `offset`; a short write is an error.
  virtual IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual IoStatus Size(uint64_t* size) = 0;
  // Cuts the file back to `size` bytes (a file no longer than that is left
  // as it is); durable, like a write, only after Sync().
  virtual IoStatus Truncate(uint64_t size) = 0;
  // Makes every write so far durable (fdatasync). A failure is reported,
  // never retried silently.
  virtual IoStatus Sync() = 0;
  // Writes all of `data` at `offset` and makes those bytes durable before it
  // returns, as WriteAt() then Sync() do; other writes not flushed yet may
  // stay so. A write of whole pages (kDirectPage) within the file may go
  // straight to the device, bypassing the page cache (O_DIRECT | O_DSYNC):
  // one call, and no write-back of cached pages before the device's flush.
  virtual IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data);
  virtual const std::string& path() const = 0;
};

// Whether the files DefaultFileSystem() opens from now on are read through
// a read-only mapping of each: a copy out of the page cache instead of a
// system call. The pages a process maps count in its resident size, though
// not in its own (anonymous) memory, and a read of a whole file would map
// all of it: the interactive program turns it on, for its lists' reads here
// and there, and the commands that read whole files (--check, --export,
// --report, --import) leave it off. Off at the start.
void SetMappedReads(bool on);
bool MappedReads();

// The page of WriteThrough()'s direct writes: offset and size multiples of
// it; a multiple of every device block size in use.
inline constexpr size_t kDirectPage = 4096;

enum class OpenKind {
  kExisting,   // the file must exist
  kCreate,     // create it, or truncate it when it exists
  kCreateNew,  // create it; a name already there, a symbolic link even, is
               // refused with DOS error 80 and left as it is
  kReadOnly,   // the file must exist; it is opened for reading only
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `path` for reading and writing (kReadOnly: reading only). With
  // `lock`, takes an exclusive advisory lock held until the file is closed;
  // a lock held by another process gives DOS error 32.
  virtual IoStatus Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) = 0;
  // True when the name is there (a symbolic link counts, dangling or not).
  virtual bool Exists(const std::string& path) = 0;
  // True when the name is there and is a regular file itself (not a
  // symbolic link, a directory, a device or a FIFO).
  virtual bool IsPlainFile(const std::string& path) = 0;
  // Makes the directory entries of files created in `dir` durable.
  virtual IoStatus SyncDirectory(const std::string& dir) = 0;
  // Creates the directory `path`; one that exists already is an error.
  virtual IoStatus CreateDirectory(const std::string& path) = 0;
  // Absolute path of the current directory, without a trailing slash.
  virtual std::string CurrentDirectory() = 0;
  // Gives `from` the name `to` in one step, replacing what `to` named.
  virtual IoStatus Rename(const std::string& from, const std::string& to) = 0;
  // Removes the name `path`.
  virtual IoStatus Remove(const std::string& path) = 0;
};

// A file that passes every call to the file below it. A layer derives from
// it and overrides the calls it changes: one that changes writes overrides
// WriteThrough() too, which would otherwise pass its writes by.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> base) : base_(std::move(base)) {}
  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    return base_->ReadAt(offset, out, got);
  }
  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override { return base_->WriteAt(offset, data); }
  IoStatus Size(uint64_t* size) override { return base_->Size(size); }
  IoStatus Truncate(uint64_t size) override { return base_->Truncate(size); }
  IoStatus Sync() override { return base_->Sync(); }
  IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    return base_->WriteThrough(offset, data);
  }
  const std::string& path() const override { return base_->path(); }

 protected:
  File& base() { return *base_; }

 private:
  std::unique_ptr<File> base_;
};

// A file system that passes every call to the one below it; the files it
// opens are those of the one below, given to Wrap() first. A layer derives
// from it and overrides Wrap() and the calls it changes.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}
  IoStatus Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) override {
    std::unique_ptr<File> opened;
    IoStatus st = base_.Open(path, kind, lock, &opened);
    if (st.ok()) *file = Wrap(std::move(opened));
    return st;
  }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  bool IsPlainFile(const std::string& path) override { return base_.IsPlainFile(path); }
  IoStatus SyncDirectory(const std::string& dir) override { return base_.SyncDirectory(dir); }
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  IoStatus Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  IoStatus CreateDirectory(const std::string& path) override { return base_.CreateDirectory(path); }
  IoStatus Remove(const std::string& path) override { return base_.Remove(path); }

 protected:
  // The file handed out for a file opened below; by default that file.
  virtual std::unique_ptr<File> Wrap(std::unique_ptr<File> file) { return file; }
  FileSystem& base() { return base_; }

 private:
  FileSystem& base_;
};

// "/a/b" of "/a/b/VIDEO.DAT"; "." without a directory, "/" at the root:
// the directory whose flush makes the name durable.
std::string DirectoryOf(const std::string& path);
// The extension of a path: what follows the last dot of its last part
// ("K01" of "/a/VIDEO.K01"); empty without one.
std::string ExtensionOf(const std::string& path);
// The path with its extension replaced by `ext`, or with ".ext" added when
// it has none: the files of a set are named so ("/a/VIDEO.MEM").
std::string WithExtension(const std::string& path, const std::string& ext);

// Creates `path` as a new file (OpenKind::kCreateNew) for a file the
// program makes and names itself: a regular file there already is a
// leftover of a run cut short and is removed first; anything else there (a
// symbolic link, a directory, a device) is refused with DOS error 80 and
// left as it is.
IoStatus CreateFresh(FileSystem& fs, const std::string& path, bool lock, std::unique_ptr<File>* file);

// The POSIX file system. Lives for the whole run.
FileSystem& DefaultFileSystem();

}  // namespace storage
