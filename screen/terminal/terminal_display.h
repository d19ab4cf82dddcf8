#pragma once
// The terminal back end of the display (a Terminal makes it, terminal.h).
//
// The display is drawn from the terminal's top left corner. A terminal of
// 24 rows shows a view of 24 of the display's 25 rows, rows 2-25 unless
// the cursor, the place worked on or the topmost window needs row 1 (see
// ViewTop, display.h); the view follows them as they move. While the
// terminal is smaller than 80 x 24 it shows only the centred notice
// "ReelKeeperMax needs 80 x 25" and the display is not Usable() (see
// display.h for what the key reader does meanwhile); once it is large
// enough again the whole frame is sent again, as after a resume from
// Ctrl-Z.

#include "screen/display.h"
#include "screen/terminal/terminal_render.h"

namespace screen {

class TerminalBackEnd : public DisplayBackEnd {
 public:
  TerminalBackEnd(ColourMode mode, CursorStyle style) : renderer_(mode, style) {}

  void Show(const Frame& frame, const Cursor& cursor, bool changed) override;
  void SetSight(const Sight& sight) override { sight_ = sight; }
  bool Pending() const override;
  bool BlackAndWhite() const override { return renderer_.mode() == ColourMode::kMonochrome; }
  bool Usable() const override { return !too_small_; }
  int ViewTop() const override { return view_top_; }
  int WakeFd() const override;
  void Suspend() override;

  ColourMode mode() const { return renderer_.mode(); }

 private:
  TerminalRenderer renderer_;
  bool check_size_ = true;
  bool too_small_ = false;
  int rows_ = kRows;  // the terminal's rows, when known
  int view_top_ = 1;  // the display row on the terminal's first row
  Sight sight_;
};

}  // namespace screen
