#include "storage/file/crc32c.h"

#include <array>
#include <cstring>

namespace storage {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes,
// so that eight bytes are folded in at a time.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
    t[0][b] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

uint32_t Software(uint32_t crc, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                  static_cast<uint32_t>(p[3]) << 24;
    lo ^= crc;
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
          kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t Hardware(uint32_t crc, const uint8_t* p, size_t n) {
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = __builtin_ia32_crc32di(c, v);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n-- > 0) c32 = __builtin_ia32_crc32qi(c32, *p++);
  return c32;
}

bool HasHardware() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t Crc32c(std::span<const uint8_t> bytes) { return Crc32cExtend(0, bytes); }

uint32_t Crc32cExtend(uint32_t before, std::span<const uint8_t> bytes) {
  const uint32_t crc = before ^ 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (HasHardware()) return Hardware(crc, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
#endif
  return Software(crc, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
}

uint32_t Crc32cPortable(std::span<const uint8_t> bytes) {
  return Software(0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
}

namespace {

// A 32 x 32 matrix over GF(2) (a column a word) times a vector.
uint32_t Gf2Times(const uint32_t* matrix, uint32_t vector) {
  uint32_t sum = 0;
  for (; vector != 0; vector >>= 1, ++matrix) {
    if (vector & 1) sum ^= *matrix;
  }
  return sum;
}

void Gf2Square(uint32_t* square, const uint32_t* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = Gf2Times(matrix, matrix[n]);
}

}  // namespace

uint32_t Crc32cCombine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  if (length_b == 0) return crc_a;
  // crc_a is run through length_b zero bytes (the operator of one zero bit,
  // squared to that of one byte, then of 2, 4, ... bytes), then b's CRC is
  // laid over it: the start and final values cancel out.
  uint32_t even[32], odd[32];
  odd[0] = 0x82F63B78u;
  for (int n = 1; n < 32; ++n) odd[n] = uint32_t{1} << (n - 1);
  Gf2Square(even, odd);  // two zero bits
  Gf2Square(odd, even);  // four
  for (;;) {
    Gf2Square(even, odd);  // the first pass: one zero byte
    if (length_b & 1) crc_a = Gf2Times(even, crc_a);
    length_b >>= 1;
    if (length_b == 0) break;
    Gf2Square(odd, even);
    if (length_b & 1) crc_a = Gf2Times(odd, crc_a);
    length_b >>= 1;
    if (length_b == 0) break;
  }
  return crc_a ^ crc_b;
}

}  // namespace storage
