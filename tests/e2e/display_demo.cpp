// A test screen on the terminal display, for test_display_tmux.py: box
// characters, the 16 foreground and 8 background colours, blink, and the
// bottom right cell. Keys are held while the terminal is too small, as the
// key reader does: q quits, z suspends (Ctrl-Z), x marks a cell.

#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/terminal/terminal.h"

#include <cstdio>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void Text(screen::Display& d, int row, int column, std::string_view text, std::uint8_t attr) {
  for (char ch : text) d.Put(row, column++, screen::Cell{static_cast<std::uint8_t>(ch), attr});
}

void DrawTestScreen(screen::Display& d) {
  d.Fill(1, 1, screen::kRows, screen::kColumns, screen::Cell{0xB0, 0x17});
  d.Fill(1, 1, 1, screen::kColumns, screen::Cell{' ', 0x1F});
  Text(d, 1, 2, "DISPLAY TEST", 0x1F);
  // A double box, 3-8 x 5-40, yellow on blue.
  d.Put(3, 5, {0xC9, 0x1E});
  d.Put(3, 40, {0xBB, 0x1E});
  d.Put(8, 5, {0xC8, 0x1E});
  d.Put(8, 40, {0xBC, 0x1E});
  for (int c = 6; c < 40; ++c) {
    d.Put(3, c, {0xCD, 0x1E});
    d.Put(8, c, {0xCD, 0x1E});
  }
  for (int r = 4; r < 8; ++r) {
    d.Put(r, 5, {0xBA, 0x1E});
    d.Fill(r, 6, 1, 34, {' ', 0x1F});
    d.Put(r, 40, {0xBA, 0x1E});
  }
  const std::uint8_t glyphs[] = {0x01, ' ', 0xB0, 0xB1, 0xB2, 0xDB, ' ', 0x82, 0xA4, ' ', 0x7F};
  int c = 7;
  for (std::uint8_t g : glyphs) d.Put(5, c++, {g, 0x1F});
  // Row 10: foreground 0-15 on black as "0123456789ABCDEF"; row 11:
  // backgrounds 0-7; row 12: a blinking cell.
  const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) d.Put(10, 1 + i, {static_cast<std::uint8_t>(hex[i]), static_cast<std::uint8_t>(i)});
  for (int i = 0; i < 8; ++i)
    d.Put(11, 1 + i, {static_cast<std::uint8_t>(hex[i]), static_cast<std::uint8_t>((i << 4) | 0x0F)});
  d.Put(12, 1, {'B', 0x8E});
  d.Put(25, 80, {'Z', 0x4F});
  d.SetCursor(5, 20);
  d.SetCursorShape(screen::CursorShape::kUnderline);
  d.ShowCursor(true);
}

}  // namespace

int main() {
  std::string message;
  const std::unique_ptr<screen::Terminal> terminal = screen::Terminal::Open(&message);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return runtime::kHaltExitCode;
  }
  const std::unique_ptr<screen::Display> display = terminal->MakeDisplay();
  screen::SetActiveDisplay(display.get());
  screen::Display& d = *display;
  DrawTestScreen(d);
  std::string held;
  int marks = 0;
  for (;;) {
    d.Present();
    pollfd fds[2] = {{terminal->input_fd(), POLLIN, 0}, {d.WakeFd(), POLLIN, 0}};
    // A signal (resize, resume) may end the wait early: the held keys are
    // looked at again after every wait.
    const int ready = poll(fds, 2, -1);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char buf[64];
      const ssize_t n = read(terminal->input_fd(), buf, sizeof buf);
      if (n <= 0) runtime::ExitProgram(1);
      held.append(buf, static_cast<std::size_t>(n));
    }
    d.Present();
    while (d.Usable() && !held.empty()) {
      const char key = held.front();
      held.erase(0, 1);
      if (key == 'q') runtime::ExitProgram(0);
      if (key == 0x1A || key == 'z') d.Suspend();
      if (key == 'x') d.Put(14, 1 + marks++, {'X', 0x4F});
    }
  }
}
