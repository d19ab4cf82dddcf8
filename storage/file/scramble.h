#pragma once
// The scramble of files with an owner password. Obfuscation, not encryption:
// every whole 16-bit word of a buffer is XORed with the file's scramble
// word; an odd last byte stays plain. Scrambling twice gives the plain bytes.

#include <cstdint>
#include <span>
#include <string_view>

namespace storage {

// The starting value of every scramble word. Changing it makes every file
// written before unreadable.
inline constexpr uint16_t kScrambleStart = 0x5A3C;

// kScrambleStart plus the password's characters taken as little-endian
// words (pairs of characters; an odd last character is ignored), modulo
// 65536. Blanks at the end of the password are not part of it.
uint16_t ScrambleWord(std::string_view password);

// XORs each whole word of `bytes` with `word`.
void Scramble(std::span<uint8_t> bytes, uint16_t word);

// Data file header (85 bytes) with an owner password: the 16-bit sum of the
// plain header bytes with the checksum field (offset 83) zero.
uint16_t HeaderChecksum(std::span<const uint8_t> plain_header);

// Puts the checksum into a plain 85-byte header and scrambles the words at
// offsets 4 to 83; bytes 0 to 3 and 84 stay plain.
void SealHeader(std::span<uint8_t> header, uint16_t word);

// Unscrambles offsets 4 to 83 in place and checks the checksum. Returns
// false when it does not match (the header is left unscrambled either way).
bool UnsealHeader(std::span<uint8_t> header, uint16_t word);

}  // namespace storage
