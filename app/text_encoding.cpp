/*
 * Turns text bytes in one of three encodings into UTF-8, and finds plain substitutes for
 * characters outside code page 437. DecodeText handles a whole text and AppendDecoded a run of
 * bytes; both rest on DecodeUtf8 for checking UTF-8. CompleteUtf8Length finds where a run can be
 * cut without splitting a character. Failures come back as a byte offset or line number with a
 * message.
 */
#include "app/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/command_support.h"
#include "screen/cp437.h"

namespace app {
namespace {

// Windows-1252 at 0x80 to 0x9F; 0 where the encoding defines no character.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The base letter of each of U+0100 to U+017F (Latin Extended-A); '?' where
// the letter needs two (kTwoLetters).
constexpr std::string_view kExtendedA =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

struct Nearest {
  char32_t code_point;
  std::string_view text;
};

// clang-format off
constexpr Nearest kNearest[] = {
    {0x00A6, "|"}, {0x00A8, "\""}, {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x00AF, "-"}, {0x00B3, "3"},
    {0x00B4, "'"}, {0x00B8, ","}, {0x00B9, "1"}, {0x00BE, "3/4"}, {0x00D7, "x"},
    {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C8, "E"}, {0x00CA, "E"}, {0x00CB, "E"},
    {0x00CC, "I"}, {0x00CD, "I"}, {0x00CE, "I"}, {0x00CF, "I"}, {0x00D0, "D"}, {0x00D2, "O"}, {0x00D3, "O"},
    {0x00D4, "O"}, {0x00D5, "O"}, {0x00D8, "O"}, {0x00D9, "U"}, {0x00DA, "U"}, {0x00DB, "U"}, {0x00DD, "Y"},
    {0x00DE, "Th"}, {0x00E3, "a"}, {0x00F0, "d"}, {0x00F5, "o"}, {0x00F8, "o"}, {0x00FD, "y"}, {0x00FE, "th"},
    {0x0132, "IJ"}, {0x0133, "ij"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x02BC, "'"}, {0x02C6, "^"}, {0x02DC, "~"},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, ","}, {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},
    {0x2020, "+"}, {0x2026, "..."}, {0x2030, "%."}, {0x2032, "'"}, {0x2033, "\""},
    {0x2039, "<"}, {0x203A, ">"}, {0x2044, "/"}, {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2212, "-"},
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
    {0x2006, " "}, {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "}, {0x202F, " "}, {0x205F, " "},
};
// clang-format on

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

// Matching ignores case, and an unknown name gives nullopt, leaving the caller to report it.
std::optional<TextEncoding> EncodingNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "utf-8" || lower == "utf8") return TextEncoding::kUtf8;
  if (lower == "cp1252" || lower == "windows-1252") return TextEncoding::kCp1252;
  if (lower == "latin1" || lower == "latin-1" || lower == "iso-8859-1") return TextEncoding::kLatin1;
  return std::nullopt;
}

// Needs *at to be inside the text. On success *at moves past the whole character; on failure it
// moves by one byte, so a caller that carries on still makes progress. For E2 82 AC the lead gives
// 0x2, the next byte makes 0x82 and the last 0x20AC.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  size_t length;
  char32_t cp;
  char32_t least;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    ++*at;
    return std::nullopt;
  }
  // Checked before the continuation bytes are read, so a character cut off by the end of the text
  // fails without reading past it.
  if (*at + length > text.size()) {
    ++*at;
    return std::nullopt;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) {
      ++*at;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(*at + i) & 0x3F);
  }
  // The least value for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
  // Surrogates and values above 0x10FFFF are not characters in UTF-8 either.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*at;
    return std::nullopt;
  }
  *at += length;
  return cp;
}

