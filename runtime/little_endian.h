#pragma once
// Little-endian readers and writers over byte spans. Callers check that the
// span is long enough; these never look past offset + size.

#include <cstddef>
#include <cstdint>
#include <span>

namespace runtime::le {

inline uint16_t Word(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t Long(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint64_t Quad(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint64_t>(Long(b, at)) | (static_cast<uint64_t>(Long(b, at + 4)) << 32);
}
inline void PutWord(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLong(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutQuad(std::span<uint8_t> b, size_t at, uint64_t v) {
  PutLong(b, at, static_cast<uint32_t>(v));
  PutLong(b, at + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace runtime::le
