#include "app/start.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/catalogue_directory.h"
#include "app/procedures.h"
#include "app/program_files.h"
#include "app/program_state.h"
#include "app/reelkpr.h"
#include "app/test_disk_full.h"
#include "runtime/halt.h"
#include "runtime/halt_report.h"
#include "runtime/run.h"
#include "screen/display.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"
#include "screen/stop_report.h"
#include "screen/terminal/terminal.h"
#include "storage/file/file_layer.h"
#include "storage/journal/journal.h"

namespace app {

void StartProgram() {
  // A folder named by --dir or REELKPR_DIR was resolved whole already; it
  // may still be too deep for the names of the files inside it.
  if (const std::string refusal = DirectoryRefusal(runtime::CatalogueDirectory()); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    runtime::ExitProgram(runtime::kHaltExitCode);
  }
  // The lists read here and there in the files: through a mapping of each.
  storage::SetMappedReads(true);
  ResetProgramState(ProgramFileSystem(), runtime::CatalogueDirectory());
  // One copy at a time, said before the terminal is touched.
  RefuseWhileOpenElsewhere(VideoFile());
  RefuseWhileOpenElsewhere(TypesFile());
  std::string message;
  const std::unique_ptr<screen::Terminal> terminal = screen::Terminal::Open(&message);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    runtime::ExitProgram(runtime::kHaltExitCode);
  }
  const std::unique_ptr<screen::Display> display = terminal->MakeDisplay();
  screen::Keyboard keyboard;
  keyboard.set_idle_hook(&storage::CheckpointWhenIdle);
  screen::ConnectProgramToTerminal(*terminal, *display, keyboard);
  runtime::SetOpenFilesLister(&ListProgramFiles);
  // Every way out closes the files: the halt report, Abort in the device
  // error window, the stop window's quit. Runs before the terminal is given
  // back (hooks run newest first).
  runtime::AddExitHook(&CloseProgramFiles);
  screen::InstallStopReport();
  REELKPR();
  EndOfRun();
  screen::SetScreenKeyboard(nullptr);
  screen::SetActiveDisplay(nullptr);
}

}  // namespace app
