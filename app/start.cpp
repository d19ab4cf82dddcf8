#include "app/start.h"

#include <cstdio>

#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/screen_stack.h"
#include "screen/terminal_display.h"
#include "screen/keyboard.h"
#include "screen/terminal_input.h"
#include "storage/journal.h"

namespace app {

void StartProgram() {
  screen::TerminalOpenStatus terminal = screen::OpenTerminalDisplay();
  if (!terminal.ok) {
    std::fprintf(stderr, "%s\n", terminal.message.c_str());
    runtime::ExitProgram(runtime::kHaltExitCode);
  }
  screen::ConnectTerminalKeyboard();
  screen::SetIdleHook(&storage::CheckpointJournals);
  REELKPR();
  EndOfRun();
  screen::CloseTerminalDisplay();
}

void EndOfRun() {
  CloseProgramFiles();
  screen::SetCursor(screen::kRows, 1);
  if (screen::HasActiveDisplay()) screen::ActiveDisplay().Present();
}

}  // namespace app
