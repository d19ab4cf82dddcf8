/*
 * Builds the strings of escape sequences and UTF-8 text that put cells on a terminal, and the ones
 * sent on taking it and giving it back. Render compares the cells in view with the copy kept from
 * the last frame and, for one that differs, calls MoveTo, SetPen and PutCell in that order. These
 * append to one string and bring the remembered position and pen up to date as they go. That
 * memory stands for the real terminal, so a returned string has to be sent whole and in order, and
 * other output in between calls for Invalidate().
 */
#include "screen/terminal/terminal_render.h"

#include "screen/colour.h"
#include "screen/cp437.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace screen {
namespace {

// PC colour number -> ANSI colour number: swap bits 0 and 2, keep bit 3.
int Ansi(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc >> 2) & 1); }

void AppendNumber(int n, std::string& out) { out += std::to_string(n); }

void AppendCode(std::string_view code, std::string& codes) {
  if (!codes.empty()) codes += ';';
  codes += code;
}

// Colour 3 gives 33 and colour 9 gives 90 + 9 - 8 = 91; a negative colour gives 39, the terminal's
// own.
void AppendFg(int fg, std::string& codes) {
  AppendCode(fg < 0 ? "39" : std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8), codes);
}

// There is no bright range here: PenFor masks the background to three bits, so 40 + bg ends at 47.
void AppendBg(int bg, std::string& codes) { AppendCode(bg < 0 ? "49" : std::to_string(40 + bg), codes); }

// The codes that set every part of `pen` that differs from the defaults.
std::string FromReset(const Pen& pen) {
  // The leading 0 clears everything, so parts of the pen that are at their defaults need no code.
  std::string codes = "0";
  if (pen.bold) AppendCode("1", codes);
  if (pen.underline) AppendCode("4", codes);
  if (pen.blink) AppendCode("5", codes);
  if (pen.reverse) AppendCode("7", codes);
  if (pen.fg >= 0) AppendFg(pen.fg, codes);
  if (pen.bg >= 0) AppendBg(pen.bg, codes);
  return codes;
}

// Gives a code for each part that differs. Equal pens give an empty string, which a terminal would
// take as a full reset, so SetPen returns before it gets that far.
std::string FromPen(const Pen& from, const Pen& to) {
  std::string codes;
  if (from.bold != to.bold) AppendCode(to.bold ? "1" : "22", codes);
  if (from.underline != to.underline) AppendCode(to.underline ? "4" : "24", codes);
  if (from.blink != to.blink) AppendCode(to.blink ? "5" : "25", codes);
  if (from.reverse != to.reverse) AppendCode(to.reverse ? "7" : "27", codes);
  if (from.fg != to.fg) AppendFg(to.fg, codes);
  if (from.bg != to.bg) AppendBg(to.bg, codes);
  return codes;
}

// The bytes MoveTo spends on a step to the right: ESC [ C is 3, and the count is left out for one
// column. Twelve columns cost 3 + 2 = 5.
int ForwardCost(int n) { return n == 1 ? 3 : 3 + static_cast<int>(std::to_string(n).size()); }

}  // namespace

// In 16 colours, 0x1E gives foreground 14, which Ansi turns into 11 (SGR 93), and background 1,
// which becomes 4 (SGR 44).
Pen PenFor(std::uint8_t attr, ColourMode mode, bool* blank) {
  Pen pen;
  if (blank != nullptr) *blank = false;
  switch (mode) {
    case ColourMode::kColour16:
      pen.fg = Ansi(attr & 0x0F);
      // Bit 7 is masked off because it means blink, not a bright background.
      pen.bg = Ansi((attr >> 4) & 0x07);
      break;
    case ColourMode::kColour8:
      pen.fg = Ansi(attr & 0x07);
      pen.bg = Ansi((attr >> 4) & 0x07);
      pen.bold = (attr & 0x08) != 0;
      break;
    case ColourMode::kMonochrome: {
      const std::uint8_t mono = MonochromeColour(attr);
      // Bold and blink are taken out before the comparison, so a mapped 0xF0 is still reverse.
      const int base = mono & 0x77;
      pen.reverse = base == 0x70;
      pen.underline = base == 0x01;
      if (base == 0x00 && blank != nullptr) *blank = true;
      pen.bold = (mono & 0x08) != 0;
      // The blink test after the switch must see the mapped attribute, not the one passed in.
      attr = mono;
      break;
    }
  }
  pen.blink = (attr & 0x80) != 0;
  return pen;
}

std::string EnterSequence(std::string_view extra, bool mouse) {
  // Bracketed paste on: a paste arrives between CSI 200 ~ and CSI 201 ~, so
  // that it is typed into a field as one, never read as keys.
  std::string out = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?2004h";
  if (mouse) out += "\x1b[?1000h\x1b[?1006h";
  out += extra;
  return out;
}

std::string ExitSequence(std::string_view extra, CursorStyle style, bool mouse) {
  std::string out = "\x1b[0m";
  out += style == CursorStyle::kLinuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  out += "\x1b[?25h";
  out += extra;
  if (mouse) out += "\x1b[?1006l\x1b[?1000l";
  out += "\x1b[?2004l\x1b[?7h\x1b[?1049l";
  return out;
}

bool MouseFromEnvironment() {
  const char* setting = std::getenv("REELKPR_MOUSE");
  // Just the exact text "0" turns the mouse off; an empty value or "00" leaves it on.
  return setting == nullptr || std::string_view(setting) != "0";
}

