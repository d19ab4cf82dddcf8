/*
 * Turns command tails and environment values into settings and checks the result. Most tests go
 * through FromTail, which parses a tail and builds an Options from its letters, and Flags, which
 * folds the seven switches into one string. The minutes and the numbers setting are tested
 * directly on their own functions. Only one test touches the global options, and it puts them
 * back.
 */
#include "runtime/options.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

// A minute is 1092 ticks and a missing value means 10 minutes. The value is capped at 60 minutes,
// 65520 ticks, because 61 * 1092 = 66612 would not fit in uint16_t. Leading spaces are skipped and
// reading stops at the first character that is no digit, so "5 minutes" gives 5 * 1092 = 5460.
TEST(Options, VIsMinutesInTimerTicks) {
  struct Case {
    std::optional<std::string> v;
    uint16_t ticks;
  } cases[] = {
      {std::nullopt, 10920},
      {"0", 0},
      {"1", 1092},
      {"10", 10920},
      {"59", 64428},
      {"60", 65520},
      {"61", 65520},
      {"999999999999", 65520},
      {" 5", 5460},
      {"5 minutes", 5460},
      {"007", 7644},
      {" ", 0},  // /V: no number
      {"abc", 0},
      {"-5", 0},  // no sign is read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlankDelayTicks(c.v), c.ticks) << "V = " << c.v.value_or("(not given)");
  }
}

// A null reelvid stands for an unset REELVID.
Options FromTail(const char* tail, const char* reelvid = nullptr) {
  CommandLine parsed = ParseCommandTail(tail);
  EXPECT_TRUE(parsed.ok) << tail << ": " << parsed.message;
  return OptionsFrom(parsed.letters, reelvid);
}

// Each setting as a letter: beeps B, keyboard E, numlock L, paging S,
// float stop M, stop window C, retrace wait F; lower case = off.
std::string Flags(const Options& o) {
  std::string out;
  out += o.beeps ? 'B' : 'b';
  out += o.enhanced_keyboard ? 'E' : 'e';
  out += o.numlock_fields ? 'L' : 'l';
  out += o.halt_report_paging ? 'S' : 's';
  out += o.float_stop ? 'M' : 'm';
  out += o.stop_window ? 'C' : 'c';
  out += o.retrace_wait ? 'F' : 'f';
  return out;
}

// The first row holds the defaults: all on but E and M. A bare letter moves its setting away from
// the default, so /B switches off and /E switches on. For C and F, Y means off and N leaves the
// setting on. Comparing all seven flags also catches a letter that changes another's setting.
TEST(Options, EachLetterSwitchesItsSetting) {
  struct Case {
    const char* tail;
    const char* reelvid;
    const char* flags;
  } cases[] = {
      // clang-format off
      {"", nullptr, "BeLSmCF"},
      {"/B", nullptr, "beLSmCF"},
      {"B=N", nullptr, "beLSmCF"},
      {"B=n", nullptr, "beLSmCF"},
      {"B=Y", nullptr, "BeLSmCF"},
      {"B=y", nullptr, "BeLSmCF"},
      {"/E", nullptr, "BELSmCF"},
      {"E=Y", nullptr, "BELSmCF"},
      {"E=N", nullptr, "BeLSmCF"},
      {"/L", nullptr, "BelSmCF"},
      {"L=n", nullptr, "BelSmCF"},
      {"L=Y", nullptr, "BeLSmCF"},
      {"/S", nullptr, "BeLsmCF"},
      {"S=N", nullptr, "BeLsmCF"},
      {"S=Y", nullptr, "BeLSmCF"},
      {"/M", nullptr, "BeLSMCF"},
      {"M=y", nullptr, "BeLSMCF"},
      {"/C", nullptr, "BeLSmcF"},
      {"C=Y", nullptr, "BeLSmcF"},
      {"C=N", nullptr, "BeLSmCF"},
      {"/F", nullptr, "BeLSmCf"},
      {"F=y", nullptr, "BeLSmCf"},
      {"F=N", nullptr, "BeLSmCF"},
      {"", "Y", "BeLSmCf"},
      {"", "yes", "BeLSmCf"},
      {"", "N", "BeLSmCF"},
      {"", "", "BeLSmCF"},
      {"x,v,N,Y", nullptr, "bELSmCF"},  // plain values: X, V, B, E
      {"/BELSMCF", nullptr, "bElsMcf"},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flags(FromTail(c.tail, c.reelvid)), c.flags)
        << "tail: " << c.tail << " REELVID: " << (c.reelvid ? c.reelvid : "(unset)");
  }
}

// The quotes are removed from the value, and the first plain value of a tail lands in X.
TEST(Options, XIsKeptAsGiven) {
  EXPECT_FALSE(FromTail("").x.has_value());
  EXPECT_EQ(FromTail("X=\"any thing\"").x, std::optional<std::string>("any thing"));
  EXPECT_EQ(FromTail("first").x, std::optional<std::string>("first"));
  EXPECT_EQ(FromTail("V=1").blank_delay_ticks, 1092);
  EXPECT_EQ(FromTail("V=0").blank_delay_ticks, 0);
}

TEST(Options, SetOptionsIsWhatTheProgramReads) {
  // The options are global to the process, so later tests would otherwise run with these.
  Options saved = GetOptions();
  SetOptions(FromTail("/B V=2"));
  EXPECT_FALSE(GetOptions().beeps);
  EXPECT_EQ(GetOptions().blank_delay_ticks, 2184);
  SetOptions(saved);
}

// Case does not matter. An unset or empty value means place mode without a warning; an unknown
// word means place mode with one.
TEST(Options, NumbersSetting) {
  struct Case {
    const char* setting;
    bool shift;
    const char* warning;
  };
  const Case cases[] = {
      {nullptr, false, ""},
      {"", false, ""},
      {"place", false, ""},
      {"shift", true, ""},
      {"Shift", true, ""},
      {"SHIFT", true, ""},
      {"calculator", false,
       "reelkpr: warning: REELKPR_NUMBERS=calculator is neither place nor shift; numbers are typed in place mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    std::string warning;
    EXPECT_EQ(NumbersInShiftMode(c.setting, &warning), c.shift);
    EXPECT_EQ(warning, c.warning);
  }
}

}  // namespace
}  // namespace runtime
