#pragma once
// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, start value and
// final XOR 0xFFFFFFFF. "123456789" gives 0xE3069283. The journal seals its
// header and records with it.

#include <cstdint>
#include <span>

namespace storage {

uint32_t Crc32c(std::span<const uint8_t> bytes);
// The CRC-32C of some bytes followed by `bytes`, given `crc`, that of the
// bytes before (0 for none): Crc32cExtend(Crc32c(a), b) == Crc32c(a + b).
uint32_t Crc32cExtend(uint32_t crc, std::span<const uint8_t> bytes);
// The CRC-32C of a followed by b, given crc_a = Crc32c(a), crc_b = Crc32c(b)
// and b's length: for bytes written out of order (the levels of a key file
// built side by side), without reading them again.
uint32_t Crc32cCombine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
// The same without the processor's CRC instruction, for tests.
uint32_t Crc32cPortable(std::span<const uint8_t> bytes);

}  // namespace storage
