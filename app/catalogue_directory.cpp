#include "app/catalogue_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>

#include "storage/records/data_file.h"

namespace app {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The length of the name under which the directory `here` stands in the
// directory open on `parent`; 0 when it is not found. The entries are
// compared by their status, not by d_ino, which at a mount point names the
// directory beneath the mounted one.
std::size_t NameLengthIn(int parent, const struct stat& here) {
  const int listing = dup(parent);
  if (listing < 0) return 0;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return 0;
  }
  std::size_t length = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, here)) {
      length = std::strlen(entry->d_name);
      break;
    }
  }
  closedir(dir);
  return length;
}

std::size_t MeasuredUpwards() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t length = 0;
  while (fd >= 0) {
    struct stat here {};
    struct stat above {};
    const int parent = fstat(fd, &here) == 0 ? openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    if (parent < 0 || fstat(parent, &above) != 0) break;
    if (SameFile(here, above)) {  // the root
      close(parent);
      return length == 0 ? 1 : length;
    }
    const std::size_t name = NameLengthIn(parent, here);
    if (name == 0) {
      close(parent);
      break;
    }
    length += 1 + name;
    fd = parent;
  }
  return 0;
}

}  // namespace

std::size_t CurrentDirectoryLength() {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) != nullptr) return std::strlen(path);
  return errno == ENAMETOOLONG || errno == ERANGE ? MeasuredUpwards() : 0;
}

std::string DirectoryRefusal(const std::string& directory) {
  const std::size_t length = directory.empty() ? CurrentDirectoryLength() : directory.size();
  if (length == 0) return {};  // not known: the files' own errors tell
  const std::string why = storage::DirectoryTooLong(length);
  if (why.empty()) return {};
  return "ReelKeeperMax cannot keep its catalogue in this directory: " + why +
         ". Start it in a directory with a shorter path.";
}

}  // namespace app
