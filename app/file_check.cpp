/*
 * Finds the directory a command works on, shows progress on a terminal, and opens and checks the
 * two catalogue files. OnCommandDirectory settles the directory and then runs the command on it.
 * CheckCatalogue does the opening and checking, and PrintProblems lists what was found in one
 * file.
 */
#include "app/file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "storage/schema/declarations.h"

namespace app {

// On false, *why is a whole message for the user and *exit_code the code to end with; *dir is set
// only on true, as an absolute path with symbolic links resolved.
bool CommandDirectory(const std::vector<std::string>& arguments, const std::string& base, const char* command,
                      std::string* dir, std::string* why, int* exit_code) {
  *exit_code = 2;
  if (arguments.size() > 1) {
    *why = std::string("reelkpr: --") + command +
           " takes one directory at most\n"
           "Usage: reelkpr --" +
           command + " [DIR]";
    return false;
  }
  // An argument wins over the base directory, and with neither the current directory is used.
  const std::string given = !arguments.empty() ? arguments[0] : base.empty() ? "." : base;
  char resolved[PATH_MAX];
  struct stat st;
  // If realpath fails, stat is not called, so errno still tells of the call that failed.
  if (::realpath(given.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0) {
    *why = "reelkpr: cannot read the directory " + given + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "reelkpr: " + given + " is not a directory";
    return false;
  }
  *dir = resolved;
  return true;
}

// Asked once, here: when the output is a file or a pipe, Show prints nothing and no control
// sequences end up in it.
ProgressLine::ProgressLine(std::FILE* to) : to_(to), terminal_(::isatty(::fileno(to)) != 0) {}

void ProgressLine::Show(const std::string& what, uint64_t done, uint64_t total) {
  if (!terminal_) return;
  // An empty file counts as done, which also avoids dividing by zero. The percentage is rounded
  // down: 2 of 3 gives 66.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  // Callers may report as often as they like; the line is written again only when the name or the
  // whole percentage changes.
  if (what == what_ && percent == percent_) return;
  what_ = what;
  percent_ = percent;
  // Goes back to the start of the line and erases it, so a shorter text leaves nothing of a longer
  // one. There is no line feed to push the text out, hence the flush.
  std::fprintf(to_, "\r\033[Kchecking %s: %d%%", what.c_str(), percent);
  std::fflush(to_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fprintf(to_, "\r\033[K");
  std::fflush(to_);
  shown_ = false;
  what_.clear();
  // No real percentage is -1, so the next Show prints even if it repeats the last one.
  percent_ = -1;
}

int OnCommandDirectory(const std::vector<std::string>& arguments, const CommandIo& io, const char* command,
                       DirectoryCommand run) {
  std::string dir, why;
  int code = 0;
  if (!CommandDirectory(arguments, io.directory, command, &dir, &why, &code)) {
    std::fprintf(io.err, "%s\n", why.c_str());
    return code;
  }
  return run(*io.fs, dir, io.out, io.err);
}

// False means a file could not be opened or read. Damage found in the data still returns true and
// is left in each entry's result for the caller to look at.
bool CheckCatalogue(storage::FileSystem& fs, const std::string& dir, bool for_writing, ProgressLine& progress,
                    std::FILE* err, std::vector<CheckedFile>* checked) {
  std::string why;
  const auto failed = [&] {
    std::fprintf(err, "reelkpr: %s\n", why.c_str());
    return false;
  };
  checked->clear();
  checked->resize(2);
  (*checked)[0].decl = &storage::VideoFile();
  (*checked)[1].decl = &storage::TypesFile();
  // Both locks first: a program running here is refused before anything
  // is read.
  for (CheckedFile& c : *checked) {
    if (!storage::OpenCatalogueFiles(fs, *c.decl, dir, for_writing, &c.files, &why)) return failed();
  }
  for (CheckedFile& c : *checked) {
    c.result = storage::CheckDataFile(fs, *c.decl, c.files, progress.Callback());
    // Cleared before an error can be printed, so that the message does not run on from the
    // progress text.
    progress.Clear();
    if (c.result.cannot_read) {
      why = c.result.why;
      return failed();
    }
  }
  return true;
}

// The count returned lets a caller add up the files and see whether there was anything to report.
size_t PrintProblems(const CheckedFile& c, std::FILE* out) {
  for (const storage::CheckProblem& p : c.result.problems) {
    std::fprintf(out, "  %s\n", storage::DescribeProblem(p).c_str());
  }
  return c.result.problems.size();
}

std::string RepairCommandFor(const std::string& dir) { return "reelkpr --repair " + dir; }

}  // namespace app
