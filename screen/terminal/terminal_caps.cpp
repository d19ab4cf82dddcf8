/*
 * Settles the colour mode and the cursor style from environment variables and, for colours, a
 * compiled terminfo entry. DetectColourMode looks the entry up first and passes the count to
 * ChooseColourMode, which may decide without it. The lookup tries one path after another until the
 * parser accepts a file. Two negative results keep "no entry" apart from "entry without colours":
 * the first leads to guessing by name, the second to black-and-white.
 */
#include "screen/terminal/terminal_caps.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "runtime/little_endian.h"

namespace screen {
namespace {

constexpr int kLegacyMagic = 0432;     // numbers are 16-bit
constexpr int kExtendedMagic = 01036;  // numbers are 32-bit
constexpr int kColorsIndex = 13;       // `colors` among the numeric capabilities
constexpr std::size_t kMaxEntrySize = 1 << 16;

std::span<const std::uint8_t> Bytes(std::string_view b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// terminfo numbers are signed.
int Le16(std::string_view b, std::size_t at) { return static_cast<std::int16_t>(runtime::le::Word(Bytes(b), at)); }
std::int32_t Le32(std::string_view b, std::size_t at) {
  return static_cast<std::int32_t>(runtime::le::Long(Bytes(b), at));
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The size is checked after the whole file is read; exactly 65536 bytes still pass. An empty file
// passes too and is turned down by the parser's 12-byte minimum.
bool ReadSmallFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out->size() <= kMaxEntrySize;
}

}  // namespace

int ParseTerminfoColours(std::string_view b) {
  // Header: six little-endian 16-bit numbers: magic, size of the names,
  // count of booleans, count of numbers, count of strings, size of the
  // string table. The booleans follow the names; the numbers start on an
  // even offset.
  if (b.size() < 12) return kNoTerminfoEntry;
  const int magic = Le16(b, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return kNoTerminfoEntry;
  const int names = Le16(b, 2);
  const int booleans = Le16(b, 4);
  const int numbers = Le16(b, 6);
  if (names < 0 || booleans < 0 || numbers < 0) return kNoTerminfoEntry;
  // The index counts from 0, so an entry with 13 numbers ends at index 12 and has no colours
  // value.
  if (numbers <= kColorsIndex) return kNoColoursCapability;
  const std::size_t width = magic == kLegacyMagic ? 2 : 4;
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  // With 15 bytes of names and 38 booleans the sum is 65, so the numbers start at 66. The value
  // then lies at 66 + 13 * 2 = 92 in the 16-bit format, or at 66 + 13 * 4 = 118 in the 32-bit one,
  // and must fit whole before the end.
  if (at % 2 != 0) ++at;
  at += kColorsIndex * width;
  if (at + width > b.size()) return kNoTerminfoEntry;
  const std::int32_t colours = width == 2 ? Le16(b, at) : Le32(b, at);
  // Negative numbers mark an absent or cancelled capability. They are folded into one result
  // because a raw -2 would read as kNoTerminfoEntry.
  return colours < 0 ? kNoColoursCapability : static_cast<int>(colours);
}

int TerminfoColours(std::string_view term) {
  // The name becomes the last part of a path, so one with a slash or a leading dot, which could
  // lead out of the directory, counts as having no entry.
  if (term.empty() || term.front() == '.' || Contains(term, "/")) return kNoTerminfoEntry;
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0') dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // Without a further colon the count is npos and substr takes the whole rest. Empty items are
      // skipped: "/a::/b" gives /a and /b.
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);

  static const char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term.front());
  const std::string letter(1, term.front());
  // Entries are filed under the first character or its hex code, depending on the system: "xterm"
  // is tried as x/xterm, then as 78/xterm.
  const std::string hex = {kHex[first >> 4], kHex[first & 15]};
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {letter, hex}) {
      std::string bytes;
      if (!ReadSmallFile(dir + "/" + sub + "/" + std::string(term), &bytes)) continue;
      const int colours = ParseTerminfoColours(bytes);
      // An unusable file lets the search go on, but a valid entry without colours ends it, even if
      // a later directory has one with colours.
      if (colours != kNoTerminfoEntry) return colours;
    }
  }
  return kNoTerminfoEntry;
}

ColourMode ChooseColourMode(const char* no_color, const char* term_env, const char* colorterm_env,
                            int terminfo_colours) {
  if (no_color != nullptr && *no_color != '\0') return ColourMode::kMonochrome;
  const std::string_view term = term_env != nullptr ? term_env : "";
  if (term.empty() || term == "dumb") return ColourMode::kMonochrome;
  if (term == "linux") return ColourMode::kColour8;
  const std::string_view colorterm = colorterm_env != nullptr ? colorterm_env : "";
  // This comes before the terminfo count, so an entry that says 8 colours does not hold back a
  // terminal announcing more.
  if (colorterm == "truecolor" || colorterm == "24bit") return ColourMode::kColour16;
  if (terminfo_colours != kNoTerminfoEntry) {
    // kNoColoursCapability is -1 and so lands here as well.
    if (terminfo_colours < 8) return ColourMode::kMonochrome;
    if (terminfo_colours < 16) return ColourMode::kColour8;
    return ColourMode::kColour16;
  }
  // The order of the name tests matters: "xterm-mono" must be caught before its family prefix
  // matches, and "xterm-color" gets 16 colours from the prefix before the plain "color" test could
  // give it 8.
  if (Contains(term, "mono")) return ColourMode::kMonochrome;
  if (Contains(term, "256color") || Contains(term, "16color") || Contains(term, "direct")) return ColourMode::kColour16;
  for (std::string_view family : {"xterm", "screen", "tmux", "rxvt", "vte", "gnome", "konsole", "alacritty", "kitty",
                                  "foot", "wezterm", "putty", "st-"}) {
    if (StartsWith(term, family)) return ColourMode::kColour16;
  }
  // The family list holds "st-" with its dash, so that other names starting with "st" do not
  // match; the bare name needs its own test.
  if (term == "st") return ColourMode::kColour16;
  if (Contains(term, "color")) return ColourMode::kColour8;
  return ColourMode::kMonochrome;
}

CursorStyle ChooseCursorStyle(const char* term_env) {
  const std::string_view term = term_env != nullptr ? term_env : "";
  // A name such as "linux-16color" counts as the console here, while ChooseColourMode compares
  // with "linux" exactly and leaves that name to its later rules.
  return term == "linux" || StartsWith(term, "linux-") ? CursorStyle::kLinuxConsole : CursorStyle::kDecscusr;
}

CursorStyle DetectCursorStyle() { return ChooseCursorStyle(std::getenv("TERM")); }

ColourMode DetectColourMode() {
  const char* term = std::getenv("TERM");
  // An unset TERM must not reach TerminfoColours, since a string_view cannot be built from a null
  // pointer.
  const int colours = term != nullptr ? TerminfoColours(term) : kNoTerminfoEntry;
  return ChooseColourMode(std::getenv("NO_COLOR"), term, std::getenv("COLORTERM"), colours);
}

}  // namespace screen
