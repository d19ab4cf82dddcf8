/*
 * Keeps the 25 by 80 cells, cursor and sight rows in memory and passes them to a back end only on
 * Present(). Writes clip to the display and set one shared changed flag only when a value really
 * differs, so redundant drawing costs no output. Present() hands everything over and clears that
 * flag. ViewTop() works out separately which rows a shorter terminal shows, and the free functions
 * at the end turn a frame into text.
 */
#include "screen/display.h"

#include "screen/cp437.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace screen {
namespace {

Display* g_active = nullptr;

// Rows from `top` to `bottom` (both 0 when none), joined with others.
struct RowSpan {
  int top = 0;
  int bottom = 0;
  bool empty() const { return top == 0; }
  void Add(int from, int to) {
    // An absent or inverted range is ignored, so top stays 0 exactly while nothing has been added;
    // empty() relies on this.
    if (from <= 0 || to < from) return;
    top = empty() ? from : std::min(top, from);
    bottom = std::max(bottom, to);
  }
};

}  // namespace

// Tries the span with the window first, then the cursor and focus alone. With 24 rows, a window on
// rows 1-25 and the cursor on row 25, the first try gives top 1, which reaches only row 24 and
// fails; the second gives top 2, showing rows 2-25.
int ViewTop(int shown_rows, const Cursor& cursor, const Sight& sight) {
  if (shown_rows >= kRows) return 1;
  if (shown_rows < 1) shown_rows = 1;
  const int lowest = kRows - shown_rows + 1;
  RowSpan focus;
  if (cursor.visible) focus.Add(cursor.row, cursor.row);
  focus.Add(sight.focus_top, sight.focus_bottom);
  RowSpan all = focus;
  all.Add(sight.window_top, sight.window_bottom);
  // The lowest view that starts at or above `span` and still reaches its
  // bottom; none (0) when the span is taller than the view.
  auto holding = [&](const RowSpan& span) {
    // Nothing to hold means the bottom view, so an empty focus never reaches the final return.
    if (span.empty()) return lowest;
    const int top = std::min(span.top, lowest);
    return top + shown_rows - 1 >= span.bottom ? top : 0;
  };
  if (const int top = holding(all); top != 0) return top;
  if (const int top = holding(focus); top != 0) return top;
  // The focus alone is taller than the view here, so its first rows win and its end is cut off.
  return std::min(focus.top, lowest);
}

Display::Display(std::unique_ptr<DisplayBackEnd> back_end) : back_end_(std::move(back_end)) {}

Cell Display::Get(int row, int column) const {
  if (!Inside(row, column)) return Cell{};
  return frame_.At(row, column);
}

void Display::Put(int row, int column, Cell cell) {
  if (!Inside(row, column)) return;
  Cell& target = frame_.At(row, column);
  // Rewriting an equal cell must not set the flag, or each repaint would reach the back end as a
  // change.
  if (target == cell) return;
  target = cell;
  changed_ = true;
}

void Display::PutChar(int row, int column, std::uint8_t ch) {
  // Checked here as well as in Put, because At() does no range check and is evaluated before Put
  // is called.
  if (!Inside(row, column)) return;
  Put(row, column, Cell{ch, frame_.At(row, column).attr});
}

void Display::PutAttr(int row, int column, std::uint8_t attr) {
  if (!Inside(row, column)) return;
  Put(row, column, Cell{frame_.At(row, column).ch, attr});
}

void Display::Fill(int row, int column, int rows, int columns, Cell cell) {
  const int top = std::max(row, 1);
  // Clips the rectangle up front: row 24 with 5 rows ends at 25, not 28. Zero or negative sizes
  // leave the loops empty.
  const int bottom = std::min(row + rows - 1, kRows);
  const int left = std::max(column, 1);
  const int right = std::min(column + columns - 1, kColumns);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) Put(r, c, cell);
  }
}

SavedArea Display::ReadArea(int row, int column, int rows, int columns) const {
  SavedArea area;
  area.row = row;
  area.column = column;
  area.rows = std::max(rows, 0);
  area.columns = std::max(columns, 0);
  area.cells.reserve(static_cast<std::size_t>(area.rows) * static_cast<std::size_t>(area.columns));
  // Every position adds a cell, blank when outside the display, so the count is rows x columns,
  // which WriteArea requires.
  for (int r = 0; r < area.rows; ++r) {
    for (int c = 0; c < area.columns; ++c) area.cells.push_back(Get(row + r, column + c));
  }
  return area;
}

