#pragma once
// Where --export, --export-types and --report put what they write. What the
// target is decides how it is written:
//
//   "-" or /dev/stdout        io.out, straight through
//   not there, regular file   a new file beside it (created O_EXCL |
//                             O_NOFOLLOW), written, flushed and renamed over
//                             the target; it keeps the target's mode (and
//                             owner and group where the system lets it)
//   symbolic link             followed to the file it names, which is then
//                             written as above: the link stays a link
//   FIFO, character device    opened and written straight through, never
//                             created, truncated or replaced
//   anything else             refused by name (a directory, a socket, a
//                             block device)
//
// A file that is replaced is replaced whole or not at all: a failed write,
// flush or rename leaves the target as it was and removes the new file.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "app/command_support.h"

namespace app {

class OutputFile {
 public:
  OutputFile(const CommandIo& io, std::string path);
  ~OutputFile();  // a file not committed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks at the target and opens what will be written; false with the
  // reason, naming the file, in why() when it cannot or must not be written.
  bool Open();
  // REQUIRES: Open() returned true. A failure is kept for Commit().
  void Write(std::string_view text);
  // Writes what is left, flushes, and (for a replaced file) renames the new
  // file into place and flushes its directory; false with the reason in
  // why(). Nothing is in place unless it returns true.
  bool Commit();
  const std::string& why() const { return why_; }

 private:
  enum class Kind { kNone, kStandardOutput, kStraightThrough, kReplaced };

  bool Fail(const std::string& what, int error);
  bool FlushBuffer();
  // `existing`: the target's status; nullptr when it is not there yet.
  bool OpenReplacement(const std::string& target, const struct stat* existing);

  const CommandIo& io_;
  std::string path_;       // as given
  std::string target_;     // the file replaced: path_ with its links followed
  std::string temporary_;  // the new file beside target_
  Kind kind_ = Kind::kNone;
  int fd_ = -1;
  std::string buffer_;
  bool failed_ = false;
  std::string why_;
};

}  // namespace app
