#pragma once
// The terminal as a process resource: raw mode, the enter and exit strings,
// the signal handlers that give the terminal back, and the wake pipe that
// tells the key reader something happened (resize, resume, SIGINT).
//
// The terminal is always given back: on a normal exit (exit hook and
// atexit), through Halt (exit hook), on SIGTERM, SIGHUP and SIGQUIT, and on
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, after which the signal is
// raised again with its default action. The exit string is built in
// advance, so a handler only write()s it and restores the saved termios.
//
// SIGTSTP (Suspend(), or from outside) gives the terminal back and stops
// the process; on SIGCONT the terminal is taken again (raw mode, alternate
// screen, the keyboard's modes pushed again) and a full redraw is due.
// SIGWINCH marks a resize. SIGINT from outside raises the Ctrl-Break flag.

#include "screen/terminal/terminal_render.h"

#include <string>
#include <string_view>
#include <termios.h>

namespace screen {

// The raw mode the program runs in: no signals from keys (Ctrl-C is the
// byte 0x03, Ctrl-Z 0x1A, Ctrl-\ 0x1C), no line editing, no echo, no
// flow control (Ctrl-S, Ctrl-Q arrive), CR not turned into LF, 8-bit
// characters; read() returns as soon as one byte is there.
termios RawMode(const termios& cooked);

// Takes the terminal on in_fd (termios) and out_fd (output), installs the
// signal handlers and the exit hooks, and writes the enter string. Returns
// false with `error` set when the terminal cannot be set up.
bool TakeTerminal(int in_fd, int out_fd, CursorStyle style, std::string* error);

// Gives the terminal back: writes the exit string and restores the termios
// saved when it was taken. Async-signal-safe; does nothing when the
// terminal is not taken, so it is safe to call twice.
void GiveTerminalBack();

// Gives the terminal back for good: a later SIGCONT does not take it again.
void ReleaseTerminal();

// True between TakeTerminal (or a resume) and GiveTerminalBack (or a
// suspend).
bool TerminalTaken();

int TerminalInFd();
int TerminalOutFd();

// The size of the terminal on `fd`; false when it cannot tell (then it is
// taken as large enough: some serial lines report 0 x 0).
bool TerminalSize(int fd, int* rows, int* columns);

// Asks a terminal of `rows` (fewer than 25) x `columns` to grow to 25 rows
// (CSI 8 ; 25 ; columns t, which xterm with window operations allowed
// honours and tmux ignores) and waits at most `wait_ms` for the resize
// (SIGWINCH). From then on every way out that gives the terminal back
// (exit, halt, a signal, Ctrl-Z) also gives it back its `rows` when it still
// has the size asked for (a user's own resize is left alone), and a resume
// after Ctrl-Z asks again. Returns the rows it has after the wait.
// REQUIRES: the terminal is taken.
int AskTerminalToGrow(int rows, int columns, int wait_ms);

// The keyboard's mode sequences: `enter` is written again each time the
// terminal is taken back after Ctrl-Z (the keyboard sends it itself the
// first time), `exit` is written when the terminal is given back, before the
// alternate screen is left. Each is at most 256 bytes; returns false (and
// keeps the previous ones) when longer.
bool SetKeyboardModeSequences(std::string_view enter, std::string_view exit);

// Writes all of `bytes` to the terminal, waiting while it is busy; false
// when the terminal is gone. The terminal's signals are held meanwhile, so
// a handler's own output never cuts into these bytes (a terminal that stops
// reading altogether therefore holds SIGTERM back too; SIGKILL still ends
// the program, and a hang-up ends the write).
bool WriteToTerminal(std::string_view bytes);

// Readable when a resize, resume or SIGINT happened; -1 before the
// terminal is taken.
int TerminalWakeFd();
void DrainTerminalWake();

// Each returns whether the event happened since the last call, and clears it.
bool TakeResizeEvent();
bool TakeResumeEvent();
bool TerminalEventPending();

// Ctrl-Z: gives the terminal back, stops the process and, once continued,
// takes the terminal again with a full redraw due.
void SuspendProcess();

}  // namespace screen
