#include "screen/terminal/terminal_display.h"

#include "screen/terminal/terminal_caps.h"
#include "screen/terminal/terminal_control.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace screen {
namespace {

int g_input_fd = -1;
int g_output_fd = -1;

// The terminal's size; false when it cannot tell (then it is taken as large
// enough: some serial lines report 0 x 0).
bool TerminalSize(int fd, int* rows, int* columns) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

}  // namespace

void TerminalBackEnd::Show(const Frame& frame, const Cursor& cursor, bool /*changed*/) {
  DrainTerminalWake();
  if (!TerminalTaken()) return;
  if (TakeResumeEvent()) {
    renderer_.Invalidate();
    check_size_ = true;
  }
  if (TakeResizeEvent()) check_size_ = true;
  if (check_size_) {
    check_size_ = false;
    int rows = 0;
    int columns = 0;
    const bool known = TerminalSize(TerminalOutFd(), &rows, &columns);
    if (known && (rows < kRows || columns < kColumns)) {
      too_small_ = true;
      renderer_.Invalidate();
      WriteToTerminal(TooSmallNoticeOutput(rows, columns));
      return;
    }
    // Large enough: after any resize the terminal may have reflowed or
    // cleared what it showed, so everything is sent again.
    too_small_ = false;
    renderer_.Invalidate();
  }
  if (too_small_) return;
  const std::string out = renderer_.Render(frame, cursor);
  if (!out.empty()) WriteToTerminal(out);
}

bool TerminalBackEnd::Pending() const { return TerminalEventPending(); }

int TerminalBackEnd::WakeFd() const { return TerminalWakeFd(); }

void TerminalBackEnd::Suspend() { SuspendProcess(); }

std::string TooSmallAtStartMessage(int rows, int columns) {
  return "ReelKeeperMax needs a terminal of at least 80 x 25; this one is " + std::to_string(columns) + " x " +
         std::to_string(rows);
}

TerminalOpenStatus OpenTerminalDisplay() {
  TerminalOpenStatus status;
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  if (!isatty(in_fd) || !isatty(out_fd)) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
      status.message = std::string("ReelKeeperMax needs a terminal: /dev/tty: ") + std::strerror(errno);
      return status;
    }
    in_fd = out_fd = tty;
  }
  int rows = 0;
  int columns = 0;
  if (TerminalSize(out_fd, &rows, &columns) && (rows < kRows || columns < kColumns)) {
    status.message = TooSmallAtStartMessage(rows, columns);
    if (in_fd != STDIN_FILENO) close(in_fd);
    return status;
  }
  const ColourMode mode = DetectColourMode();
  const CursorStyle style = DetectCursorStyle();
  std::string error;
  if (!TakeTerminal(in_fd, out_fd, style, &error)) {
    status.message = "ReelKeeperMax cannot use the terminal: " + error;
    if (in_fd != STDIN_FILENO) close(in_fd);
    return status;
  }
  g_input_fd = in_fd;
  g_output_fd = out_fd;
  SetActiveDisplay(std::make_unique<Display>(std::make_unique<TerminalBackEnd>(mode, style)));
  status.ok = true;
  return status;
}

void CloseTerminalDisplay() {
  ReleaseTerminal();
  SetActiveDisplay(nullptr);
}

int TerminalInputFd() { return g_input_fd; }
int TerminalOutputFd() { return g_output_fd; }

bool WriteTerminal(std::string_view bytes) { return WriteToTerminal(bytes); }

bool SetKeyboardModes(std::string_view enter, std::string_view exit) {
  return SetKeyboardModeSequences(enter, exit);
}

}  // namespace screen
