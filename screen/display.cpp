/*
 * Keeps the frame of cells and the cursor, and hands them to the back end. The methods that write
 * cells or the cursor set changed_ only when something really differs, and nothing is shown until
 * Present, which clears the flag. One process-wide pointer names the display in use; the dump
 * functions work on a frame alone and need no display.
 */
#include "screen/display.h"

#include "screen/cp437.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace screen {
namespace {

// Destroying a Display does not reset this pointer, so its owner must remove it with
// SetActiveDisplay(nullptr) first.
Display* g_active = nullptr;

}  // namespace

Display::Display(std::unique_ptr<DisplayBackEnd> back_end) : back_end_(std::move(back_end)) {}

Cell Display::Get(int row, int column) const {
  if (!Inside(row, column)) return Cell{};
  return frame_.At(row, column);
}

void Display::Put(int row, int column, Cell cell) {
  if (!Inside(row, column)) return;
  Cell& target = frame_.At(row, column);
  if (target == cell) return;
  target = cell;
  changed_ = true;
}

void Display::PutChar(int row, int column, std::uint8_t ch) {
  // Checked before the frame is read, since At does no range check: row 1, column 81 would give
  // the cell of row 2, column 1.
  if (!Inside(row, column)) return;
  Put(row, column, Cell{ch, frame_.At(row, column).attr});
}

void Display::PutAttr(int row, int column, std::uint8_t attr) {
  if (!Inside(row, column)) return;
  Put(row, column, Cell{frame_.At(row, column).ch, attr});
}

void Display::Fill(int row, int column, int rows, int columns, Cell cell) {
  const int top = std::max(row, 1);
  const int bottom = std::min(row + rows - 1, kRows);
  const int left = std::max(column, 1);
  // Column 78 with 5 columns is cut off at 80; with 0 columns right falls below left and nothing
  // is filled.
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
  for (int r = 0; r < area.rows; ++r) {
    // Get supplies blanks outside the display, so the list has exactly rows x columns entries, the
    // size WriteArea insists on before it indexes them.
    for (int c = 0; c < area.columns; ++c) area.cells.push_back(Get(row + r, column + c));
  }
  return area;
}

void Display::WriteArea(const SavedArea& area) {
  if (area.rows <= 0 || area.columns <= 0) return;
  if (area.cells.size() != static_cast<std::size_t>(area.rows) * static_cast<std::size_t>(area.columns)) return;
  for (int r = 0; r < area.rows; ++r) {
    for (int c = 0; c < area.columns; ++c) {
      Put(area.row + r, area.column + c, area.cells[static_cast<std::size_t>(r * area.columns + c)]);
    }
  }
}

void Display::Restore(const Frame& frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  changed_ = true;
}

void Display::SetCursor(int row, int column) {
  Cursor next = cursor_;
  next.row = std::clamp(row, 1, kRows);
  next.column = std::clamp(column, 1, kColumns);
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

void Display::Present() {
  // changed_ starts true, so the first call shows even a blank frame. A call made only for a
  // pending event passes false to Show.
  if (!changed_ && !back_end_->Pending()) return;
  back_end_->Show(frame_, cursor_, changed_);
  changed_ = false;
}

void Display::Suspend() { back_end_->Suspend(); }

Display& ActiveDisplay() { return *g_active; }
bool HasActiveDisplay() { return g_active != nullptr; }
void SetActiveDisplay(Display* display) { g_active = display; }

std::string RowText(const Frame& frame, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += Cp437Utf8(frame.At(row, c).ch);
  return text;
}

// One byte a cell, so the result is 80 bytes long with any 0x00 kept; RowText can be longer, as a
// glyph takes up to three bytes.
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
    // The run grows while the attribute stays the same, so c moves on to the next change: runs of
    // 10, 5 and 65 cells start at columns 1, 11 and 16, and c ends at 81.
    int n = 1;
    while (c + n <= kColumns && frame.At(row, c + n).attr == attr) ++n;
    std::snprintf(run, sizeof run, "%s%02Xx%d", text.empty() ? "" : " ", attr, n);
    text += run;
    c += n;
  }
  return text;
}

}  // namespace screen
