// The little-endian codec: each width's bytes low first, at an offset, and
// nothing outside them touched.

#include "runtime/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace runtime::le {
namespace {

TEST(LittleEndian, QuadIsEightBytesLowFirstAndReadsBackWhatItWrote) {
  struct Case {
    uint64_t value;
    std::array<uint8_t, 8> bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
      {uint64_t{1} << 41, {0, 0, 0, 0, 0, 2, 0, 0}},  // past 32 bits: the high long
      {uint64_t{1} << 63, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {~uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<uint8_t> b(12, 0xAA);
    PutQuad(b, 2, c.value);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2, b.begin() + 10),
              std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(b[0], 0xAA);
    EXPECT_EQ(b[1], 0xAA);
    EXPECT_EQ(b[10], 0xAA);
    EXPECT_EQ(b[11], 0xAA);
    EXPECT_EQ(Quad(b, 2), c.value);
    EXPECT_EQ(Long(b, 2), static_cast<uint32_t>(c.value));
    EXPECT_EQ(Long(b, 6), static_cast<uint32_t>(c.value >> 32));
  }
}

}  // namespace
}  // namespace runtime::le
