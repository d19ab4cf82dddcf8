#pragma once
// Turns display frames into terminal output: the bytes that bring a
// terminal showing the previous frame to the new one, touching only the
// cells that changed, with cursor moves and SGR changes kept short.
//
// The output assumes the state that EnterSequence() sets up: alternate
// screen, autowrap off (so writing cell (25,80) never scrolls), cursor
// hidden. Cell bytes are written as their code page 437 glyphs in UTF-8.
//
// Colours: a PC colour number becomes an ANSI one by swapping bits 0 and 2
// (PC 1 blue is ANSI 4). Foreground 0-7 is SGR 30-37, 8-15 is 90-97 (on a
// terminal with 8 colours: SGR 1 bold and 30-37), background 40-47, blink
// bit 7 SGR 5. On a black-and-white terminal the attribute (normally already
// passed through the monochrome mapping) is shown with the terminal's own
// colours: 0x70 reverse, 0x01 underline, 0x00 blank, bit 3 bold, bit 7 blink.
// The back end applies the mapping (MonochromeColour, colour.h) itself:
// it leaves mapped attributes unchanged and gives any other its nearest look.

#include "screen/display.h"

#include <string>
#include <string_view>

namespace screen {

enum class ColourMode { kColour16, kColour8, kMonochrome };

// How the cursor shape is set: DECSCUSR (CSI n SP q: 3 blinking underline,
// 1 blinking block, 0 the terminal's own), or the Linux console's own
// sequence (CSI ? n c: 2 underline, 6 block, 0 default), which does not
// know DECSCUSR and would show its last byte.
enum class CursorStyle { kDecscusr, kLinuxConsole };

// The written state of a cell: -1 colours are the terminal's defaults.
struct Pen {
  int fg = -1;  // ANSI 0-15
  int bg = -1;  // ANSI 0-7
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// How `attr` is shown in `mode`; `blank` is set when the character is not to
// be seen (black on black on a black-and-white terminal).
Pen PenFor(std::uint8_t attr, ColourMode mode, bool* blank = nullptr);

// Sent when the terminal is taken (start and resume after Ctrl-Z) and when
// it is given back: the alternate screen, autowrap off, the cursor hidden,
// bracketed paste on and, with `mouse`, mouse button reports in the SGR form
// (CSI ? 1000 h, CSI ? 1006 h; Shift with a drag still selects text in
// most terminals), and each undone on the way out; `extra` is the
// keyboard's mode push / pop, sent inside the alternate screen.
std::string EnterSequence(std::string_view extra, bool mouse = true);
std::string ExitSequence(std::string_view extra, CursorStyle style = CursorStyle::kDecscusr, bool mouse = true);

// The mouse is the program's unless REELKPR_MOUSE is 0: then the terminal
// keeps it (selecting text without Shift).
bool MouseFromEnvironment();

// The notice shown while the terminal is smaller than 80 x 25, centred in a
// terminal of `rows` x `columns`.
inline constexpr std::string_view kTooSmallNotice = "ReelKeeperMax needs 80 x 25";
std::string TooSmallNoticeOutput(int rows, int columns);

class TerminalRenderer {
 public:
  explicit TerminalRenderer(ColourMode mode, CursorStyle style = CursorStyle::kDecscusr) : mode_(mode), style_(style) {}

  ColourMode mode() const { return mode_; }
  CursorStyle style() const { return style_; }

  // The output that shows `frame` and `cursor`; empty when the terminal
  // already shows them. After Invalidate() (a resize, a resume, the notice)
  // the terminal is cleared and every cell is sent again.
  // A view: display rows `first_row` to first_row + shown_rows - 1 are shown
  // on terminal rows 1 to shown_rows (a terminal of 24 rows); a cursor
  // outside them is hidden. A change of view sends every cell again.
  std::string Render(const Frame& frame, const Cursor& cursor, int first_row = 1, int shown_rows = kRows);

  // Forget what the terminal shows: the next Render redraws everything.
  void Invalidate() { valid_ = false; }

 private:
  void MoveTo(int row, int column, std::string& out);
  void SetPen(const Pen& pen, std::string& out);
  void PutCell(const Cell& cell, std::string& out);

  ColourMode mode_;
  CursorStyle style_;
  bool valid_ = false;
  Frame shown_;
  int first_row_ = 1;
  int shown_rows_ = kRows;
  // The terminal's state as this renderer left it.
  Pen pen_;
  int row_ = 0;  // 0: position unknown
  int column_ = 0;
  bool cursor_visible_ = false;
  CursorShape shape_ = CursorShape::kUnderline;
  bool shape_known_ = false;
};

}  // namespace screen