// Accepts the byte order mark of either byte order; fewer than two bytes is never a mark.
bool IsUtf16Mark(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// Returns npos on success, or the offset of the first bad byte with *problem set. A null out is
// allowed for UTF-8 only, where it means check without copying. After a UTF-8 failure out is
// unchanged, but after a cp1252 failure it already holds the characters before the bad byte.
size_t AppendDecoded(std::string_view bytes, TextEncoding encoding, std::string* out, std::string* problem) {
  if (encoding == TextEncoding::kUtf8) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    for (size_t at = 0; at < n;) {
      // ASCII eight bytes at a time.
      uint64_t word;
      while (at + 8 <= n && (std::memcpy(&word, p + at, 8), (word & 0x8080808080808080ULL) == 0)) at += 8;
      while (at < n && static_cast<uint8_t>(p[at]) < 0x80) ++at;
      // DecodeUtf8 needs a byte to read, so a text ending in ASCII stops here.
      if (at == n) break;
      // Kept because DecodeUtf8 advances at even when it fails, and the report must name the first
      // byte of the bad sequence.
      const size_t start = at;
      if (!DecodeUtf8(bytes, &at)) {
        *problem = "the byte " + Hex(static_cast<uint8_t>(bytes[start])) +
                   " is not UTF-8; a file saved in another encoding is read with --encoding cp1252 (Windows) or "
                   "--encoding latin1";
        return start;
      }
    }
    if (out != nullptr) out->append(bytes);
    return std::string_view::npos;
  }
  // Bytes from 0x80 up grow to two or three bytes; the extra eighth leaves room for some of them.
  out->reserve(out->size() + bytes.size() + bytes.size() / 8);
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte < 0x80) {
      *out += static_cast<char>(byte);
      continue;
    }
    char32_t cp = byte;
    // From 0xA0 up, cp1252 agrees with Latin-1, where the byte is the code point. Only 0x80 to
    // 0x9F needs the table: 0x80 becomes U+20AC, while 0x81 has no character and fails.
    if (encoding == TextEncoding::kCp1252 && byte < 0xA0) {
      cp = kCp1252High[byte - 0x80];
      if (cp == 0) {
        *problem = "the byte " + Hex(byte) + " is not a character of cp1252";
        return at;
      }
    }
    screen::AppendUtf8(cp, *out);
  }
  return std::string_view::npos;
}

// Steps back over at most four bytes to the last lead byte and leaves that character out if its
// length exceeds the bytes present. For 61 E2 82 the lead is found at k = 2 but needs 3 bytes, so
// the result is 1. Nothing is validated here.
size_t CompleteUtf8Length(std::string_view bytes) {
  const size_t n = bytes.size();
  for (size_t k = 1; k <= std::min<size_t>(4, n); ++k) {
    const auto b = static_cast<uint8_t>(bytes[n - k]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > k ? n - k : n;
  }
  // Reached when the bytes are empty or end in four continuation bytes; the latter are kept in the
  // count, so decoding them reports the error.
  return n;
}

// Replaces *text only on success; after a failure it still holds the original bytes and *line is
// the line, counted from 1, of the bad byte.
bool DecodeText(std::string* text, TextEncoding encoding, int* line, std::string* problem) {
  const std::string_view bytes(*text);
  *line = 1;
  if (IsUtf16Mark(bytes)) {
    *problem = kUtf16Problem;
    return false;
  }
  // UTF-8 is checked in place; the others are made UTF-8 beside it.
  std::string decoded;
  // The offset returned refers to the original bytes, so the newlines before it can be counted
  // there.
  const size_t bad = AppendDecoded(bytes, encoding, encoding == TextEncoding::kUtf8 ? nullptr : &decoded, problem);
  if (bad != std::string_view::npos) {
    *line += static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
    return false;
  }
  // The move waits until now because bytes is a view into *text.
  if (encoding != TextEncoding::kUtf8) *text = std::move(decoded);
  return true;
}

// An empty result means no substitute is known. U+0141 is at index 0x41 of the letter table and
// gives "L"; U+0152 finds '?' there and goes on to the list, which gives "OE". The view points at
// constant data, so it stays valid.
std::string_view NearestCp437(char32_t code_point) {
  if (code_point >= 0x100 && code_point < 0x180) {
    const char letter = kExtendedA[code_point - 0x100];
    if (letter != '?') return kExtendedA.substr(code_point - 0x100, 1);
  }
  for (const Nearest& n : kNearest) {
    if (n.code_point == code_point) return n.text;
  }
  return {};
}

}  // namespace app
