// REELKPR, the start procedure: it has no screen of its own. It clears the
// display, names the help file, makes sure both data files exist and are
// open, and calls the main menu. Its return ends the program.

#include "app/reelkpr.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/command_support.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/repair_hint.h"
#include "screen/display.h"
#include "screen/help/help_window.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

}  // namespace

std::string MissingMemoMessage(const std::string& data_path, const std::string& memo_path) {
  const std::string dir = data_path.substr(0, std::max<size_t>(1, data_path.rfind('/')));
  return "reelkpr: the memo file " + memo_path + " is missing; the records in " + data_path +
         " are untouched. ReelKeeperMax will not start until the memo file is back, or until a "
         "repair has made a new one (the records kept, their comments blank). " +
         runtime::RepairHintFor(dir);
}

std::string MissingDataFileMessage(const std::string& data_path, const std::vector<std::string>& found) {
  std::string names;
  for (const std::string& name : found) names += (names.empty() ? "" : ", ") + name;
  return "reelkpr: the data file " + data_path + " is missing, but other files of its set are there: " + names +
         ". Nothing was created or changed. ReelKeeperMax will not start until the data file is back, or "
         "until those files are moved away (a new, empty catalogue is then made).";
}

void RefuseToStart(const std::string& message) {
  runtime::RunExitHooks();
  std::fprintf(stderr, "%s\n", message.c_str());
  runtime::ExitProgram(runtime::kHaltExitCode);
}

namespace {

[[noreturn]] void RefuseInAnotherCopy(const std::string& path) {
  RefuseToStart("reelkpr: " + InAnotherCopyMessage(storage::DirectoryOf(path), path));
}

}  // namespace

void RefuseWhileOpenElsewhere(storage::FileState& file) {
  std::string path;
  if (!storage::FullDataPath(file, &path)) return;
  // The lock taken and given back at once, reading nothing.
  std::unique_ptr<storage::File> probe;
  if (file.fs.Open(path, storage::OpenKind::kReadOnly, true, &probe).dos_error == storage::kDosSharingViolation) {
    RefuseInAnotherCopy(path);
  }
}

void OpenOrCreate(storage::FileState& file) {
  const int opened = storage::Open(file);
  std::string path;
  if (opened == runtime::kSharingViolation) {
    // One copy at a time: the lock is another program's (taken since the
    // start looked), and every screen would stop on its first statement.
    if (!storage::FullDataPath(file, &path)) path = file.decl.name;
    RefuseInAnotherCopy(path);
  }
  if (opened != runtime::kFileNotFound) return;
  if (storage::FullDataPath(file, &path) && file.fs.Exists(path)) {
    RefuseToStart(MissingMemoMessage(path, storage::WithExtension(path, "MEM")));
  }
  // Creating the catalogue anew beside them would take their place.
  if (!path.empty()) {
    const std::vector<std::string> found = storage::FilesOfTheSetPresent(file, path);
    if (!found.empty()) RefuseToStart(MissingDataFileMessage(path, found));
  }
  // A create that fails (a directory without write permission, a read-only
  // file system) would leave the file closed, and the first statement on it
  // would then stop with FILE NOT FOUND, which hides the cause. The halt
  // report names the file and the create's own error instead.
  if (storage::Create(file) != 0) {
    runtime::Halt(runtime::ErrorCode(), path.empty() ? "ERROR IN CREATE" : path, 0,
                  "the file cannot be created in this directory");
  }
}

void REELKPR() {
  screen::SetColours(kLightGrey, kBlack);
  screen::BlankArea(1, 1, screen::kRows, screen::kColumns);
  screen::SetColours();
  screen::HelpStatement("REELKPR.HLP");
  OpenOrCreate(VideoFile());
  OpenOrCreate(TypesFile());
  MAIN();
}

void EndOfRun() {
  CloseProgramFiles();
  screen::SetCursor(screen::kRows, 1);
  if (screen::HasActiveDisplay()) screen::ActiveDisplay().Present();
}

}  // namespace app
