/*
 * Checks how a variable bound to the caller's storage turns text and numbers into that storage and
 * back. The tests write through SetText or SetNumber and then look at the storage or at GetText,
 * GetNumber and Get. The last one borrows the screen fixture, whose halt handler throws.
 */
#include "screen/variable.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/packed_decimal.h"
#include "screen_test_fixture.h"

namespace screen {
namespace {

TEST(Variable, StringsArePaddedAndCut) {
  char buffer[5];
  Variable v = Variable::String(buffer, 5);
  v.SetText("ab");
  EXPECT_EQ(v.GetText(), "ab   ");
  v.SetText("abcdefgh");
  EXPECT_EQ(v.GetText(), "abcde");
  v.SetNumber(-12);
  EXPECT_EQ(v.GetText(), "-12  ");
  EXPECT_EQ(v.GetNumber(), -12);
  EXPECT_FALSE(v.Get().numeric);
}

TEST(Variable, TextKeepsItsOwnLengthUpToTheMaximum) {
  std::string memo;
  Variable v = Variable::Text(&memo, 6);
  v.SetText("hello world");
  // The sixth character is the blank after hello. It stays in the memo, which is cut but not
  // padded; only GetText fills up to 6.
  EXPECT_EQ(memo, "hello ");
  v.SetText("hi");
  EXPECT_EQ(memo, "hi");
  EXPECT_EQ(v.GetText(), "hi    ");
}

TEST(Variable, NumbersRoundAndClampToTheirType) {
  int16_t s = 0;
  uint8_t b = 0;
  int32_t l = 0;
  struct Case {
    double in;
    int16_t s;
    uint8_t b;
    int32_t l;
  };
  // Halves round away from zero, 1.5 to 2 and -2.5 to -3, and what lies outside a type goes to its
  // nearest end: 40000 gives 32767, 255 and 40000.
  for (Case c : {Case{1.4, 1, 1, 1}, Case{1.5, 2, 2, 2}, Case{-2.5, -3, 0, -3}, Case{40000, 32767, 255, 40000},
                 Case{-1e12, -32768, 0, INT32_MIN}}) {
    Variable::Short(&s).SetNumber(c.in);
    Variable::Byte(&b).SetNumber(c.in);
    Variable::Long(&l).SetNumber(c.in);
    EXPECT_EQ(s, c.s) << c.in;
    EXPECT_EQ(b, c.b) << c.in;
    EXPECT_EQ(l, c.l) << c.in;
  }
}

TEST(Variable, DecimalKeepsItsDigits) {
  uint8_t packed[3] = {};
  Variable v = Variable::Decimal(packed, 5);
  v.SetText("  1234");
  // Five digits and a sign take six half bytes, hence the array of 3.
  EXPECT_EQ(runtime::DecodePackedDecimal(packed, 5), 1234);
  EXPECT_EQ(v.GetText(), "1234");
  v.SetNumber(-77);
  EXPECT_EQ(v.GetNumber(), -77);
  EXPECT_TRUE(v.Get().numeric);
  // Numbers beyond the 64-bit range clamp alike, 2^63 (the double nearest
  // the largest int64_t) as well as 1e300: never with the sign turned.
  v.SetNumber(1e300);
  // The first clamped value is the measure for the others, so the test does not fix the limit
  // itself.
  const double clamped = v.GetNumber();
  EXPECT_GT(clamped, 0);
  for (double beyond : {9223372036854775808.0, 1e19, 9.3e18}) {
    v.SetNumber(beyond);
    EXPECT_EQ(v.GetNumber(), clamped) << beyond;
  }
}

TEST(Variable, ValuesCompareAsNumbersOrTextsWithoutTrailingBlanks) {
  EXPECT_TRUE(ValuesEqual(Value::Text("Two   "), Value::Text("Two")));
  EXPECT_FALSE(ValuesEqual(Value::Text(" Two"), Value::Text("Two")));
  EXPECT_TRUE(ValuesEqual(Value::Number(45), Value::Text("45  ")));
  EXPECT_TRUE(ValuesEqual(Value::Number(2.5), Value::Number(2.5)));
  EXPECT_EQ(NumberText(45), "45");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(NumberText(2.5), "2.5");
}

using VariableHalts = ScreenTest;

TEST_F(VariableHalts, AssigningAConstantIsAnInternalError) {
  Variable topic = "MAIN";
  EXPECT_EQ(topic.GetText(), "MAIN");
  try {
    topic.SetText("OTHER");
    FAIL() << "no halt";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.info.error_code, 1008);
  }
}

}  // namespace
}  // namespace screen
