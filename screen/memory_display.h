#pragma once
// The memory back end: keeps the last frame it was shown and counts frames,
// so that tests can drive screens without a terminal and compare the grid.

#include "screen/display.h"

namespace screen {

class MemoryBackEnd : public DisplayBackEnd {
 public:
  explicit MemoryBackEnd(bool black_and_white = false) : black_and_white_(black_and_white) {}

  void Show(const Frame& frame, const Cursor& cursor, bool changed) override;
  void SetSight(const Sight& sight) override { sight_ = sight; }
  bool Pending() const override { return pending_; }
  bool BlackAndWhite() const override { return black_and_white_; }
  bool Usable() const override { return usable_; }
  void Suspend() override {
    ++suspends_;
    pending_ = true;
  }

  void set_black_and_white(bool on) { black_and_white_ = on; }
  // Plays a terminal that is too small (false) and grows again (true): the
  // next Present() after growing shows the frame again.
  void set_usable(bool usable);

  // Frames shown so far, and the last one with its cursor.
  int frames() const { return frames_; }
  const Frame& shown() const { return shown_; }
  const Cursor& shown_cursor() const { return shown_cursor_; }
  int suspends() const { return suspends_; }

  // Plays a terminal of `rows` rows (24: one that did not grow): view_top()
  // is the first display row it would show of the last frame.
  void set_shown_rows(int rows) { shown_rows_ = rows; }
  int view_top() const { return screen::ViewTop(shown_rows_, shown_cursor_, sight_); }
  int ViewTop() const override { return view_top(); }
  const Sight& sight() const { return sight_; }

 private:
  bool black_and_white_;
  bool usable_ = true;
  bool pending_ = false;
  int frames_ = 0;
  int suspends_ = 0;
  int shown_rows_ = kRows;
  Sight sight_;
  Frame shown_;
  Cursor shown_cursor_;
};

// A fresh display with a memory back end, installed as the active display
// while it lives.
class MemoryDisplay {
 public:
  explicit MemoryDisplay(bool black_and_white = false);
  // Removes it from the active display unless another has taken its place.
  ~MemoryDisplay();
  MemoryDisplay(const MemoryDisplay&) = delete;
  MemoryDisplay& operator=(const MemoryDisplay&) = delete;

  Display& display() { return display_; }
  MemoryBackEnd& back_end() { return *back_end_; }

 private:
  MemoryBackEnd* back_end_;  // owned by display_
  Display display_;
};

}  // namespace screen
