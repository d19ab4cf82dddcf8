/*
 * Converts between int64_t and sign-plus-BCD bytes, and tests whether bytes have the form the
 * encoder writes. All three functions find digit i in nibble i + 1, so they rely on an odd digit
 * count for the last digit to end the last byte. Decoding and encoding leave the span's length to
 * the caller.
 */
#include "runtime/packed_decimal.h"

#include <algorithm>

namespace runtime {

int64_t DecodePackedDecimal(std::span<const uint8_t> bytes, int digits) {
  // With digits = 3, the bytes 0x81 0x23 give 1, 2, 3 and the sign bit negates them: -123.
  int64_t value = 0;
  for (int i = 0; i < digits; ++i) {
    // Digit i sits in nibble i + 1 (nibble 0 is the sign).
    int nibble_index = i + 1;
    uint8_t byte = bytes[nibble_index / 2];
    int nibble = (nibble_index % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    value = value * 10 + std::min(nibble, 9);
  }
  return (bytes[0] & 0x80) != 0 ? -value : value;
}

bool IsPackedDecimal(std::span<const uint8_t> bytes, int digits) {
  if (bytes.size() < static_cast<size_t>((digits + 1) / 2)) return false;
  const int sign = bytes[0] >> 4;
  if (sign != 0 && sign != 8) return false;
  bool any = false;
  for (int i = 0; i < digits; ++i) {
    const int nibble_index = i + 1;
    const uint8_t byte = bytes[nibble_index / 2];
    const int nibble = (nibble_index % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    if (nibble > 9) return false;
    any = any || nibble != 0;
  }
  return sign == 0 || any;
}

void EncodePackedDecimal(int64_t value, std::span<uint8_t> bytes, int digits) {
  // Cleared first because the digits are OR-ed in.
  std::fill(bytes.begin(), bytes.begin() + (digits + 1) / 2, uint8_t{0});
  bool negative = value < 0;
  // Negating as unsigned also works for the smallest int64_t, where -value would overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  bool any = false;
  for (int i = digits - 1; i >= 0; --i) {
    int digit = static_cast<int>(magnitude % 10);
    magnitude /= 10;
    if (digit != 0) any = true;
    int nibble_index = i + 1;
    uint8_t& byte = bytes[nibble_index / 2];
    if (nibble_index % 2 == 0) {
      byte = static_cast<uint8_t>(byte | (digit << 4));
    } else {
      byte = static_cast<uint8_t>(byte | digit);
    }
  }
  // -1000 in three digits keeps 000, so no sign is set and the field is plain zero.
  if (negative && any) bytes[0] = static_cast<uint8_t>(bytes[0] | 0x80);
}

}  // namespace runtime
