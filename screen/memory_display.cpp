#include "screen/memory_display.h"

#include <memory>

namespace screen {

void MemoryBackEnd::Show(const Frame& frame, const Cursor& cursor, bool /*changed*/) {
  pending_ = false;
  if (!usable_) return;
  shown_ = frame;
  shown_cursor_ = cursor;
  ++frames_;
}

void MemoryBackEnd::set_usable(bool usable) {
  if (usable && !usable_) pending_ = true;
  usable_ = usable;
}

MemoryBackEnd& InstallMemoryDisplay(bool black_and_white) {
  auto back_end = std::make_unique<MemoryBackEnd>(black_and_white);
  MemoryBackEnd& result = *back_end;
  SetActiveDisplay(std::make_unique<Display>(std::move(back_end)));
  return result;
}

}  // namespace screen
