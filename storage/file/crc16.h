#pragma once
// CRC-16/ARC: reflected polynomial 0xA001, start value 0, no final XOR.
// The memo keeps the CRC of its text as last read or written, so that PUT
// rewrites the memo only when it changed.

#include <cstdint>
#include <span>

namespace storage {

uint16_t Crc16(std::span<const uint8_t> bytes);

}  // namespace storage
