/*
 * Checks what is decided about a terminal before anything is drawn on it: its number of colours,
 * the colour mode, the way to set the cursor shape and the raw input settings. Entry() and
 * Numbers() build terminfo entries in memory for ParseTerminfoColours(), so the format is tested
 * without an installed database; one test reads a real entry if it finds one. The colour count, or
 * the value that stands for its absence, is in turn an input of the ChooseColourMode() table.
 */
#include "screen/terminal/terminal_caps.h"
#include "screen/terminal/terminal_control.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace screen {
namespace {

// A compiled terminfo entry: header, names, booleans, numbers.
std::string Entry(int magic, int booleans, const std::vector<int>& numbers, bool wide) {
  const std::string names = "test|a test terminal";  // 20 bytes + NUL = 21
  std::string b;
  auto le16 = [&b](int v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // The header is six little-endian 16-bit words in fixed order: magic, size of the names with
  // their NUL, then the counts of booleans and numbers, and two words about strings.
  le16(magic);
  le16(static_cast<int>(names.size()) + 1);
  le16(booleans);
  le16(static_cast<int>(numbers.size()));
  // No string offsets and an empty string table, so the entry ends after its numbers.
  le16(0);
  le16(0);
  b += names;
  b.push_back('\0');
  b.append(static_cast<std::size_t>(booleans), '\1');
  // Numbers start at an even offset. Header and names take 12 + 21 = 33 bytes, so 38 booleans give
  // 71 and need a pad byte, while 37 give 70 and need none.
  if (b.size() % 2 != 0) b.push_back('\0');
  for (int n : numbers) {
    le16(n & 0xFFFF);
    // The extended format has 32-bit numbers, low half first: 0x1000000 is written as 0x0000, then
    // 0x0100.
    if (wide) le16((n >> 16) & 0xFFFF);
  }
  return b;
}

// Fills the list just far enough to include index 13, the terminfo position of the colour count.
// An absent number is -1 and a cancelled one is -2.
std::vector<int> Numbers(int colours) {
  std::vector<int> n(15, -1);
  n[0] = 80;
  n[2] = 24;
  n[13] = colours;
  return n;
}

TEST(TerminfoColours, ParsesBothNumberFormats) {
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  };
  // The complete entry has 72 bytes before its 15 numbers, 102 in all. Cutting it to 80 leaves
  // four numbers although the header promises 15, which must count as no entry, not as missing
  // colours.
  const Case cases[] = {
      {"legacy 256", Entry(0432, 38, Numbers(256), false), 256},
      {"legacy 8, even names+booleans", Entry(0432, 37, Numbers(8), false), 8},
      {"extended 16777216", Entry(01036, 38, Numbers(0x1000000), true), 0x1000000},
      {"colors absent", Entry(0432, 38, Numbers(-1), false), kNoColoursCapability},
      {"colors cancelled", Entry(0432, 38, Numbers(-2), false), kNoColoursCapability},
      {"too few numbers", Entry(0432, 38, std::vector<int>(5, 1), false), kNoColoursCapability},
      {"bad magic", Entry(0433, 38, Numbers(256), false), kNoTerminfoEntry},
      {"truncated", Entry(0432, 38, Numbers(256), false).substr(0, 80), kNoTerminfoEntry},
      {"empty", "", kNoTerminfoEntry},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTerminfoColours(c.bytes), c.want) << c.name;
}

TEST(TerminfoColours, ReadsTheInstalledEntryWhenThereIsOne) {
  for (const char* path : {"/usr/share/terminfo/x/xterm-256color", "/lib/terminfo/x/xterm-256color"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ParseTerminfoColours(bytes), 256) << path;
    EXPECT_EQ(TerminfoColours("xterm-256color"), 256);
    return;
  }
  GTEST_SKIP() << "no xterm-256color terminfo entry on this machine";
}

TEST(TerminfoColours, RefusesNamesThatLeaveTheDirectory) {
  EXPECT_EQ(TerminfoColours("../../etc/passwd"), kNoTerminfoEntry);
  EXPECT_EQ(TerminfoColours(".hidden"), kNoTerminfoEntry);
  EXPECT_EQ(TerminfoColours(""), kNoTerminfoEntry);
}

TEST(ColourMode, RuleTable) {
  const ColourMode C16 = ColourMode::kColour16, C8 = ColourMode::kColour8, BW = ColourMode::kMonochrome;
  struct Case {
    const char* no_color;
    const char* term;
    const char* colorterm;
    int terminfo;
    ColourMode want;
  };
  // A known count decides first: 16 or more, 8, or too few for colour. A truecolor COLORTERM
  // raises screen from 8 to 16 colours but never linux. Without an entry the name decides, and
  // "stupid" shows that "st" is not matched as a mere prefix.
  const Case cases[] = {
      {nullptr, "xterm-256color", nullptr, 256, C16},
      {"1", "xterm-256color", "truecolor", 256, BW},  // NO_COLOR wins
      {"", "xterm-256color", nullptr, 256, C16},      // empty NO_COLOR counts as unset
      {nullptr, nullptr, nullptr, kNoTerminfoEntry, BW},
      {nullptr, "", nullptr, kNoTerminfoEntry, BW},
      {nullptr, "dumb", "truecolor", kNoTerminfoEntry, BW},
      {nullptr, "linux", nullptr, 8, C8},
      {nullptr, "linux", "truecolor", kNoTerminfoEntry, C8},
      {nullptr, "screen", nullptr, 8, C8},
      {nullptr, "screen", "truecolor", 8, C16},
      {nullptr, "xterm", nullptr, 8, C8},
      {nullptr, "xterm-16color", nullptr, 16, C16},
      {nullptr, "vt100", nullptr, kNoColoursCapability, BW},
      {nullptr, "xterm-mono", nullptr, kNoColoursCapability, BW},
      {nullptr, "weird", nullptr, 2, BW},
      {nullptr, "foot", nullptr, kNoTerminfoEntry, C16},
      {nullptr, "tmux-256color", nullptr, kNoTerminfoEntry, C16},
      {nullptr, "xterm-mono", nullptr, kNoTerminfoEntry, BW},
      {nullptr, "ansi-color", nullptr, kNoTerminfoEntry, C8},
      {nullptr, "vt220", nullptr, kNoTerminfoEntry, BW},
      {nullptr, "st", nullptr, kNoTerminfoEntry, C16},
      {nullptr, "stupid", nullptr, kNoTerminfoEntry, BW},
  };
  for (const Case& c : cases) {
    // Unset variables are null here, and streaming a null char pointer is undefined, so the
    // message substitutes a text.
    EXPECT_EQ(ChooseColourMode(c.no_color, c.term, c.colorterm, c.terminfo), c.want)
        << "NO_COLOR=" << (c.no_color ? c.no_color : "(unset)") << " TERM=" << (c.term ? c.term : "(unset)")
        << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)") << " colors=" << c.terminfo;
  }
}

