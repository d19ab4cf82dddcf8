#pragma once
// The terminal back end of the display, and the opening of the terminal at
// start.
//
// The display is drawn from the terminal's top left corner. While the
// terminal is smaller than 80 x 25 it shows only the centred notice
// "ReelKeeperMax needs 80 x 25" and the display is not Usable() (see
// display.h for what the key reader does meanwhile); once it is large
// enough again the whole frame is sent again, as after a resume from
// Ctrl-Z.

#include "screen/display.h"
#include "screen/terminal/terminal_render.h"

#include <string>
#include <string_view>

namespace screen {

class TerminalBackEnd : public DisplayBackEnd {
 public:
  TerminalBackEnd(ColourMode mode, CursorStyle style) : renderer_(mode, style) {}

  void Show(const Frame& frame, const Cursor& cursor, bool changed) override;
  bool Pending() const override;
  bool BlackAndWhite() const override { return renderer_.mode() == ColourMode::kMonochrome; }
  bool Usable() const override { return !too_small_; }
  int WakeFd() const override;
  void Suspend() override;

  ColourMode mode() const { return renderer_.mode(); }

 private:
  TerminalRenderer renderer_;
  bool check_size_ = true;
  bool too_small_ = false;
};

struct TerminalOpenStatus {
  bool ok = false;
  std::string message;  // one line for stderr when not ok
};

// Finds the terminal (standard input and output when both are terminals,
// else /dev/tty), checks its size, works out its colours (terminal_caps.h),
// takes it (raw mode, alternate screen, signal handlers, exit hooks) and
// installs a display on it as the active display. When the terminal is
// smaller than 80 x 25 nothing is written to it and the message reads
// "ReelKeeperMax needs a terminal of at least 80 x 25; this one is 60 x 20":
// the caller prints it and exits with code 255.
TerminalOpenStatus OpenTerminalDisplay();

// The refusal message for a terminal of `rows` x `columns`.
std::string TooSmallAtStartMessage(int rows, int columns);

// Gives the terminal back for good and removes the active display.
void CloseTerminalDisplay();

// For the key reader: the descriptor to read keys from and the one to
// write queries and mode sequences to (-1 before OpenTerminalDisplay).
int TerminalInputFd();
int TerminalOutputFd();
// Writes bytes straight to the terminal (keyboard mode pushes, queries,
// the bell), outside the frames.
bool WriteTerminal(std::string_view bytes);

// The keyboard's mode push and pop; see SetKeyboardModeSequences in
// terminal_control.h. False when either is longer than 256 bytes.
bool SetKeyboardModes(std::string_view enter, std::string_view exit);

}  // namespace screen
