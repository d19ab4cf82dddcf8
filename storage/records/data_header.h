#pragma once
// The header of a data file and the descriptor area after it, which records
// the declaration the file was created with. docs/data_file_format.md has the
// byte tables.
//
// Header (offset 0, 85 bytes, little-endian):
//   0 word signature 0x3343      2 word attributes     4 byte key count
//   5 long slots                 9 long deleted        13 word fields
//  15 word pictures             17 word arrays         19 word slot length
//  21 long offset of slot 1     25 long highest live   29 long lowest live
//  33 long deleted-chain head   37 12 record name      49 12 memo name
//  61 3 prefix                  64 3 blanks            67 word memo length
//  69 word 0                    71 long transaction    75 long time
//  79 long date                 83 word checksum
// With the owner attribute the words at 4 to 83 are scrambled on disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/schema/declarations.h"

namespace storage {

inline constexpr size_t kHeaderSize = 85;
inline constexpr uint16_t kDataSignature = 0x3343;
inline constexpr size_t kHeaderAttributesAt = 2;  // plain also with the owner attribute
inline constexpr size_t kFieldDescriptorSize = 27;
inline constexpr size_t kKeyDescriptorHeadSize = 19;
inline constexpr size_t kComponentDescriptorSize = 6;

// Header attribute bits this program never sets; a file carrying them
// belongs to another program.
inline constexpr uint16_t kFileInUse = 0x01;
inline constexpr uint16_t kFileForeign = 0x10;

struct DataHeader {
  uint16_t attributes = 0;
  uint8_t key_count = 0;
  uint32_t slots = 0;
  uint32_t deleted = 0;
  uint16_t field_count = 0;
  uint16_t picture_count = 0;
  uint16_t array_count = 0;
  uint16_t slot_length = 0;
  uint32_t slot1_offset = 0;
  uint32_t highest = 0;
  uint32_t lowest = 0;
  uint32_t deleted_head = 0;
  std::string record_name;  // at most 12 characters
  std::string memo_name;    // at most 12
  std::string prefix;       // at most 3
  uint16_t memo_length = 0;
  uint32_t transaction = 0;
  uint32_t time = 0;
  uint32_t date = 0;
};

// The plain 85 bytes of a header; the checksum field is left zero.
void EncodeHeader(const DataHeader& h, std::span<uint8_t> out);
DataHeader DecodeHeader(std::span<const uint8_t> plain);

// The descriptor area CREATE writes for `decl`: a field descriptor per
// field, then per key its head and a descriptor per component, each item
// scrambled with `word` when `scramble`. `key_ends` gets the offset at which
// each key's descriptors end.
std::vector<uint8_t> DescriptorArea(const FileDeclaration& decl, uint16_t word, bool scramble,
                                    std::vector<size_t>* key_ends);

// Size of the descriptor area that CREATE writes for `decl`, and the offset
// of slot 1 that follows from it.
uint32_t DescriptorAreaSize(const FileDeclaration& decl);
uint32_t Slot1Offset(const FileDeclaration& decl);

// True when `h` has the layout `decl` fixes: slot length, key count,
// offset of slot 1 and memo length.
bool HasLayoutOf(const DataHeader& h, const FileDeclaration& decl);

// For a sealed header (`sealed`, 85 bytes as on disk) that its own owner
// password does not unseal: whether some other scramble word unseals it to
// a header with the layout of `decl`, which makes it a header written under
// another owner password than the one in use, not a damaged one.
bool SealedUnderAnotherWord(std::span<const uint8_t> sealed, const FileDeclaration& decl);

// Time stamp of a change: hundredths of a second since midnight plus 1, and
// the day number (day 4 = 1 January 1801), local time.
struct Stamp {
  uint32_t time = 0;
  uint32_t date = 0;
};
uint32_t DayNumber(int year, int month, int day);
Stamp StampNow();
// Tests fix the clock; nullptr restores the real one. Returns the previous.
using StampSource = Stamp (*)();
StampSource SetStampSource(StampSource source);

}  // namespace storage
