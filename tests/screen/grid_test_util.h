#pragma once
// Comparing the display with a picture of what it should show.
//
// A test writes the expected cells as text art, one string per display row,
// in the glyphs the terminal shows (UTF-8: "╔══╗", "░"), and optionally the
// colours as a second art of legend letters, one letter per cell, with a
// legend that names each letter's attribute:
//
//   grid::Expected want;
//   want.top = 3; want.left = 41;              // where the art starts
//   want.text = {"╔════╗",
//                "║ Hi ║"};
//   want.colours = {"wwwwww",
//                   "wwyyww"};
//   want.legend = {{'w', 0x1F}, {'y', 0x1E}};
//   EXPECT_TRUE(grid::Matches(ActiveDisplay().frame(), want));
//
// Every cell of the art is compared: a text row shorter than the longest
// row is blank padded (trailing blanks count); a colour row shorter than
// the longest row does not compare the cells it leaves out. '¤' in the text art and '?' in the
// colour art match any cell. A blank in the art matches only the byte 0x20
// (not 0x00 or 0xFF, which show as blanks too). On a mismatch the message
// names the first differing cells (row, column, expected and found glyph
// and attribute) and shows the differing rows side by side.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen/display.h"

namespace screen::grid {

inline constexpr char32_t kAnyCharacter = U'\u00A4';  // ¤
inline constexpr char kAnyColour = '?';

struct Expected {
  int top = 1;
  int left = 1;
  std::vector<std::string> text;     // UTF-8, one string per row
  std::vector<std::string> colours;  // legend letters; empty = colours not compared
  std::map<char, uint8_t> legend;
};

::testing::AssertionResult Matches(const Frame& frame, const Expected& expected, int max_differences = 8);

// Text art helpers: `n` copies of a glyph, and a row of art from pieces.
std::string Repeat(std::string_view glyph, int n);

// The UTF-8 glyph and "0x1F" form of a cell, for messages.
std::string Describe(const Cell& cell);

// Decodes UTF-8 into code points; a malformed byte gives U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
// Encodes code points as UTF-8.
std::string EncodeUtf8(std::u32string_view cells);

}  // namespace screen::grid
