#pragma once
// The terminal the program runs on: the one object through which the
// program's start takes the terminal, draws on it and reads keys from it.
// It is made once (Terminal::Open) and handed to what needs it; while it
// lives the terminal is taken, and destroying it gives the terminal back
// for good.
//
// Only one Terminal exists at a time: the terminal is a process resource
// (terminal_control.h holds what its signal handlers need). Every way out
// of the process that does not destroy it (exit, halt, a signal) still gives
// the terminal back through the exit hooks, and drops the answers to
// keyboard queries still out first.

#include <memory>
#include <string>
#include <string_view>

#include "screen/clock.h"
#include "screen/display.h"
#include "screen/terminal/terminal_input.h"
#include "screen/terminal/terminal_render.h"

namespace screen {

class Keyboard;

class Terminal {
 public:
  // Finds the terminal (standard input and output when both are terminals,
  // else /dev/tty), checks its size, works out its colours
  // (terminal_caps.h) and takes it (raw mode, alternate screen, signal
  // handlers, exit hooks). A terminal of 24 rows is asked to grow to 25
  // (AskTerminalToGrow, terminal_control.h) and given its old size back on
  // the way out. Returns nullptr with `message` set to one line for stderr
  // when it cannot: a terminal smaller than 80 x 24 is not written to, and
  // the message (TooSmallAtStartMessage) names both sizes and how to
  // resize; the caller prints it and exits with code 255.
  // REQUIRES: no other Terminal is open.
  static std::unique_ptr<Terminal> Open(std::string* message);

  // Waits at most 200 ms for the answers to keyboard queries still out and
  // drops them (TerminalInput::SettleAnswers), then gives the terminal back
  // for good.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // A display drawn on this terminal (terminal_display.h). The caller owns
  // and installs it; it draws nothing once the terminal is given back.
  std::unique_ptr<Display> MakeDisplay() const;

  // The terminal as a key source, on the real clock.
  TerminalInput& input() { return input_; }
  Clock& clock() { return clock_; }

  // The descriptor keys are read from.
  int input_fd() const { return in_fd_; }

 private:
  Terminal(int in_fd, bool own_fd, ColourMode mode, CursorStyle style);

  int in_fd_;
  bool own_fd_;  // opened /dev/tty: closed when given back
  ColourMode mode_;
  CursorStyle style_;
  RealClock clock_;
  TerminalInput input_;
};

// Makes `display` (made by terminal.MakeDisplay()) the active display and
// the one whose wake descriptor and size the terminal's input watches,
// connects `keyboard` to the terminal's input as the program's
// (ConnectProgramKeyboard, program_keyboard.h) with the terminal bell as its
// beep; then asks the terminal for its keyboard protocol
// (TerminalInput::Start).
// REQUIRES: the options are set; `terminal` outlives the keyboard's and the
// display's use of it.
void ConnectProgramToTerminal(Terminal& terminal, Display& display, Keyboard& keyboard);

// The refusal message for a terminal of `rows` x `columns`.
std::string TooSmallAtStartMessage(int rows, int columns);

}  // namespace screen