void Display::WriteArea(const SavedArea& area) {
  if (area.rows <= 0 || area.columns <= 0) return;
  // The index below assumes a full rectangle; a mismatched area is dropped whole rather than read
  // past its end.
  if (area.cells.size() != static_cast<std::size_t>(area.rows) * static_cast<std::size_t>(area.columns)) return;
  for (int r = 0; r < area.rows; ++r) {
    for (int c = 0; c < area.columns; ++c) {
      Put(area.row + r, area.column + c, area.cells[static_cast<std::size_t>(r * area.columns + c)]);
    }
  }
}

// Replaces the cells only; cursor, sight and border stay as they are.
void Display::Restore(const Frame& frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  changed_ = true;
}

void Display::SetCursor(int row, int column) {
  Cursor next = cursor_;
  next.row = std::clamp(row, 1, kRows);
  next.column = std::clamp(column, 1, kColumns);
  // Compared after clamping, so asking for (0, 90) twice moves to (1, 80) once.
  if (next == cursor_) return;
  cursor_ = next;
  changed_ = true;
}

void Display::ShowCursor(bool visible) {
  if (cursor_.visible == visible) return;
  cursor_.visible = visible;
  changed_ = true;
}

void Display::SetCursorShape(CursorShape shape) {
  if (cursor_.shape == shape) return;
  cursor_.shape = shape;
  changed_ = true;
}

void Display::SetWindowSight(int top, int bottom) {
  if (sight_.window_top == top && sight_.window_bottom == bottom) return;
  sight_.window_top = top;
  sight_.window_bottom = bottom;
  // The view may have to move although no cell changed, so this counts as a change too.
  changed_ = true;
}

void Display::SetFocusSight(int top, int bottom) {
  if (sight_.focus_top == top && sight_.focus_bottom == bottom) return;
  sight_.focus_top = top;
  sight_.focus_bottom = bottom;
  changed_ = true;
}

void Display::Present() {
  if (!changed_ && !back_end_->Pending()) return;
  back_end_->SetSight(sight_);
  // Passes the flag before clearing it: false tells the back end it was called only for its own
  // pending event.
  back_end_->Show(frame_, cursor_, changed_);
  changed_ = false;
}

void Display::Suspend() { back_end_->Suspend(); }

Display& ActiveDisplay() { return *g_active; }
bool HasActiveDisplay() { return g_active != nullptr; }
void SetActiveDisplay(Display* display) { g_active = display; }

std::string RowText(const Frame& frame, int row) {
  std::string text;
  // A glyph can take up to three bytes, so the result may be longer than 80 bytes.
  for (int c = 1; c <= kColumns; ++c) text += Cp437Utf8(frame.At(row, c).ch);
  return text;
}

std::string RowBytes(const Frame& frame, int row) {
  std::string bytes;
  for (int c = 1; c <= kColumns; ++c) bytes.push_back(static_cast<char>(frame.At(row, c).ch));
  return bytes;
}

std::string TextDump(const Frame& frame) {
  std::string text;
  for (int r = 1; r <= kRows; ++r) text += RowText(frame, r) + '\n';
  return text;
}

std::string AttributeDump(const Frame& frame) {
  std::string text;
  char hex[3];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", frame.At(r, c).attr);
      text += hex;
    }
    text += '\n';
  }
  return text;
}

std::string AttributeRuns(const Frame& frame, int row) {
  std::string text;
  char run[16];
  int c = 1;
  while (c <= kColumns) {
    const std::uint8_t attr = frame.At(row, c).attr;
    int n = 1;
    while (c + n <= kColumns && frame.At(row, c + n).attr == attr) ++n;
    // Each run starts where the last ended: lengths 10, 5 and 65 move c from 1 to 11, 16 and 81,
    // which ends the loop.
    std::snprintf(run, sizeof run, "%s%02Xx%d", text.empty() ? "" : " ", attr, n);
    text += run;
    c += n;
  }
  return text;
}

}  // namespace screen
