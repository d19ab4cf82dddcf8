#pragma once
// What --check and --repair share: the directory named on the command line,
// the progress line on a terminal, and the check of both data files of the
// catalogue (storage/check/check.h).

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_support.h"
#include "storage/check/check.h"

namespace app {

// The directory of a command's arguments, as an absolute path: none (then
// `base`, or the current directory when that is empty) or one. Returns
// false with the usage message in `*why` for more, or with the reason when
// it is not a directory that can be read.
bool CommandDirectory(const std::vector<std::string>& arguments, const std::string& base, const char* command,
                      std::string* dir, std::string* why, int* exit_code);

// --check and --repair on the files of `dir` (an absolute path) through
// `fs`, writing their report on `out` and refusals and progress on `err`.
int RunCheck(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err);
int RunRepair(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err);
using DirectoryCommand = int (*)(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err);

// `run` (RunCheck or RunRepair) on the directory of the arguments of the
// command `command` (CommandDirectory); its exit code, or 2 after the
// usage message or the reason on io.err.
int OnCommandDirectory(const std::vector<std::string>& arguments, const CommandIo& io, const char* command,
                       DirectoryCommand run);

// A line on `to` that shows how far the check is, rewritten in place; only
// when `to` is a terminal, and cleared again by Clear().
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* to);
  ~ProgressLine() { Clear(); }
  void Show(const std::string& what, uint64_t done, uint64_t total);
  void Clear();
  storage::CheckProgress Callback() {
    return [this](const std::string& w, uint64_t d, uint64_t t) { Show(w, d, t); };
  }

 private:
  std::FILE* to_;
  bool terminal_;
  bool shown_ = false;
  std::string what_;
  int percent_ = -1;
};

// The check of one data file with its files.
struct CheckedFile {
  const storage::FileDeclaration* decl = nullptr;
  storage::CatalogueFiles files;
  storage::DataFileCheck result;
};

// Opens (with the program's lock) and checks VIDEO.DAT and TYPES.DAT in
// `dir`. Returns false when a file cannot be opened or read, after saying
// why on `err` (the command then ends with exit code 2).
bool CheckCatalogue(storage::FileSystem& fs, const std::string& dir, bool for_writing, ProgressLine& progress,
                    std::FILE* err, std::vector<CheckedFile>* checked);

// Prints the problems of one checked file on `out`; returns their number.
size_t PrintProblems(const CheckedFile& c, std::FILE* out);

// "reelkpr --repair DIR", the command to mend the files of `dir`.
std::string RepairCommandFor(const std::string& dir);

}  // namespace app
