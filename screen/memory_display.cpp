/*
 * Keeps shown frames in memory and swaps a display over them in and out as the active one. The
 * pending flag set by a suspend or regrowth lasts until the next Show.
 */
#include "screen/memory_display.h"

#include <memory>

namespace screen {

void MemoryBackEnd::Show(const Frame& frame, const Cursor& cursor, bool /*changed*/) {
  // Cleared even while unusable, though that frame is neither kept nor counted.
  pending_ = false;
  if (!usable_) return;
  shown_ = frame;
  shown_cursor_ = cursor;
  ++frames_;
}

void MemoryBackEnd::set_usable(bool usable) {
  // Only the change from unusable to usable asks for a redraw; repeating true leaves the flag
  // alone.
  if (usable && !usable_) pending_ = true;
  usable_ = usable;
}

namespace {

std::unique_ptr<DisplayBackEnd> NewBackEnd(bool black_and_white, MemoryBackEnd** made) {
  auto back_end = std::make_unique<MemoryBackEnd>(black_and_white);
  *made = back_end.get();
  return back_end;
}

}  // namespace

MemoryDisplay::MemoryDisplay(bool black_and_white) : display_(NewBackEnd(black_and_white, &back_end_)) {
  SetActiveDisplay(&display_);
}

MemoryDisplay::~MemoryDisplay() {
  if (HasActiveDisplay() && &ActiveDisplay() == &display_) SetActiveDisplay(nullptr);
}

}  // namespace screen
