/*
 * Compares an area of the display, cell by cell, with a picture written as text, and explains a
 * mismatch in words. The comparison decodes and measures the art, refuses art that is itself at
 * fault, then walks the area and gathers the differences by cell and by row. Small helpers turn
 * cells back into glyphs and legend letters for the failure message. Display rows and columns
 * count from 1 and indexes into the art from 0, so the code converts in both directions.
 */
#include "grid_test_util.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "screen/cp437.h"

namespace screen::grid {
namespace {

std::string Hex(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

std::string Glyph(char32_t cp) {
  std::string out;
  AppendUtf8(cp, out);
  return out;
}

std::string FoundRow(const Frame& frame, int row, int left, int width) {
  std::string out;
  for (int c = left; c < left + width && c <= kColumns; ++c) out += Cp437Utf8(frame.At(row, c).ch);
  return out;
}

// Turns attributes back into legend letters. The legend is searched in letter order, so of two
// letters with the same attribute the earlier one is shown, even where the art used the other.
std::string FoundColours(const Frame& frame, int row, int left, int width, const std::map<char, uint8_t>& legend) {
  std::string out;
  for (int c = left; c < left + width && c <= kColumns; ++c) {
    const uint8_t a = frame.At(row, c).attr;
    char letter = '#';
    for (const auto& [l, attr] : legend) {
      if (attr == a) {
        letter = l;
        break;
      }
    }
    out += letter;
  }
  return out;
}

}  // namespace

std::string EncodeUtf8(std::u32string_view cells) {
  std::string out;
  for (char32_t c : cells) AppendUtf8(c, out);
  return out;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes that the lead byte announces; -1 marks a byte that cannot
    // start a character, such as a stray 0x95.
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // The mask keeps the lead byte's own bits, 0x0F when two bytes follow. E2 95 94 gives 2, then
    // 0x95, then 0x2554, the glyph ╔.
    char32_t cp = extra <= 0 ? b : (b & (0x3F >> extra));
    // The last continuation byte has to lie inside the text, checked here so that the loop below
    // does not read past the end.
    bool bad = extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; !bad && k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((cont & 0xC0) != 0x80) bad = true;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (bad) {
      out += U'\uFFFD';
      // Only one byte is skipped, so decoding starts again inside a broken sequence: E2 95 41
      // gives two U+FFFD and then A.
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Repeat(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

std::string Describe(const Cell& cell) {
  return "'" + std::string(Cp437Utf8(cell.ch)) + "' (" + Hex(cell.ch) + ") " + Hex(cell.attr);
}

::testing::AssertionResult Matches(const Frame& frame, const Expected& expected, int max_differences) {
  std::vector<std::u32string> text;
  size_t width = 0;
  for (const std::string& row : expected.text) {
    text.push_back(DecodeUtf8(row));
    // The width counts code points, not bytes: ╔═╗ is nine bytes but three cells.
    width = std::max(width, text.back().size());
  }
  for (const std::string& row : expected.colours) width = std::max(width, row.size());
  // Either art may be left out, so the longer one sets the rows; when both are given, their row
  // counts have to agree.
  const size_t rows = std::max(text.size(), expected.colours.size());
  if (!expected.colours.empty() && expected.colours.size() != text.size() && !text.empty()) {
    return ::testing::AssertionFailure() << "the test's art is wrong: " << text.size() << " text rows but "
                                         << expected.colours.size() << " colour rows";
  }
  // Checked before a cell is read. Three rows from top 24 would end on row 26.
  if (expected.top < 1 || expected.left < 1 || expected.top + static_cast<int>(rows) - 1 > kRows ||
      expected.left + static_cast<int>(width) - 1 > kColumns) {
    return ::testing::AssertionFailure() << "the test's art does not fit the display at row " << expected.top
                                         << ", column " << expected.left;
  }

  std::ostringstream message;
  int differences = 0;
  std::vector<int> differing_rows;
  for (size_t r = 0; r < rows; ++r) {
    const int row = expected.top + static_cast<int>(r);
    bool row_differs = false;
    for (size_t c = 0; c < width; ++c) {
      const int column = expected.left + static_cast<int>(c);
      const Cell& found = frame.At(row, column);
      std::string why;
      if (r < text.size()) {
        const char32_t want = c < text[r].size() ? text[r][c] : U' ';
        // The wildcard is tested before the conversion, because code page 437 has no ¤ and the
        // lookup would report it as a fault in the art.
        if (want != kAnyCharacter) {
          const auto byte = Cp437FromCodePoint(want);
          if (!byte) {
            return ::testing::AssertionFailure() << "the test's art holds " << Glyph(want) << " at row " << row
                                                 << ", column " << column << ", which code page 437 lacks";
          }
          if (*byte != found.ch) why += "character " + Glyph(want) + " (" + Hex(*byte) + ")";
        }
      }
      if (r < expected.colours.size()) {
        const char letter = c < expected.colours[r].size() ? expected.colours[r][c] : kAnyColour;
        if (letter != kAnyColour) {
          auto it = expected.legend.find(letter);
          if (it == expected.legend.end()) {
            return ::testing::AssertionFailure() << "the test's legend has no colour for '" << letter << "' (row "
                                                 << row << ", column " << column << ")";
          }
          if (it->second != found.attr) {
            if (!why.empty()) why += ", ";
            why += std::string("colour '") + letter + "' " + Hex(it->second);
          }
        }
      }
      if (!why.empty()) {
        row_differs = true;
        // The limit shortens the message but not the count, so the total stays right. A cell wrong
        // in both character and colour counts once.
        if (differences < max_differences) {
          message << "\n  row " << row << ", column " << column << ": expected " << why << ", found "
                  << Describe(found);
        }
        ++differences;
      }
    }
    if (row_differs) differing_rows.push_back(row);
  }
  if (differences == 0) return ::testing::AssertionSuccess();

  std::ostringstream out;
  out << differences << " cell(s) differ" << (differences > max_differences ? " (first ones shown)" : "") << ":"
      << message.str();
  const int shown_rows = std::min<int>(3, static_cast<int>(differing_rows.size()));
  for (int i = 0; i < shown_rows; ++i) {
    const int row = differing_rows[static_cast<size_t>(i)];
    const size_t r = static_cast<size_t>(row - expected.top);
    out << "\n  row " << row << ":";
    if (r < expected.text.size()) {
      out << "\n    expected |" << expected.text[r] << "|";
    }
    out << "\n    found    |" << FoundRow(frame, row, expected.left, static_cast<int>(width)) << "|";
    if (r < expected.colours.size()) {
      out << "\n    expected colours |" << expected.colours[r] << "|";
      out << "\n    found colours    |"
          << FoundColours(frame, row, expected.left, static_cast<int>(width), expected.legend) << "|"
          << "  (# = not in the legend; runs: " << AttributeRuns(frame, row) << ")";
    }
  }
  return ::testing::AssertionFailure() << out.str();
}

}  // namespace screen::grid
