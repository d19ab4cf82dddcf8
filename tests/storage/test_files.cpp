/*
 * Builds the fixtures the storage tests share and computes, apart from the storage code, what that
 * code should have stored. One group fills and reads the record buffer of a FileState and runs
 * statements on it, keeping a LiveCodes map in step so that a test can compare file and map. The
 * other group works on raw file bytes: it reads little-endian numbers, undoes the XOR scrambling
 * and rewrites a header with a matching checksum.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <iterator>

#include "runtime/error_codes.h"
#include "runtime/packed_decimal.h"
#include "storage/statements/file_statements.h"
#include "temp_dir.h"

namespace storage::testing {

Stamp FixedStamp() { return Stamp{kFixedTime, DayNumber(1992, 3, 15)}; }

const FileDeclaration& NotesFile() {
  // clang-format off
  static const FileDeclaration d = LaidOut({
      .name = "NOTES", .prefix = "NOT", .record_name = "RECORD", .memo_name = "TEXT", .memo_length = 600,
      .attributes = kFileCreate | kFileReuse | kFileMemo | kFileScrambled | kFileOwner,
      .owner_setting = "", .default_owner = "Secret",
      .fields = {StringField("NAME", 6), DecimalField("NUM", 5)},
      .keys = {KeyOn("BYNAME", kKeyDuplicates | kKeyNoCase, {1})},
  });
  // clang-format on
  return d;
}

void SetNote(FileState& f, const std::string& name, int number) {
  // Longer names are cut at six bytes and shorter ones padded with spaces, so nothing of an
  // earlier note stays in the field. The memo is left as it was.
  for (size_t i = 0; i < 6; ++i) f.record[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
  runtime::EncodePackedDecimal(number, std::span(f.record).subspan(6, 3), 5);
}

std::string NoteName(const FileState& f) {
  std::string s(f.record.begin(), f.record.begin() + 6);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void SetTypeCode(FileState& f, const std::string& code) {
  f.record[1] = static_cast<uint8_t>(code.size() > 0 ? code[0] : ' ');
  f.record[2] = static_cast<uint8_t>(code.size() > 1 ? code[1] : ' ');
}

std::string TypeCode(const FileState& f) { return std::string(f.record.begin() + 1, f.record.begin() + 3); }

// The map changes only when ADD succeeds. The code is stored as passed while the record holds
// exactly two bytes, so pass two characters: "A" would read back as "A " and not match.
int AddRemembered(FileState& f, const std::string& code, LiveCodes* live) {
  SetTypeCode(f, code);
  Add(f);
  const int error = runtime::ErrorCode();
  if (error == 0) (*live)[static_cast<uint32_t>(Pointer(f))] = code;
  return error;
}

LiveCodes::iterator GetOneOf(FileState& f, std::mt19937& rng, LiveCodes* live) {
  auto it = live->begin();
  // `live` must not be empty, as the remainder would divide by zero.
  std::advance(it, rng() % live->size());
  Get(f, static_cast<int32_t>(it->first));
  EXPECT_EQ(runtime::ErrorCode(), 0) << "GET " << it->first;
  EXPECT_EQ(TypeCode(f), it->second) << "record " << it->first;
  return it;
}

// `it` must be the record just read, as from GetOneOf; it is invalid after a successful delete.
int DeleteRemembered(FileState& f, LiveCodes::iterator it, LiveCodes* live) {
  Delete(f);
  const int error = runtime::ErrorCode();
  if (error == 0) live->erase(it);
  return error;
}

std::vector<std::pair<uint32_t, std::string>> WalkCodes(FileState& f, bool forward, size_t limit) {
  std::vector<std::pair<uint32_t, std::string>> read;
  // Allows one record more than `limit`: with 3, a walk that never ends stops after 4, and the
  // extra row fails the caller's comparison.
  while ((forward ? Eof(f) : Bof(f)) == 0 && read.size() <= limit) {
    if (forward) {
      Next(f);
    } else {
      Previous(f);
    }
    EXPECT_EQ(runtime::ErrorCode(), 0) << (forward ? "NEXT" : "PREVIOUS") << " after " << read.size();
    if (runtime::ErrorCode() != 0) break;
    read.emplace_back(static_cast<uint32_t>(Pointer(f)), TypeCode(f));
  }
  return read;
}

uint16_t ExpectedWord(const std::string& password, uint16_t start) {
  std::string p = password;
  while (!p.empty() && p.back() == ' ') p.pop_back();
  uint32_t sum = start;
  // Pairs are added low byte first: "ABC" adds 0x4241, and the unpaired C adds nothing.
  for (size_t i = 0; i + 1 < p.size(); i += 2) sum += uint8_t(p[i]) | (uint8_t(p[i + 1]) << 8);
  return static_cast<uint16_t>(sum);
}

uint16_t WordAt(const std::string& s, size_t at) {
  return static_cast<uint16_t>(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8));
}

uint32_t LongAt(const std::string& s, size_t at) {
  return uint32_t(WordAt(s, at)) | (uint32_t(WordAt(s, at + 2)) << 16);
}

// XOR is its own inverse, so the same call with the same word also scrambles.
std::string Unscramble(std::string s, size_t from, size_t size, uint16_t word) {
  for (size_t i = from; i + 1 < from + size; i += 2) {
    s[i] = static_cast<char>(uint8_t(s[i]) ^ (word & 0xFF));
    s[i + 1] = static_cast<char>(uint8_t(s[i + 1]) ^ (word >> 8));
  }
  return s;
}

std::string PlainHeader(const std::string& file, uint16_t word) { return Unscramble(file.substr(0, 85), 4, 80, word); }

void PatchHeader(const std::string& path, uint16_t word, size_t offset, const std::string& bytes) {
  std::string h = PlainHeader(ReadAll(path), word);
  h.replace(offset, bytes.size(), bytes);
  // The checksum bytes count as zero in their own sum, which is taken over the plain bytes.
  h[83] = h[84] = 0;
  uint16_t sum = 0;
  for (char c : h) sum = static_cast<uint16_t>(sum + uint8_t(c));
  h[83] = static_cast<char>(sum & 0xFF);
  h[84] = static_cast<char>(sum >> 8);
  // Scrambling covers bytes 4 to 83, so the checksum's low byte is scrambled and its high byte, at
  // 84, stays plain.
  PatchBytes(path, 0, Unscramble(h, 4, 80, word));
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace storage::testing
