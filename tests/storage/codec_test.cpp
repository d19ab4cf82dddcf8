/*
 * Checks the byte-level codecs of the data files against known values or a second, plain
 * computation: the CRC, the word a password yields, the XOR of whole words with such a word, and
 * the sealed 85-byte header. The seal joins two of these ideas: a checksum taken over the plain
 * bytes, and scrambling that starts behind the first four. Each test stands alone and works on
 * buffers in memory only.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "storage/file/crc16.h"
#include "storage/file/scramble.h"

namespace storage {
namespace {

// The span owns nothing and is good only while `s` lives. A temporary string passed within one
// expression lasts until that expression ends, which is long enough for Crc16.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Crc16, MatchesArcCheckValues) {
  struct Case {
    std::string text;
    uint16_t crc;
  };
  const Case cases[] = {
      {"", 0x0000},
      {"123456789", 0xBB3D},  // the catalogue check value of CRC-16/ARC
      {"A", 0x30C0},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc16(Bytes(c.text)), c.crc) << "text '" << c.text << "'";
  EXPECT_NE(Crc16(Bytes(std::string(210, ' '))), Crc16(Bytes(std::string(209, ' ') + "x")));
}

TEST(ScrambleWord, SumsPasswordWordsAfterTheStartValue) {
  struct Case {
    std::string password;
    uint32_t expected;
  };
  // The first character is the low byte, so w('A', 'B') is 0x4241. The uint8_t casts keep a
  // character above 0x7F from being sign-extended into the high bits.
  auto w = [](char lo, char hi) { return uint32_t(uint8_t(lo)) | (uint32_t(uint8_t(hi)) << 8); };
  const Case cases[] = {
      {"", kScrambleStart},
      {"AB", (kScrambleStart + w('A', 'B')) & 0xFFFF},
      {"ABC", (kScrambleStart + w('A', 'B')) & 0xFFFF},    // odd last character ignored
      {"AB   ", (kScrambleStart + w('A', 'B')) & 0xFFFF},  // trailing blanks removed
      {"QUILTBOX", (kScrambleStart + w('Q', 'U') + w('I', 'L') + w('T', 'B') + w('O', 'X')) & 0xFFFF},
      {"quiltbox", (kScrambleStart + w('q', 'u') + w('i', 'l') + w('t', 'b') + w('o', 'x')) & 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrambleWord(c.password), c.expected) << "'" << c.password << "'";
}

TEST(Scramble, XorsWholeWordsAndLeavesAnOddLastBytePlain) {
  std::vector<uint8_t> b = {0x00, 0x00, 0x10, 0x20, 0x33};
  Scramble(b, 0xBEEF);
  EXPECT_EQ(b, (std::vector<uint8_t>{0xEF, 0xBE, 0xFF, 0x9E, 0x33}));
  Scramble(b, 0xBEEF);
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0x00, 0x10, 0x20, 0x33}));
}

// Every length, so that the words taken together and those taken one by
// one meet at every place: each whole word is XORed, an odd last byte not.
TEST(Scramble, XorsEveryWholeWordOfAnyLength) {
  for (size_t length = 0; length <= 40; ++length) {
    std::vector<uint8_t> b(length);
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> plain = b;
    Scramble(b, 0x12C4);
    for (size_t i = 0; i < length; ++i) {
      const uint8_t expected = i + 1 < length || i % 2 == 1 ? plain[i] ^ (i % 2 == 0 ? 0xC4 : 0x12) : plain[i];
      ASSERT_EQ(b[i], expected) << "byte " << i << " of " << length;
    }
  }
}

// From offset 4 on there are 81 bytes, 40 whole words and one byte over, which is why offset 84
// stays plain.
TEST(HeaderSeal, ChecksumsPlainBytesAndScramblesOffsets4To83) {
  std::array<uint8_t, 85> plain{};
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
  plain[83] = plain[84] = 0;
  uint16_t sum = 0;
  for (uint8_t b : plain) sum = static_cast<uint16_t>(sum + b);

  std::array<uint8_t, 85> sealed = plain;
  const uint16_t word = 0x1234;
  SealHeader(sealed, word);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sealed[i], plain[i]) << "byte " << i;
  for (size_t i = 4; i < 83; ++i) {
    uint8_t mask = (i % 2 == 0) ? 0x34 : 0x12;
    EXPECT_EQ(sealed[i], plain[i] ^ mask) << "byte " << i;
  }
  EXPECT_EQ(sealed[83], static_cast<uint8_t>(sum) ^ 0x12);  // low byte of the checksum, scrambled
  EXPECT_EQ(sealed[84], static_cast<uint8_t>(sum >> 8));    // high byte plain

  std::array<uint8_t, 85> read = sealed;
  EXPECT_TRUE(UnsealHeader(read, word));
  // Unsealing leaves the checksum in the last two bytes, where `plain` has zeros.
  read[83] = read[84] = 0;
  EXPECT_EQ(read, plain);

  std::array<uint8_t, 85> damaged = sealed;
  damaged[40] ^= 0x01;
  EXPECT_FALSE(UnsealHeader(damaged, word));
  // The two words differ in the lowest bit only, so the 40 even offsets from 4 to 82 unscramble
  // with bit 0 flipped. Their plain bytes are all odd (i * 7 + 1 with i even), so the sum falls by
  // 40 and cannot match the stored one.
  std::array<uint8_t, 85> other_word = sealed;
  EXPECT_FALSE(UnsealHeader(other_word, 0x1235));
}

}  // namespace
}  // namespace storage
