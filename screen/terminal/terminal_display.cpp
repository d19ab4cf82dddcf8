/*
 * Draws frames on the terminal and turns resize and resume events into full redraws. Show measures
 * the terminal the first time it draws and after each such event, then writes either the notice or
 * the rows that fit. A too-small result holds until another event.
 */
#include "screen/terminal/terminal_display.h"

#include "screen/terminal/terminal_control.h"

#include <algorithm>

namespace screen {
void TerminalBackEnd::Show(const Frame& frame, const Cursor& cursor, bool /*changed*/) {
  // Drained before the flags are read: the handlers raise a flag first and write the byte second,
  // so an event landing after this leaves the descriptor readable.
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
    rows_ = known ? rows : kRows;
    if (known && (rows < kMinimumRows || columns < kColumns)) {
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
  const int shown = std::min(rows_, kRows);
  view_top_ = screen::ViewTop(shown, cursor, sight_);
  const std::string out = renderer_.Render(frame, cursor, view_top_, shown);
  if (!out.empty()) WriteToTerminal(out);
}

bool TerminalBackEnd::Pending() const { return TerminalEventPending(); }

int TerminalBackEnd::WakeFd() const { return TerminalWakeFd(); }

void TerminalBackEnd::Suspend() { SuspendProcess(); }

}  // namespace screen
