/*
 * Checks the packed form of numbers, two decimal digits to a byte with the sign in the top bit, in
 * both directions.
 */
#include "runtime/packed_decimal.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace runtime {
namespace {

struct PackedCase {
  int64_t value;
  int digits;
  std::vector<uint8_t> bytes;
};

// Five digits need three bytes, which leaves the first half-byte for the sign: -7 is 80 00 07.
TEST(PackedDecimal, EncodesAndDecodesTable) {
  const PackedCase cases[] = {
      // clang-format off
      {0, 5, {0x00, 0x00, 0x00}},
      {1992, 5, {0x00, 0x19, 0x92}},
      {12345, 5, {0x01, 0x23, 0x45}},
      {-7, 5, {0x80, 0x00, 0x07}},
      {7, 3, {0x00, 0x07}},
      {999, 3, {0x09, 0x99}},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 8> buf{};
    // The encoder gets a span of exactly the field's length, not the whole buffer.
    EncodePackedDecimal(c.value, std::span(buf).first(c.bytes.size()), c.digits);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.bytes.size()), c.bytes) << "value " << c.value;
    EXPECT_EQ(DecodePackedDecimal(c.bytes, c.digits), c.value) << "value " << c.value;
  }
}

TEST(PackedDecimal, NegativeZeroIsStoredAsZero) {
  // Filled with FF so that a byte left unwritten, or a sign bit left standing, would show.
  std::array<uint8_t, 3> buf{0xFF, 0xFF, 0xFF};
  EncodePackedDecimal(-1000000, buf, 5);  // keeps the low five digits: 00000
  EXPECT_EQ(buf, (std::array<uint8_t, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace runtime
