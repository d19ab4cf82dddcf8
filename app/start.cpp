#include "app/start.h"

#include <cstdio>

#include "app/procedures.h"
#include "app/reelkpr.h"
#include "runtime/halt.h"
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
  REELKPR();
  EndOfRun();
  screen::CloseTerminalDisplay();
}

}  // namespace app
