#pragma once
// Colours of screens and elements: the colour override of set colours, the
// monochrome mapping for black-and-white displays and the output colour
// table every written attribute passes through.
//
// An attribute byte: bits 0-3 foreground 0-15, bits 4-6 background 0-7,
// bit 7 blink.

#include <array>
#include <cstdint>
#include <optional>

namespace screen {

// Swaps foreground bits 0-2 with background bits 4-6; bits 3 and 7 stay.
constexpr uint8_t ReverseColour(uint8_t a) {
  return static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
}

// The black-and-white mapping:
//   a & 0x77 == 0x01 stays 0x01 (underline);
//   else bright (bit 3): 0x70 when the background is 7, else 0x07;
//   else 0x00 when background = foreground, 0x70 when the background is 7,
//   0x07 when the foreground is not 0, else 0x70;
//   then bits 3 and 7 of a are added.
uint8_t MonochromeColour(uint8_t a);

// The override attribute of set colours:
//   (foreground & 0x0F) | ((foreground & 0x10) << 3) | ((background & 7) << 4)
// with foreground 7 and background 0 standing in for the one omitted.
uint8_t OverrideAttribute(std::optional<int> foreground, std::optional<int> background);

// Element flags that change a colour: 0x0002 blink (bit 7), 0x0008 bright
// (bit 3), 0x0004 reverse.
uint8_t ApplyColourFlags(uint8_t a, uint16_t flags);

// The colour state of the program: the override of set colours, the fixed
// border and whether the display is black-and-white.
struct ColourState {
  bool override_on = false;
  uint8_t override_colour = 0x07;
  bool border_fixed = false;
  uint8_t border = 0;
  bool monochrome = false;
};
ColourState& Colours();

// An element's or screen's own colour through the override: the override
// colour while one is in force, else `own`.
uint8_t ThroughOverride(uint8_t own);
// A selected colour through the override in its selected form (the
// override colour with foreground and background swapped).
uint8_t ThroughSelectedOverride(uint8_t own);
// The monochrome mapping when the display is black-and-white, else `a`.
uint8_t ThroughMonochrome(uint8_t a);

struct ElementColours {
  uint8_t normal;
  uint8_t selected;
  bool operator==(const ElementColours&) const = default;
};

// An element's colours (second pass of opening):
//  1. start from `painted` (the colour at the element's first cell) with
//     flag 0x0001, else from `own` through the override;
//  2. apply the blink, bright and reverse flags;
//  3. the monochrome mapping gives the normal colour;
//  4. selected: with flag 0x0040 the reverse of the normal colour without
//     bit 3, else `selected_own`; through the selected override and the
//     monochrome mapping; with 0x0040, a result equal to the normal colour
//     is replaced by the reverse of the normal colour without bit 3.
ElementColours WorkOutElementColours(uint16_t flags, uint8_t own, uint8_t selected_own, uint8_t painted);

// A screen's colour on opening: its own colour (or `beneath`, the current
// screen colour, with screen flag 0x0001), with the blink, bright and
// reverse flags, through the override and the monochrome mapping.
uint8_t WorkOutScreenColour(uint16_t screen_flags, uint8_t own, uint8_t beneath);

// A colour area's colour: its own colour through the override, with its
// blink, bright and reverse flags, through the monochrome mapping.
uint8_t WorkOutAreaColour(uint16_t flags, uint8_t own);

// The output colour table: 32 entries. The foreground with the blink bit as
// bit 4 is looked up in entries 0-31, the background in entries 0-7. The
// table is the identity, so colours reach the display unchanged.
class OutputColourTable {
 public:
  OutputColourTable();
  uint8_t Map(uint8_t attribute) const;
  uint8_t entry(int i) const { return entries_.at(static_cast<size_t>(i)); }

 private:
  std::array<uint8_t, 32> entries_;
};
const OutputColourTable& OutputColours();

}  // namespace screen
