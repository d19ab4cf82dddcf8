#pragma once
// Code page 437, the character set of the display cells, and its Unicode
// glyphs. The terminal shows each cell byte as its glyph in UTF-8; typed
// characters arrive as Unicode and become cell bytes through the reverse
// lookup (é is 0x82, ñ 0xA4).
//
// Bytes 0x01-0x1F and 0x7F show their graphic glyphs (☺ ... ▼, ⌂), not
// control codes. 0x00 and 0xFF show as blanks, like 0x20.

#include <cstdint>
#include <optional>
#include <string_view>

namespace screen {

// The code point the cell byte shows: 0x01 is U+263A ☺, 0xB0 U+2591 ░,
// 0xC9 U+2554 ╔; 0x00, 0x20 and 0xFF give U+0020.
char32_t Cp437CodePoint(std::uint8_t byte);

// The same glyph as UTF-8 (one to three bytes), from a table built once.
std::string_view Cp437Utf8(std::uint8_t byte);

// The byte that shows `code_point`, or none when code page 437 has no such
// character. U+0020 gives 0x20 and U+00A0 (no-break space, the code page's
// own 0xFF) gives 0xFF; the C0 control characters and U+007F give none
// (they are keys, not characters).
std::optional<std::uint8_t> Cp437FromCodePoint(char32_t code_point);

// Appends the UTF-8 encoding of `code_point` (U+0000 to U+10FFFF) to `out`.
template <typename String>
void AppendUtf8(char32_t code_point, String& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace screen
