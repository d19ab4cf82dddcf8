#pragma once
// The display: 25 rows by 80 columns of cells that play the part of text
// video memory, the cursor and the border colour. The screen engine writes
// only here; reading back cells, saving and restoring areas and scrolling
// are operations on this array. A back end (the terminal, or memory for
// tests) is handed the frame by Present().
//
// Rows and columns are counted from 1 in every public call. Cells outside
// the display are never written: Put and WriteArea leave them alone, Get
// gives a blank light grey on black cell for them.
//
// For the key reader:
//  - Call Present() whenever the program is about to wait for a key. It is
//    cheap when nothing changed, and it is also where the terminal back end
//    handles a resize or a resume from Ctrl-Z.
//  - WakeFd() is a descriptor (or -1) to add to the poll set while waiting:
//    when it becomes readable, call Present() (which drains it) and look at
//    Usable() again.
//  - While Usable() is false (the terminal is smaller than 80 x 25 and shows
//    only the notice "ReelKeeperMax needs 80 x 25") no key may be acted on:
//    keep reading the input so that nothing is lost, hold the keys, and act
//    on them once Usable() is true again.
//  - Ctrl-Z arrives as the byte 0x1A (the terminal's signals are off): call
//    Suspend(), which gives the terminal back, stops the process and returns
//    after `fg` with a full redraw due at the next Present().

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace screen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;
// The fewest rows a terminal may have: with 24 it shows a view of the
// display (ViewTop below).
inline constexpr int kMinimumRows = 24;

// The attribute of a fresh display and of cells read from outside it.
inline constexpr std::uint8_t kPlainAttribute = 0x07;

