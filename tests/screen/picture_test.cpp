/*
 * Checks pictures in both directions: Show turns a number or text into the characters of a field,
 * and ReadInto turns such characters back into a Variable and reports whether it could. Numeric
 * pictures are built from position tokens and answer a number that does not fit with # marks,
 * which do not read back; string pictures cut text to their width. The last test uses the
 * ScreenTest fixture, since it expects a halt and catches it as HaltCaught.
 */
#include "screen/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/packed_decimal.h"

namespace screen {
namespace {

struct ShowCase {
  const Picture* picture;
  double number;
  std::string shown;
};

// Leading positions go blank but the last digit is kept, so 0 shows as three blanks and a 0.
TEST(Picture, NumericShowsRightAlignedWithLeadingZerosBlank) {
  const std::vector<ShowCase> cases = {
      {&pictures::kNumeric4, 0, "   0"},    {&pictures::kNumeric4, 45, "  45"},
      {&pictures::kNumeric4, 1992, "1992"}, {&pictures::kNumeric4, 7, "   7"},
      {&pictures::kNumeric4, 100, " 100"},  {&pictures::kNumeric2, 0, " 0"},
      {&pictures::kNumeric2, 5, " 5"},      {&pictures::kNumeric2, 12, "12"},
      {&pictures::kNumeric4, 44.6, "  45"},  // rounds to the nearest whole number
  };
  for (const ShowCase& c : cases) {
    EXPECT_EQ(c.picture->Show(Value::Number(c.number)), c.shown) << "number " << c.number;
  }
}

TEST(Picture, NumberThatDoesNotFitShowsOverflowMarks) {
  EXPECT_EQ(pictures::kNumeric4.Show(Value::Number(12345)), "####");
  EXPECT_EQ(pictures::kNumeric2.Show(Value::Number(100)), "##");
  EXPECT_EQ(pictures::kNumeric2.Show(Value::Number(99)), "99");
}

// The minus needs a free blank: -999 uses the one left in four positions, -1234 finds none and
// overflows.
TEST(Picture, NegativeWithoutSignPositionTakesTheBlankBeforeTheDigits) {
  EXPECT_EQ(pictures::kNumeric4.Show(Value::Number(-45)), " -45");
  EXPECT_EQ(pictures::kNumeric4.Show(Value::Number(-999)), "-999");
  EXPECT_EQ(pictures::kNumeric4.Show(Value::Number(-1234)), "####");
  EXPECT_EQ(pictures::kNumeric2.Show(Value::Number(-5)), "-5");
  int16_t back = 0;
  EXPECT_TRUE(pictures::kNumeric4.ReadInto(" -45", Variable::Short(&back), false));
  EXPECT_EQ(back, -45);
}

TEST(Picture, SignDecimalPointAndLiteralPositions) {
  // Six positions: sign, two digits, point, two decimals. The sign keeps its own first position,
  // so -3.5 gives a minus, a blank and 3.50 instead of a minus right next to the 3.
  constexpr Picture signed_money = Picture::Numeric(
      {token::kSign, token::kSuppressedDigit, token::Make(token::kDigitA, token::kZeroSuppress | token::kLastDigit),
       token::kPoint, token::kDigit, token::kDigit});
  EXPECT_EQ(signed_money.Show(Value::Number(-3.5)), "- 3.50");
  EXPECT_EQ(signed_money.Show(Value::Number(12.3)), " 12.30");
  // The last digit before the point is shown even when it is a zero.
  EXPECT_EQ(signed_money.Show(Value::Number(0.5)), "  0.50");
  double back = 0;
  EXPECT_TRUE(signed_money.ReadInto("- 3.50", Variable::Real(&back), false));
  EXPECT_DOUBLE_EQ(back, -3.5);
  // An opening parenthesis in the sign position reads as a minus.
  EXPECT_TRUE(signed_money.ReadInto("(12.07", Variable::Real(&back), false));
  EXPECT_DOUBLE_EQ(back, -12.07);

  // The comma appears once a digit stands before it: 1234 gives 1,234, while 45 leaves its
  // position blank. Reading back skips it.
  constexpr Picture grouped = Picture::Numeric(
      {token::kSuppressedDigit, token::Literal(','), token::kSuppressedDigit, token::kSuppressedDigit, token::kLast});
  EXPECT_EQ(grouped.Show(Value::Number(45)), "   45");
  EXPECT_EQ(grouped.Show(Value::Number(1234)), "1,234");
  int32_t n = 0;
  EXPECT_TRUE(grouped.ReadInto("1,234", Variable::Long(&n), false));
  EXPECT_EQ(n, 1234);
}

// Shared by the two read-back tables, one through a numeric picture and one through a string
// picture.
struct ReadCase {
  std::string text;
  double number;
};

// A blank is a zero in its own position, not a gap to close, so the text with 4 and 5 each
// followed by a blank reads as 4050.
TEST(Picture, NumericReadsBackBlanksAsZero) {
  const std::vector<ReadCase> cases = {
      {"  45", 45}, {"    ", 0}, {"0045", 45}, {"1992", 1992}, {"   0", 0}, {"4 5 ", 4050}, {"", 0},
  };
  for (const ReadCase& c : cases) {
    // Starts at -1 so that a result of 0 proves the variable was written.
    double got = -1;
    EXPECT_TRUE(pictures::kNumeric4.ReadInto(c.text, Variable::Real(&got), false)) << '"' << c.text << '"';
    EXPECT_EQ(got, c.number) << '"' << c.text << '"';
  }
}

TEST(Picture, OverflowMarksDoNotReadBack) {
  int16_t year = 2001;
  EXPECT_FALSE(pictures::kNumeric4.ReadInto("####", Variable::Short(&year), false));
  EXPECT_EQ(year, 2001);
}

TEST(Picture, NumericIntoDecimalVariable) {
  // Five digits and a sign take six half-bytes, hence three bytes.
  uint8_t packed[3] = {};
  Variable index = Variable::Decimal(packed, 5);
  index.SetNumber(12345);
  EXPECT_EQ(pictures::kNumeric4.Show(index), "####");
  ASSERT_TRUE(pictures::kNumeric4.ReadInto("  45", index, false));
  EXPECT_EQ(runtime::DecodePackedDecimal(packed, 5), 45);
  EXPECT_EQ(pictures::kNumeric4.Show(index), "  45");
}

// A string variable gets the digits left-justified and padded with blanks to its length; a field
// of blanks still gives one 0.
TEST(Picture, NumericIntoStringVariableGivesTheDigitString) {
  char text[6];
  Variable v = Variable::String(text, 6);
  ASSERT_TRUE(pictures::kNumeric4.ReadInto("  45", v, false));
  EXPECT_EQ(std::string(text, 6), "45    ");
  ASSERT_TRUE(pictures::kNumeric4.ReadInto("    ", v, false));
  EXPECT_EQ(std::string(text, 6), "0     ");
  // A minus before nothing but zeros is no sign: zero has none.
  char four[4];
  ASSERT_TRUE(pictures::kNumeric4.ReadInto(" -0 ", Variable::String(four, 4), false));
  EXPECT_EQ(std::string(four, 4), "0   ");
}

TEST(Picture, StringShowsCutToWidthOrValueLength) {
  std::string title = "Casablanca          ";  // 20 characters
  ASSERT_EQ(title.size(), 20u);
  EXPECT_EQ(pictures::kString30.Show(Value::Text(title)), title);
  EXPECT_EQ(pictures::kString5.Show(Value::Text("Casablanca")), "Casab");
  EXPECT_EQ(pictures::kString5.Show(Value::Text("PG   ")), "PG   ");
  EXPECT_EQ(pictures::kString5.Show(Value::Number(45)), "45");
  char shortvar[3] = {'A', 'B', 'C'};
  // The width is the smaller of picture and variable: 30 against 3 gives 3, and 2 against 3 gives
  // 2.
  EXPECT_EQ(pictures::kString30.DisplayWidth(Variable::String(shortvar, 3)), 3);
  EXPECT_EQ(pictures::kString2.DisplayWidth(Variable::String(shortvar, 3)), 2);
}

// The last argument decides whether leading blanks are dropped; either way, short text is padded
// to the length of the variable.
TEST(Picture, StringReadBackLeftJustifies) {
  char field[5];
  Variable v = Variable::String(field, 5);
  ASSERT_TRUE(pictures::kString5.ReadInto("  abc", v, true));
  EXPECT_EQ(std::string(field, 5), "abc  ");
  ASSERT_TRUE(pictures::kString5.ReadInto("  abc", v, false));
  EXPECT_EQ(std::string(field, 5), "  abc");
  ASSERT_TRUE(pictures::kString5.ReadInto("ab", v, false));
  EXPECT_EQ(std::string(field, 5), "ab   ");
}

// Text that forms a number as a whole keeps its sign and exponent, so 1.5e2 gives 150. Otherwise
// the digits are gathered and the rest ignored: x3y4 gives 34, 1-2 gives 12, and abc, without
// digits, gives 0.
TEST(Picture, NumericVariableThroughStringPicture) {
  const std::vector<ReadCase> cases = {
      {"  45", 45}, {"-12", -12}, {"abc", 0}, {"1.5e2", 150}, {"007", 7}, {"x3y4", 34}, {"e5", 5}, {"1-2", 12},
  };
  for (const ReadCase& c : cases) {
    double got = -1;
    ASSERT_TRUE(pictures::kString5.ReadInto(c.text, Variable::Real(&got), false));
    EXPECT_EQ(got, c.number) << '"' << c.text << '"';
  }
}

TEST(Picture, OfKindMakesStringAndNumericKinds) {
  constexpr Picture s = Picture::OfKind(5, 3);
  static_assert(s.is_string() && s.width() == 3);
  constexpr Picture n = Picture::OfKind(0, 2, {token::kSuppressedDigit, token::kLast});
  static_assert(n.is_numeric() && n.width() == 2 && n.flags() == 0x10);
  EXPECT_EQ(n.Show(Value::Number(3)), " 3");
  // Picture::OfKind(2, 8) (a date) does not compile: kinds 1-4 are refused.
}

}  // namespace
}  // namespace screen

