#pragma once
// The terminal back end of the display (a Terminal makes it, terminal.h).
//
// The display is drawn from the terminal's top left corner. While the
// terminal is smaller than 80 x 25 it shows only the centred notice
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
  bool Pending() const override;
  bool BlackAndWhite() const override { return renderer_.mode() == ColourMode::kMonochrome; }
  bool Usable() const override { return !too_small_; }
  int WakeFd() const override;
  void Suspend() override;

  ColourMode mode() const { return renderer_.mode(); }

 private:
  TerminalRenderer renderer_;
  bool check_size_ = true;
  bool too_small_ = false;
};

}  // namespace screen
