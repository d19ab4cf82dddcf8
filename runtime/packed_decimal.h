#pragma once
// Packed decimal, the DECIMAL type of both engines: DECIMAL(d,0), d odd, in (d+1)/2 bytes: the high nibble of
// the first byte is the sign (bit 7 set = negative), then d BCD digits, most
// significant first, starting in the low nibble of the first byte. Zero is
// all zero bytes (no negative zero).

#include <cstdint>
#include <span>

namespace runtime {

// Reads the value; a nibble above 9 reads as 9 so that a damaged byte never
// gives a value outside the field's range.
int64_t DecodePackedDecimal(std::span<const uint8_t> bytes, int digits);

// True when the bytes are a packed decimal as this program writes one: a
// sign nibble of 0 or 8, digits 0 to 9, and no negative zero.
bool IsPackedDecimal(std::span<const uint8_t> bytes, int digits);
// Writes `value`, keeping the low `digits` digits when it does not fit.
void EncodePackedDecimal(int64_t value, std::span<uint8_t> bytes, int digits);

}  // namespace runtime