#include "screen_test_fixture.h"

namespace screen {
namespace {

using PictureFaults = ScreenTest;

// Digits on both sides of the point count. As a whole number, 2.5 with 17 decimals is 2.5 x 10^17,
// which fits in 64 bits; with 20 decimals the factor 10^20 alone is beyond the unsigned limit of
// about 1.8 x 10^19.
TEST_F(PictureFaults, MoreThan18DigitPositionsIsRefusedWhenMade) {
  // 18 digit positions still show and read back exactly.
  const Picture eighteen = Picture::Numeric({token::kLast, token::kPoint, token::kDigit, token::kDigit, token::kDigit,
                                             token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit,
                                             token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit,
                                             token::kDigit, token::kDigit, token::kDigit, token::kDigit});
  EXPECT_EQ(eighteen.Show(Value::Number(0)), "0.00000000000000000");
  EXPECT_EQ(eighteen.Show(Value::Number(2.5)), "2.50000000000000000");
  // One digit and 20 decimals: more than a 64-bit whole number holds.
  try {
    // Made at run time rather than as a constexpr, so the refusal arrives as a halt the test can
    // catch.
    const Picture p =
        Picture::Numeric({token::kLast,  token::kPoint, token::kDigit, token::kDigit, token::kDigit, token::kDigit,
                          token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit,
                          token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit, token::kDigit,
                          token::kDigit, token::kDigit, token::kDigit, token::kDigit});
    ADD_FAILURE() << "a picture of 21 digit positions was made, width " << p.width();
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.info.error_code, 1008);
  }
}

}  // namespace
}  // namespace screen
