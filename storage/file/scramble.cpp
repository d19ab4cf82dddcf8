#include "storage/file/scramble.h"

#include <bit>
#include <cstring>

#include "runtime/little_endian.h"

namespace storage {

namespace le = runtime::le;
namespace {

constexpr size_t kChecksumAt = 83;
constexpr size_t kSealedFrom = 4;
constexpr size_t kSealedEnd = 84;  // exclusive: 40 words

}  // namespace

uint16_t ScrambleWord(std::string_view password) {
  while (!password.empty() && password.back() == ' ') password.remove_suffix(1);
  uint16_t sum = kScrambleStart;
  for (size_t i = 0; i + 1 < password.size(); i += 2) {
    uint16_t w =
        static_cast<uint16_t>(static_cast<uint8_t>(password[i]) | (static_cast<uint8_t>(password[i + 1]) << 8));
    sum = static_cast<uint16_t>(sum + w);
  }
  return sum;
}

void Scramble(std::span<uint8_t> bytes, uint16_t word) {
  const uint8_t lo = static_cast<uint8_t>(word);
  const uint8_t hi = static_cast<uint8_t>(word >> 8);
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four words at a time: every record read is unscrambled.
    const uint64_t pattern = word * uint64_t{0x0001000100010001};
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t v;
      std::memcpy(&v, bytes.data() + i, 8);
      v ^= pattern;
      std::memcpy(bytes.data() + i, &v, 8);
    }
  }
  for (; i + 1 < bytes.size(); i += 2) {
    bytes[i] ^= lo;
    bytes[i + 1] ^= hi;
  }
}

uint16_t HeaderChecksum(std::span<const uint8_t> plain_header) {
  uint16_t sum = 0;
  for (size_t i = 0; i < plain_header.size(); ++i) {
    if (i == kChecksumAt || i == kChecksumAt + 1) continue;
    sum = static_cast<uint16_t>(sum + plain_header[i]);
  }
  return sum;
}

void SealHeader(std::span<uint8_t> header, uint16_t word) {
  le::PutWord(header, kChecksumAt, 0);
  le::PutWord(header, kChecksumAt, HeaderChecksum(header));
  Scramble(header.subspan(kSealedFrom, kSealedEnd - kSealedFrom), word);
}

bool UnsealHeader(std::span<uint8_t> header, uint16_t word) {
  Scramble(header.subspan(kSealedFrom, kSealedEnd - kSealedFrom), word);
  return le::Word(header, kChecksumAt) == HeaderChecksum(header);
}

}  // namespace storage
