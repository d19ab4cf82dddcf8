#include "app/start.h"

#include <cstdio>

#include "app/procedures.h"
#include "app/program_files.h"
#include "app/program_state.h"
#include "app/reelkpr.h"
#include "runtime/halt.h"
#include "runtime/halt_report.h"
#include "screen/stop_report.h"
#include "screen/terminal/terminal_display.h"
#include "screen/terminal/terminal_input.h"

namespace app {

void StartProgram() {
  screen::TerminalOpenStatus terminal = screen::OpenTerminalDisplay();
  if (!terminal.ok) {
    std::fprintf(stderr, "%s\n", terminal.message.c_str());
    runtime::ExitProgram(runtime::kHaltExitCode);
  }
  screen::ConnectTerminalKeyboard();
  runtime::SetOpenFilesLister(&ListProgramFiles);
  // Every way out closes the files: the halt report, Abort in the device
  // error window, the stop window's quit. Runs before the terminal is given
  // back (hooks run newest first).
  runtime::AddExitHook(&CloseProgramFiles);
  screen::InstallStopReport();
  REELKPR();
  EndOfRun();
  screen::CloseTerminalDisplay();
}

}  // namespace app
