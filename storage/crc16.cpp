/*
 * Computes the reflected CRC-16 with polynomial 0xA001 bit by bit from zero; empty input gives 0.
 */
#include "storage/crc16.h"

namespace storage {

uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

}  // namespace storage
