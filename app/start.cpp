#include "app/start.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/procedures.h"
#include "app/reelkpr.h"
#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/keyboard/keyboard.h"
#include "screen/terminal/terminal.h"
#include "storage/journal.h"

namespace app {

void StartProgram() {
  std::string message;
  const std::unique_ptr<screen::Terminal> terminal = screen::Terminal::Open(&message);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    runtime::ExitProgram(runtime::kHaltExitCode);
  }
  screen::ConnectProgramToTerminal(*terminal);
  screen::SetIdleHook(&storage::CheckpointJournals);
  REELKPR();
  EndOfRun();
  screen::SetActiveDisplay(nullptr);
}

}  // namespace app
