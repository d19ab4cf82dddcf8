#include "screen/terminal/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/halt.h"
#include "screen/keyboard/keyboard.h"
#include "screen/program_keyboard.h"
#include "screen/terminal/terminal_caps.h"
#include "screen/terminal/terminal_control.h"
#include "screen/terminal/terminal_display.h"

namespace screen {
namespace {

// How long the start waits for a terminal asked to grow to 25 rows: xterm
// answers within milliseconds; one that ignores the request costs this once.
constexpr int kGrowWaitMs = 250;

// The open terminal, for the exit hook; null when none is.
Terminal* g_open_terminal = nullptr;

// Runs before the hook that gives the terminal back (hooks run newest first),
// while the terminal is still in raw mode.
void SettleAnswersHook() {
  if (g_open_terminal != nullptr) g_open_terminal->input().SettleAnswers(200);
}

}  // namespace

std::string TooSmallAtStartMessage(int rows, int columns) {
  return "ReelKeeperMax needs a terminal of at least 80 x 24; this one is " + std::to_string(columns) + " x " +
         std::to_string(rows) + ": make the window larger (drag its corner, or set 80 x 25 in the terminal's settings) " +
         "and start ReelKeeperMax again";
}

std::unique_ptr<Terminal> Terminal::Open(std::string* message) {
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  if (!isatty(in_fd) || !isatty(out_fd)) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
      *message = std::string("ReelKeeperMax needs a terminal: /dev/tty: ") + std::strerror(errno);
      return nullptr;
    }
    in_fd = out_fd = tty;
  }
  const bool own_fd = in_fd != STDIN_FILENO;
  int rows = 0;
  int columns = 0;
  const bool size_known = TerminalSize(out_fd, &rows, &columns);
  if (size_known && (rows < kMinimumRows || columns < kColumns)) {
    *message = TooSmallAtStartMessage(rows, columns);
    if (own_fd) close(in_fd);
    return nullptr;
  }
  const ColourMode mode = DetectColourMode();
  const CursorStyle style = DetectCursorStyle();
  std::string error;
  if (!TakeTerminal(in_fd, out_fd, style, &error)) {
    *message = "ReelKeeperMax cannot use the terminal: " + error;
    if (own_fd) close(in_fd);
    return nullptr;
  }
  // One row short: ask for the 25th. Where it does not come, the display
  // is shown through a 24-row view (terminal_display.h).
  if (size_known && rows < kRows) AskTerminalToGrow(rows, columns, kGrowWaitMs);
  static bool hook_added = false;  // exit hooks cannot be taken back
  if (!hook_added) {
    hook_added = true;
    runtime::AddExitHook(&SettleAnswersHook);
  }
  g_open_terminal = new Terminal(in_fd, own_fd, mode, style);
  return std::unique_ptr<Terminal>(g_open_terminal);
}

Terminal::Terminal(int in_fd, bool own_fd, ColourMode mode, CursorStyle style)
    : in_fd_(in_fd),
      own_fd_(own_fd),
      mode_(mode),
      style_(style),
      input_(in_fd, clock_, nullptr, WriteToTerminal, SetKeyboardModeSequences) {}

Terminal::~Terminal() {
  // The descriptor must stay open until ReleaseTerminal has restored its modes, so the close comes
  // last.
  input_.SettleAnswers(200);
  g_open_terminal = nullptr;
  ReleaseTerminal();
  if (own_fd_) close(in_fd_);
}

std::unique_ptr<Display> Terminal::MakeDisplay() const {
  return std::make_unique<Display>(std::make_unique<TerminalBackEnd>(mode_, style_));
}

void ConnectProgramToTerminal(Terminal& terminal, Display& display, Keyboard& keyboard) {
  SetActiveDisplay(&display);
  TerminalInput& input = terminal.input();
  input.set_display(&display);
  ConnectProgramKeyboard(keyboard, input, terminal.clock());
  keyboard.set_bell([&input] { input.Bell(); });
  input.Start();
}

}  // namespace screen
