/*
 * Pins the text for error numbers inside and outside the table of 1 to 64, and that ERRORCODE()
 * and ERROR() both follow the number last set.
 */
#include "runtime/error_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

// Numbers 0 and 28 have an empty text, while those outside the table, negative ones included, give
// UNKNOWN ERROR.
TEST(ErrorCodes, TextsOfTheTableAndBeyondIt) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {0, ""},
      {1, "INVALID FUNCTION NUMBER"},
      {2, "FILE NOT FOUND"},
      {18, "NO MORE FILES"},
      {19, "MODULE NOT FOUND"},
      {28, ""},
      {33, "RECORD NOT AVAILABLE"},
      {36, "INVALID DATA FILE"},
      {46, "KEY FILE MUST BE REBUILT"},
      {48, ".SYM FILE NOT FOUND"},
      {52, " HAS COMPILE ERRORS"},
      {58, "NO OPEN SCREEN"},
      {64, "SHARING VIOLATION"},
      {65, "UNKNOWN ERROR"},
      {999, "UNKNOWN ERROR"},
      {1008, "UNKNOWN ERROR"},
      {-1, "UNKNOWN ERROR"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << "code " << c.code;
  // Covers the numbers that have no row above, so that a gap in the table shows up.
  for (int code = 1; code <= 64; ++code) {
    if (code != 28) {
      EXPECT_FALSE(ErrorText(code).empty()) << "code " << code;
    }
  }
}

TEST(ErrorCodes, ErrorReadsTheCodeLastSet) {
  SetErrorCode(35);
  EXPECT_EQ(ERRORCODE(), 35);
  EXPECT_EQ(ERROR(), "RECORD NOT FOUND");
  SetErrorCode(0);
  EXPECT_EQ(ERROR(), "");
}

}  // namespace
}  // namespace runtime