// Attribute byte: bits 0-3 foreground 0-15, bits 4-6 background 0-7, bit 7
// blink. Colour numbers are the PC's (1 blue, 4 red, 14 yellow).
struct Cell {
  std::uint8_t ch = ' ';  // code page 437
  std::uint8_t attr = kPlainAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The whole display, row-major; At() takes 1-based positions in range.
struct Frame {
  std::array<Cell, kCells> cells{};
  Cell& At(int row, int column) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int row, int column) const { return cells[(row - 1) * kColumns + (column - 1)]; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

// A rectangle of cells read from the display, to be written back later.
// Cells of the rectangle that lie outside the display are kept as blanks
// and are not written back.
struct SavedArea {
  int row = 1;
  int column = 1;
  int rows = 0;
  int columns = 0;
  std::vector<Cell> cells;  // rows x columns, row-major
};

// Underline for overwrite, block for insert.
enum class CursorShape { kUnderline, kBlock };

struct Cursor {
  int row = 1;
  int column = 1;
  bool visible = false;
  CursorShape shape = CursorShape::kUnderline;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// What must stay in sight when the terminal shows fewer rows than the
// display (an 80 x 24 terminal that did not grow): the rows of the topmost
// open window (a popup; none while a screen of the whole display is on
// top) and of the place being worked on (the highlighted menu item, the
// selection bar). 0 = none. The cursor, while it is shown, is kept in
// sight as well.
struct Sight {
  int window_top = 0;
  int window_bottom = 0;
  int focus_top = 0;
  int focus_bottom = 0;
  friend bool operator==(const Sight&, const Sight&) = default;
};

// The first display row that a terminal of `shown_rows` rows shows.
// With all 25 rows (or more) it is 1. With fewer, the view is the bottom
// rows (2-25 on 24 rows: the key legends of row 25 stay, the title row goes)
// unless what must be in sight starts above them; then it is the lowest
// view that holds the cursor, the focus and the window, and when they do
// not fit together, the lowest that holds the cursor and the focus.
int ViewTop(int shown_rows, const Cursor& cursor, const Sight& sight);

// What a back end is given: the frame and the cursor, plus whether either
// changed since the previous call (false when the display only asks the back
// end to catch up on its own events, e.g. a resize). SetSight comes before
// each Show, with what must stay in sight.
class DisplayBackEnd {
 public:
  virtual ~DisplayBackEnd() = default;
  virtual void Show(const Frame& frame, const Cursor& cursor, bool changed) = 0;
  virtual void SetSight(const Sight& /*sight*/) {}
  // True when the back end has something to do at the next Present() even
  // if the frame did not change (a pending resize or resume).
  virtual bool Pending() const { return false; }
  virtual bool BlackAndWhite() const = 0;
  virtual bool Usable() const { return true; }
  // The display row shown on the terminal's first row (ViewTop).
  virtual int ViewTop() const { return 1; }
  virtual int WakeFd() const { return -1; }
  virtual void Suspend() {}
};

class Display {
 public:
  // A display of blank light grey on black cells, cursor hidden at (1,1).
  explicit Display(std::unique_ptr<DisplayBackEnd> back_end);

  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Cell Get(int row, int column) const;
  void Put(int row, int column, Cell cell);
  // Change one half of a cell and keep the other.
  void PutChar(int row, int column, std::uint8_t ch);
  void PutAttr(int row, int column, std::uint8_t attr);
  // Fills rows x columns cells from (row, column) with `cell`.
  void Fill(int row, int column, int rows, int columns, Cell cell);

  SavedArea ReadArea(int row, int column, int rows, int columns) const;
  void WriteArea(const SavedArea& area);

  const Frame& frame() const { return frame_; }
  Frame Snapshot() const { return frame_; }
  void Restore(const Frame& frame);

  const Cursor& cursor() const { return cursor_; }
  // Moves the cursor; the position is clamped to the display.
  void SetCursor(int row, int column);
  void ShowCursor(bool visible);
  void SetCursorShape(CursorShape shape);

  // What must stay in sight on a terminal with fewer rows (see Sight): the
  // rows from `top` to `bottom`, 0 for none.
  void SetWindowSight(int top, int bottom);
  void SetFocusSight(int top, int bottom);
  const Sight& sight() const { return sight_; }

  // The border (overscan) colour index 0-15. It is kept and can be read
  // back; a terminal has no border to show it on.
  int border() const { return border_; }
  void set_border(int colour) { border_ = colour & 0x0F; }

  // True when the display shows no colours (NO_COLOR set and not empty, or
  // a terminal without colours): the monochrome mapping of attributes then
  // applies.
  bool black_and_white() const { return back_end_->BlackAndWhite(); }

  // Hands the frame to the back end when it or the cursor changed since the
  // last Present(), or when the back end has an event pending.
  void Present();

  bool Usable() const { return back_end_->Usable(); }
  // The display row the terminal shows on its first row: 1, or 2 in a
  // 24-row view that starts there. Mouse reports are counted from it.
  int view_top() const { return back_end_->ViewTop(); }
  int WakeFd() const { return back_end_->WakeFd(); }
  void Suspend();

  DisplayBackEnd& back_end() { return *back_end_; }

 private:
  static bool Inside(int row, int column) { return row >= 1 && row <= kRows && column >= 1 && column <= kColumns; }

  std::unique_ptr<DisplayBackEnd> back_end_;
  Frame frame_;
  Cursor cursor_;
  Sight sight_;
  int border_ = 0;
  bool changed_ = true;
};

// The display that the screen engine and the key reader use. Whoever makes
// it installs it for as long as it lives: the program's start the display on
// the terminal, a test a memory display (memory_display.h). Not owned;
// nullptr removes it.
// REQUIRES for ActiveDisplay(): a display has been installed.
Display& ActiveDisplay();
bool HasActiveDisplay();
void SetActiveDisplay(Display* display);

// Dumps for tests and the halt report's dump file.
// 25 lines of 80 glyphs in UTF-8, each ending in '\n' (0x00 and 0xFF as
// blanks), or the raw cell bytes of one row.
std::string TextDump(const Frame& frame);
std::string RowText(const Frame& frame, int row);
std::string RowBytes(const Frame& frame, int row);
// 25 lines of 80 two-digit upper-case hex attributes, each ending in '\n'.
std::string AttributeDump(const Frame& frame);
// One row's attributes as runs: "1Fx10 70x5 1Fx65".
std::string AttributeRuns(const Frame& frame, int row);

}  // namespace screen