// The name must be "linux" itself or continue with a hyphen; "linuxish" and a null TERM get the
// DECSCUSR style.
TEST(CursorStyle, LinuxConsoleByTerm) {
  EXPECT_EQ(ChooseCursorStyle("linux"), CursorStyle::kLinuxConsole);
  EXPECT_EQ(ChooseCursorStyle("linux-16color"), CursorStyle::kLinuxConsole);
  EXPECT_EQ(ChooseCursorStyle("xterm-256color"), CursorStyle::kDecscusr);
  EXPECT_EQ(ChooseCursorStyle("linuxish"), CursorStyle::kDecscusr);
  EXPECT_EQ(ChooseCursorStyle(nullptr), CursorStyle::kDecscusr);
}

TEST(RawMode, KeysArriveAsBytes) {
  // Starts with the opposite of what raw mode needs, so a setting that is merely copied through
  // fails the test.
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | BRKINT | ISTRIP;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  cooked.c_cflag = CS7 | PARENB | CREAD;
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VTIME] = 5;
  const termios raw = RawMode(cooked);
  EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT | ISTRIP), 0u);
  // CSIZE covers several bits, so the whole character size is compared and not a single flag.
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cflag & PARENB, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
  EXPECT_EQ(raw.c_oflag, cooked.c_oflag) << "output processing is left as it was";
  // With VMIN 1 and VTIME 0, read() waits for at least one byte and has no timeout.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

}  // namespace
}  // namespace screen
