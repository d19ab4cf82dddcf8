#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "runtime/halt.h"

namespace app {
namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr int kMostLinks = 40;  // as the kernel follows at most

// The new file of the OutputFile being written, removed when the run ends
// in a halt before it is committed.
std::string& PendingTemporary() {
  static auto* path = new std::string;
  return *path;
}

void RemovePendingTemporary() {
  std::string& path = PendingTemporary();
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What a file of this kind is called in a refusal.
const char* KindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "neither a file nor a device it can write to";
}

// `path` with every symbolic link on its last component followed, so that
// the name returned is not a link (it may not be there: a dangling link
// names a file to create). False with errno set when a link cannot be read
// or the links go round.
bool FollowLinks(const std::string& path, std::string* target) {
  std::string at = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *target = at;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = at;
      return true;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) == link.size()) {  // grew since lstat
      errno = ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<size_t>(length));
    at = link.front() == '/' ? link : DirectoryPart(at) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

}  // namespace

OutputFile::OutputFile(const CommandIo& io, std::string path) : io_(io), path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    PendingTemporary().clear();
  }
}

bool OutputFile::Fail(const std::string& what, int error) {
  if (!failed_) why_ = "cannot write " + path_ + ": " + what + (error != 0 ? std::strerror(error) : "");
  failed_ = true;
  return false;
}

bool OutputFile::Open() {
  if (path_ == "-" || path_ == "/dev/stdout") {
    kind_ = Kind::kStandardOutput;
    return true;
  }
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Opened as the shell opens a redirection, without creating or cutting.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd_ < 0) return Fail("", errno);
    if (::fstat(fd_, &opened) != 0) return Fail("", errno);
    if (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode)) return Fail("it changed while it was opened", 0);
    kind_ = Kind::kStraightThrough;
    return true;
  }
  std::string target;
  if (!FollowLinks(AbsolutePath(path_), &target)) return Fail("", errno);
  if (target != AbsolutePath(path_) && IsCatalogueFile(io_, target)) {
    return Fail("it leads to " + target + ", a file of the catalogue itself", 0);
  }
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail("", errno);
    return OpenReplacement(target, nullptr);
  }
  if (!S_ISREG(st.st_mode)) return Fail(std::string("it is ") + KindName(st.st_mode), 0);
  return OpenReplacement(target, &st);
}

bool OutputFile::OpenReplacement(const std::string& target, const struct stat* existing) {
  static bool hooked = false;
  if (!hooked) {
    runtime::AddExitHook(RemovePendingTemporary);
    hooked = true;
  }
  for (int tries = 0; fd_ < 0; ++tries) {
    temporary_ = target + "." + RandomSuffix();
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      const int error = errno;
      temporary_.clear();
      if (error != EEXIST || tries == 100) return Fail("", error);
    }
  }
  PendingTemporary() = temporary_;
  target_ = target;
  kind_ = Kind::kReplaced;
  if (existing != nullptr) {
    // The owner and group as they were where the system allows it (as root,
    // or a group of one's own); where it does not, the new file is the
    // user's, as a copy the user wrote would be. Then the mode, since a
    // change of owner clears the set-id bits.
    [[maybe_unused]] const int owner_kept = ::fchown(fd_, existing->st_uid, existing->st_gid);
    if (::fchmod(fd_, existing->st_mode & 07777) != 0) return Fail("", errno);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) return Fail("", errno);
  }
  return true;
}

bool OutputFile::FlushBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return Fail("", errno);
    }
    done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

void OutputFile::Write(std::string_view text) {
  if (failed_) return;
  if (kind_ == Kind::kStandardOutput) {
    if (std::fwrite(text.data(), 1, text.size(), io_.out) != text.size()) {
      failed_ = true;
      why_ = "cannot write to the standard output: " + std::string(std::strerror(errno));
    }
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kBufferBytes) FlushBuffer();
}

bool OutputFile::Commit() {
  switch (kind_) {
    case Kind::kNone: return false;
    case Kind::kStandardOutput:
      if (!failed_ && (std::fflush(io_.out) != 0 || std::ferror(io_.out))) {
        failed_ = true;
        why_ = "cannot write to the standard output: " + std::string(std::strerror(errno));
      }
      return !failed_;
    case Kind::kStraightThrough: {
      if (!failed_) FlushBuffer();
      const int closed = ::close(fd_);
      fd_ = -1;
      if (closed != 0) Fail("", errno);
      return !failed_;
    }
    case Kind::kReplaced: break;
  }
  if (!failed_ && FlushBuffer() && ::fsync(fd_) != 0) Fail("", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail("", errno);
  if (failed_) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail("", errno);
  temporary_.clear();
  PendingTemporary().clear();
  // The new name is on disk only once its directory is.
  const int directory = ::open(DirectoryPart(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return Fail("", errno);
  const int synced = ::fsync(directory);
  const int error = errno;
  ::close(directory);
  if (synced != 0) return Fail("its directory could not be flushed: ", error);
  return true;
}

}  // namespace app
