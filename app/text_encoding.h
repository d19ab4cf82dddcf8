#pragma once
// The encodings an imported file may come in, and the nearest characters of
// code page 437 for those it does not hold.
//
// A file is read as UTF-8 unless it is named otherwise (--encoding): every
// byte of a cp1252 (Windows-1252) or latin1 (ISO 8859-1) file becomes its
// character in UTF-8 first, so that one reader serves every file. A byte
// that is not a character of the encoding, or a file that is not UTF-8 as
// it claims, is refused with its line.
//
// Near equivalents: the typographic quotes and dashes, the ellipsis, the
// euro sign and the accented letters that code page 437 lacks are written
// as the characters it holds that read the same (’ as ', – as -, … as ...,
// € as EUR, Ã as A). What has no such equivalent is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class TextEncoding { kUtf8, kCp1252, kLatin1 };

// The encoding --encoding names: utf-8 (utf8), cp1252 (windows-1252) or
// latin1 (iso-8859-1, latin-1), in any case; nullopt for any other.
std::optional<TextEncoding> EncodingNamed(std::string_view name);
// "utf-8, cp1252 or latin1", for messages.
inline constexpr const char* kEncodingNames = "utf-8, cp1252 or latin1";

// Decodes the UTF-8 sequence at text[*at]; advances *at past it. Returns
// nullopt for a sequence that is not UTF-8 (overlong forms, surrogates and
// values beyond U+10FFFF included); *at then moves one byte on.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t* at);

// What a file that begins with a UTF-16 byte order mark is told.
inline constexpr const char* kUtf16Problem =
    "the file is UTF-16; save it as UTF-8 (or as Windows-1252 and give --encoding cp1252)";
// True when `bytes` begin with a UTF-16 byte order mark (either order).
bool IsUtf16Mark(std::string_view bytes);

// One part of a file's text in `encoding` made UTF-8 onto the end of *out
// (UTF-8 is checked and copied as it is; with `out` null only checked).
// Returns std::string_view::npos when every byte is good, otherwise the
// offset of the first bad byte, with what is wrong in *problem (a file
// that is not UTF-8 is told how to name its encoding).
size_t AppendDecoded(std::string_view bytes, TextEncoding encoding, std::string* out, std::string* problem);
// How much of `bytes` ends in whole UTF-8 sequences: a sequence that the
// end cuts short is left for the next part.
size_t CompleteUtf8Length(std::string_view bytes);

// `text` in `encoding` made UTF-8 text in place. On failure false, with
// the line of the first bad byte (from 1) in *line and what is wrong in
// *problem; a file that is not UTF-8 is told how to name its encoding.
bool DecodeText(std::string* text, TextEncoding encoding, int* line, std::string* problem);

// The code page 437 text that reads as `code_point` where the code page
// lacks it ("'" for U+2019, "..." for U+2026, "EUR" for U+20AC); empty
// when there is none.
std::string_view NearestCp437(char32_t code_point);

}  // namespace app
