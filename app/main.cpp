// The program's entry point: the run-time preparation, then either a long
// command of the table (app/commands.h) or the start of the program
// (app/start.h), which runs the start procedure REELKPR.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/commands.h"
#include "app/start.h"
#include "runtime/run.h"
#include "screen/help/help_file.h"

namespace {

// The installed data directory: share/reelkpr beside the bin/ the program
// runs from, so that an installation moved to another prefix (or installed
// with cmake --install --prefix) still finds its help file; otherwise the
// directory the build was configured to install into.
std::string DataDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.parent_path().filename() == "bin") {
    const std::filesystem::path beside = program.parent_path().parent_path() / "share" / "reelkpr";
    if (std::filesystem::is_directory(beside, error)) return beside.string();
  }
  return REELKPR_DATADIR;
}

}  // namespace

int main(int argc, char** argv) {
  // The installed help file, looked for after the current directory, PATH
  // and the program's own directory.
  screen::SetHelpDataDirectory(DataDirectory());
  return runtime::Run(argc, argv, app::StartProgram, app::kLongCommands);
}
