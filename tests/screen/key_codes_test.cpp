/*
 * Pins key codes to literal numbers, then checks the arithmetic of the clock helpers. The codes
 * are compared row by row from one table, while the clock test converts timer ticks to
 * milliseconds and steps a fake clock forward.
 */
#include "screen/keyboard/key_codes.h"

#include <gtest/gtest.h>

#include "screen/clock.h"

namespace screen {
namespace {

struct CodeCase {
  const char* name;
  int code;
  int expected;
};

// The codes as the procedures and the help file know them.
TEST(KeyCodes, FamiliesHaveTheirFixedValues) {
  // Letters are coded from the upper-case character: Ctrl-A is 512 + 65 = 577, and 'z' folds to
  // 'Z', so Ctrl-z is 512 + 90 = 602.
  const CodeCase cases[] = {
      // clang-format off
      {"Esc", kKeyEsc, 256},           {"Enter", kKeyEnter, 257},
      {"Ins", kKeyIns, 271},           {"Del", kKeyDel, 272},
      {"Ctrl-Esc", kKeyCtrlEsc, 279},  {"Ctrl-Enter", kKeyCtrlEnter, 280},
      {"Ctrl-PgDn", kKeyCtrlPgDn, 288}, {"Ctrl-Space", kKeyCtrlSpace, 290},
      {"Ctrl-A", CtrlLetter('A'), 577}, {"Ctrl-z", CtrlLetter('z'), 602},
      {"Ctrl-2", kKeyCtrl2, 562},      {"Ctrl-6", kKeyCtrl6, 566},
      {"Ctrl-minus", kKeyCtrlMinus, 557}, {"Ctrl-[", kKeyCtrlLeftBracket, 603},
      {"Ctrl-\\", kKeyCtrlBackslash, 604}, {"Ctrl-]", kKeyCtrlRightBracket, 605},
      {"Alt-A", AltLetter('A'), 1089}, {"Alt-z", AltLetter('z'), 1114},
      {"Alt-0", AltDigit('0'), 1072},  {"Alt-9", AltDigit('9'), 1081},
      {"Alt-minus", kKeyAltMinus, 1069}, {"Alt-=", kKeyAltEquals, 1085},
      {"F1", FunctionKey(1), 2049},    {"F12", FunctionKey(12), 2060},
      {"Ctrl-F1", CtrlFunctionKey(1), 2561}, {"Ctrl-F12", CtrlFunctionKey(12), 2572},
      {"Alt-F1", AltFunctionKey(1), 3073}, {"Alt-F12", AltFunctionKey(12), 3084},
      {"Shift-F1", ShiftFunctionKey(1), 3585}, {"Shift-F12", ShiftFunctionKey(12), 3596},
      // clang-format on
  };
  // A failed row does not stop the loop, and the streamed name tells which one it was.
  for (const CodeCase& c : cases) EXPECT_EQ(c.code, c.expected) << c.name;
}

TEST(Clock, TimerTicksRunAt1092AMinute) {
  EXPECT_EQ(TicksToMs(10920), 600000);  // the default 10 minutes
  EXPECT_EQ(TicksToMs(1092), 60000);
  EXPECT_EQ(TicksToMs(0), 0);
  FakeClock clock(5);
  // 5 + 160 gives 165, which the negative step below must leave unchanged.
  clock.SleepMs(160);
  clock.Advance(-3);  // never backwards
  EXPECT_EQ(clock.NowMs(), 165);
}

}  // namespace
}  // namespace screen
