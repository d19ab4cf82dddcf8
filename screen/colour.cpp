/*
 * Works out the attribute bytes of elements, screens and colour areas. The work-out functions
 * chain small steps that each take a byte and return one: the flags, the override, the monochrome
 * mapping. The last two read the one shared ColourState at the time of the call, so a colour
 * already worked out does not follow a later change to it.
 */
#include "screen/colour.h"

#include "screen/screen_definition.h"

namespace screen {

uint8_t MonochromeColour(uint8_t a) {
  const int fg = a & 0x07;
  const int bg = (a >> 4) & 0x07;
  uint8_t result;
  if ((a & 0x77) == 0x01) {
    result = 0x01;
  } else if ((a & 0x08) != 0) {
    // Bright is tested before equal halves so that bright text stays visible: 0x08 gets 0x07 here
    // and leaves as 0x0F, where the next case would leave it 0x08.
    result = bg == 7 ? 0x70 : 0x07;
  } else if (bg == fg) {
    result = 0x00;
  } else if (bg == 7) {
    result = 0x70;
  } else if (fg != 0) {
    result = 0x07;
  } else {
    result = 0x70;
  }
  return static_cast<uint8_t>(result | (a & 0x88));
}

uint8_t OverrideAttribute(std::optional<int> foreground, std::optional<int> background) {
  int fg = foreground.value_or(7);
  int bg = background.value_or(0);
  return static_cast<uint8_t>((fg & 0x0F) | ((fg & 0x10) << 3) | ((bg & 7) << 4));
}

uint8_t ApplyColourFlags(uint8_t a, uint16_t flags) {
  if ((flags & kBlink) != 0) a = static_cast<uint8_t>(a | 0x80);
  if ((flags & kBright) != 0) a = static_cast<uint8_t>(a | 0x08);
  if ((flags & kReverse) != 0) a = ReverseColour(a);
  return a;
}

ColourState& Colours() {
  static ColourState state;
  return state;
}

uint8_t ThroughOverride(uint8_t own) { return Colours().override_on ? Colours().override_colour : own; }

uint8_t ThroughSelectedOverride(uint8_t own) {
  return Colours().override_on ? ReverseColour(Colours().override_colour) : own;
}

uint8_t ThroughMonochrome(uint8_t a) { return Colours().monochrome ? MonochromeColour(a) : a; }

ElementColours WorkOutElementColours(uint16_t flags, uint8_t own, uint8_t selected_own, uint8_t painted) {
  uint8_t start = (flags & kFromBeneath) != 0 ? painted : ThroughOverride(own);
  uint8_t normal = ThroughMonochrome(ApplyColourFlags(start, flags));
  const bool select_reverse = (flags & kSelectReverse) != 0;
  const auto reversed = static_cast<uint8_t>(ReverseColour(normal) & ~0x08);
  uint8_t selected = select_reverse ? reversed : selected_own;
  selected = ThroughMonochrome(ThroughSelectedOverride(selected));
  // On a colour display, override 0x17 with the reverse flag makes both colours 0x71, which would
  // hide the selection; this gives 0x17 instead.
  if (select_reverse && selected == normal) selected = reversed;
  return {normal, selected};
}

uint8_t WorkOutScreenColour(uint16_t screen_flags, uint8_t own, uint8_t beneath) {
  uint8_t start = (screen_flags & kFromBeneath) != 0 ? beneath : own;
  // The override comes last and so discards the flags, while WorkOutAreaColour applies them on top
  // of it: with override 0x1E and the reverse flag, a screen gets 0x1E and an area 0x69.
  return ThroughMonochrome(ThroughOverride(ApplyColourFlags(start, screen_flags)));
}

uint8_t WorkOutAreaColour(uint16_t flags, uint8_t own) {
  return ThroughMonochrome(ApplyColourFlags(ThroughOverride(own), flags));
}

OutputColourTable::OutputColourTable() {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i] = static_cast<uint8_t>(i);
}

uint8_t OutputColourTable::Map(uint8_t attribute) const {
  // Blink moves down from bit 7 to bit 4: 0x9E looks up foreground 30 and background 1, and the
  // return moves it back.
  const int fg_index = (attribute & 0x0F) | ((attribute & 0x80) >> 3);
  const int bg_index = (attribute >> 4) & 0x07;
  const uint8_t fg = entries_[static_cast<size_t>(fg_index)];
  const uint8_t bg = entries_[static_cast<size_t>(bg_index)];
  return static_cast<uint8_t>((fg & 0x0F) | ((fg & 0x10) << 3) | ((bg & 0x07) << 4));
}

const OutputColourTable& OutputColours() {
  static const OutputColourTable table;
  return table;
}

}  // namespace screen
