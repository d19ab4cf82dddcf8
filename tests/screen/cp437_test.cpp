/*
 * Checks the conversion between code page 437 bytes and Unicode in both directions, together with
 * the UTF-8 encoder that turns a code point into text. Tables of known pairs pin single values,
 * and sweeps over the byte range show that visible glyphs are distinct and that bytes survive the
 * trip to a code point and back.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace screen {
namespace {

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(cp, s);
  return s;
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0D, "♪"}, {0x1A, "→"}, {0x1F, "▼"},
      {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0x9E, "₧"},
      {0xA4, "ñ"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437Utf8(c.byte), c.glyph) << "byte 0x" << std::hex << int{c.byte};
    EXPECT_EQ(Utf8(Cp437CodePoint(c.byte)), c.glyph) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphButTheBlanks) {
  std::map<char32_t, int> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437CodePoint(static_cast<std::uint8_t>(b));
    // These three bytes share the plain space, so they stay out of the map: 256 - 3 leaves the 253
    // distinct glyphs counted below.
    if (b == 0x00 || b == 0x20 || b == 0xFF) {
      EXPECT_EQ(cp, U' ') << "byte " << b;
      continue;
    }
    EXPECT_GE(cp, 0x21u) << "byte " << b << " shows a control or blank";
    EXPECT_NE(cp, 0x7Fu) << "byte " << b;
    const auto [it, fresh] = seen.emplace(cp, b);
    EXPECT_TRUE(fresh) << "bytes " << it->second << " and " << b << " share a glyph";
  }
  EXPECT_EQ(seen.size(), 253u);
}

TEST(Cp437, ReverseLookupRoundTrips) {
  // 0x00 and 0xFF are left out because both give U+0020, which looks up to 0x20 and so cannot lead
  // back to them.
  for (int b = 1; b < 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const auto back = Cp437FromCodePoint(Cp437CodePoint(byte));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, byte) << "byte " << b;
  }
}

TEST(Cp437, ReverseLookupOfTypedCharacters) {
  struct Case {
    char32_t cp;
    int byte;  // -1: not in the code page
  };
  // Not a strict inverse: U+00A0 finds 0xFF although that byte displays as U+0020, and U+001B
  // finds nothing although byte 0x1B has a glyph.
  const Case cases[] = {
      // clang-format off
      {U'é', 0x82}, {U'ñ', 0xA4}, {U'Ñ', 0xA5}, {U'ü', 0x81}, {U'£', 0x9C}, {U'½', 0xAB},
      {U' ', 0x20}, {U'a', 0x61}, {U'\u00A0', 0xFF}, {U'═', 0xCD}, {U'⌂', 0x7F},
      {U'\0', -1}, {U'\x1b', -1}, {U'\x7f', -1}, {U'€', -1}, {U'õ', -1}, {U'Ø', -1}, {U'日', -1},
      {char32_t{0x1F600}, -1},
      // clang-format on
  };
  for (const Case& c : cases) {
    const auto got = Cp437FromCodePoint(c.cp);
    if (c.byte < 0) {
      EXPECT_FALSE(got.has_value()) << "U+" << std::hex << static_cast<unsigned>(c.cp);
    } else {
      ASSERT_TRUE(got.has_value()) << "U+" << std::hex << static_cast<unsigned>(c.cp);
      EXPECT_EQ(*got, c.byte) << "U+" << std::hex << static_cast<unsigned>(c.cp);
    }
  }
}

TEST(Cp437, Utf8Encoding) {
  // One sample for each encoded length from one to four bytes; U+00E9 splits into bits 00011 and
  // 101001, giving C3 A9.
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(Utf8(U'\u2554'), "\xE2\x95\x94");
  EXPECT_EQ(Utf8(char32_t{0x1F600}), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace screen