std::string TooSmallNoticeOutput(int rows, int columns) {
  std::string out = "\x1b[0m\x1b[?25l\x1b[2J\x1b[";
  std::string_view text = kTooSmallNotice;
  if (columns > 0 && static_cast<int>(text.size()) > columns) text = text.substr(0, static_cast<std::size_t>(columns));
  // On 24 rows by 60 columns the 27 characters go to row 25 / 2 = 12 and column 33 / 2 + 1 = 17.
  const int row = rows > 0 ? (rows + 1) / 2 : 1;
  const int column = columns > static_cast<int>(text.size()) ? (columns - static_cast<int>(text.size())) / 2 + 1 : 1;
  AppendNumber(row, out);
  out += ';';
  AppendNumber(column, out);
  out += 'H';
  out += text;
  return out;
}

void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  if (row_ == row && column_ == column) return;
  out += "\x1b[";
  // A relative step needs a known column and works to the right only; a move to the left takes the
  // absolute form.
  if (row_ == row && column_ != 0 && column > column_) {
    if (column - column_ > 1) AppendNumber(column - column_, out);
    out += 'C';
  } else if (row == 1 && column == 1) {
    out += 'H';
  } else {
    AppendNumber(row, out);
    if (column != 1) {
      out += ';';
      AppendNumber(column, out);
    }
    out += 'H';
  }
  row_ = row;
  column_ = column;
}

void TerminalRenderer::SetPen(const Pen& pen, std::string& out) {
  if (pen == pen_) return;
  std::string codes = FromPen(pen_, pen);
  const std::string reset = FromReset(pen);
  // From bold and underlined to plain, the difference is "22;24" and the reset is "0", so the
  // reset goes out. On a tie the difference is kept.
  if (reset.size() < codes.size()) codes = reset;
  out += "\x1b[";
  out += codes;
  out += 'm';
  pen_ = pen;
}

void TerminalRenderer::PutCell(const Cell& cell, std::string& out) {
  bool blank = false;
  SetPen(PenFor(cell.attr, mode_, &blank), out);
  out += blank ? std::string_view(" ") : Cp437Utf8(cell.ch);
  // With autowrap off the cursor stays on column 80 after writing there;
  // treat it as unknown rather than rely on that.
  column_ = column_ >= kColumns ? 0 : column_ + 1;
}

std::string TerminalRenderer::Render(const Frame& frame, const Cursor& cursor, int first_row, int shown_rows) {
  std::string out;
  shown_rows = std::clamp(shown_rows, 1, kRows);
  // The height is clamped first because it limits the first row: with 24 of 25 rows shown, the
  // view can start at row 1 or 2.
  first_row = std::clamp(first_row, 1, kRows - shown_rows + 1);
  if (first_row != first_row_ || shown_rows != shown_rows_) {
    first_row_ = first_row;
    shown_rows_ = shown_rows;
    valid_ = false;
  }
  const int last_row = first_row + shown_rows - 1;
  const bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[?25l\x1b[2J";
    // These values match what the sequence above leaves behind. Clearing does not move the cursor,
    // so its position counts as unknown.
    pen_ = Pen{};
    row_ = column_ = 0;
    cursor_visible_ = false;
    shape_known_ = false;
  }
  for (int r = first_row; r <= last_row; ++r) {
    const int t = r - first_row + 1;  // the terminal's row
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = frame.At(r, c);
      if (!full && cell == shown_.At(r, c)) continue;
      if (cursor_visible_) {
        out += "\x1b[?25l";
        cursor_visible_ = false;
      }
      // A short gap of unchanged cells in the current pen is cheaper to
      // write again than to step over.
      if (row_ == t && column_ != 0 && c > column_) {
        std::string fill;
        for (int k = column_; k < c; ++k) {
          const Cell& same = frame.At(r, k);
          bool blank = false;
          if (PenFor(same.attr, mode_, &blank) != pen_) {
            fill.clear();
            break;
          }
          fill += blank ? std::string_view(" ") : Cp437Utf8(same.ch);
          // A gap of 3 plain characters costs 3 bytes against 4 for the move, so it is written
          // again; a gap of 4 ties at 4 and is stepped over.
          if (static_cast<int>(fill.size()) >= ForwardCost(c - column_)) {
            fill.clear();
            break;
          }
        }
        if (!fill.empty()) {
          out += fill;
          column_ = c;
        }
      }
      MoveTo(t, c, out);
      PutCell(cell, out);
    }
  }
  // Rows outside the view are copied too although they were not sent; a change of view clears
  // valid_, so they are never taken as shown.
  shown_ = frame;
  valid_ = true;

  if (cursor.visible && cursor.row >= first_row && cursor.row <= last_row) {
    if (!shape_known_ || shape_ != cursor.shape) {
      if (style_ == CursorStyle::kLinuxConsole) {
        out += cursor.shape == CursorShape::kBlock ? "\x1b[?6c" : "\x1b[?2c";
      } else {
        out += cursor.shape == CursorShape::kBlock ? "\x1b[1 q" : "\x1b[3 q";
      }
      shape_ = cursor.shape;
      shape_known_ = true;
    }
    // The cursor is placed after the cells because writing them moves it.
    MoveTo(cursor.row - first_row + 1, cursor.column, out);
    if (!cursor_visible_) {
      out += "\x1b[?25h";
      cursor_visible_ = true;
    }
  } else if (cursor_visible_) {
    out += "\x1b[?25l";
    cursor_visible_ = false;
  }
  return out;
}

}  // namespace screen
