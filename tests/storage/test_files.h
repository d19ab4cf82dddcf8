#pragma once
// Shared pieces of the data file tests: small declarations, a fixed clock,
// and readers of the bytes on disk written here independently of the code
// under test.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/records/data_file.h"

namespace storage::testing {

// A fixed stamp: 12:34:56.78 on 15 March 1992.
inline constexpr uint32_t kFixedTime = (((12 * 60 + 34) * 60 + 56) * 100 + 78) + 1;
Stamp FixedStamp();

// NOTES.DAT: NAME STRING(6), NUM DECIMAL(5,0), a memo of 600 characters,
// key 1 BYNAME (NAME, duplicates, case ignored). Attributes as the program's
// files, password "Secret".
const FileDeclaration& NotesFile();

// A record of NOTES.DAT with this name and number.
void SetNote(FileState& f, const std::string& name, int number);
std::string NoteName(const FileState& f);

// TYPES.DAT's CODE in the record buffer: two characters, blank-padded.
void SetTypeCode(FileState& f, const std::string& code);
std::string TypeCode(const FileState& f);

// What a random walk over TYPES.DAT expects: record number to code, for
// every live record.
using LiveCodes = std::map<uint32_t, std::string>;
// ADD of a row with `code`, remembered in `live`; the statement's error code.
int AddRemembered(FileState& f, const std::string& code, LiveCodes* live);
// GET of a live record chosen by `rng`, which must hold the code `live`
// remembers.
LiveCodes::iterator GetOneOf(FileState& f, std::mt19937& rng, LiveCodes* live);
// DELETE of the record `it` just read, forgotten in `live`; the error code.
int DeleteRemembered(FileState& f, LiveCodes::iterator it, LiveCodes* live);
// (record, code) of each record the current order reads from its start
// with NEXT (forward) or PREVIOUS, in the order read: at most `limit` + 1,
// so that a walk that does not end shows as one too long.
std::vector<std::pair<uint32_t, std::string>> WalkCodes(FileState& f, bool forward, size_t limit);

// The scramble word as the format defines it, computed here.
uint16_t ExpectedWord(const std::string& password, uint16_t start);

uint16_t WordAt(const std::string& s, size_t at);
uint32_t LongAt(const std::string& s, size_t at);
// XORs whole words of s[from, from + size) with `word`.
std::string Unscramble(std::string s, size_t from, size_t size, uint16_t word);
// A copy of the 85-byte header with offsets 4 to 83 unscrambled.
std::string PlainHeader(const std::string& file, uint16_t word);
// Rewrites header field bytes of a file with an owner password: unscramble,
// patch, new checksum, scramble again.
void PatchHeader(const std::string& path, uint16_t word, size_t offset, const std::string& bytes);

std::string Le32(uint32_t v);

}  // namespace storage::testing
