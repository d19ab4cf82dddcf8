#pragma once
// The journal entries of a bulk load (bulk_load.h), and what the next OPEN,
// the check and the repair make of them. They are writes of an ordinary
// journal record whose offset field holds one of two marks instead of an
// offset (docs/journal_format.md, "Bulk load"):
//
//   - a cut-back entry (kCutBackMark, 8 bytes: a length) says that, unless
//     the load completes, the file goes back to that length and the file
//     built beside it (its name with ".NEW" added) is removed;
//   - a replace entry (kReplaceMark, 12 bytes: the built file's length and
//     the CRC-32C of its bytes) says that the file built beside it takes
//     its place: the load is complete. The length and CRC tell the built
//     file again once it is renamed: a built file that is gone is taken
//     for renamed only when the file in its place is that file.
//
// A load writes its cut-back entries in one record before it writes
// anything past the files' ends, and its replace entries in the record
// that completes it; no checkpoint comes in between. So the cut-back
// entries of a generation stand only when no replace entry follows them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

inline constexpr uint64_t kCutBackMark = ~uint64_t{0};
inline constexpr uint64_t kReplaceMark = ~uint64_t{0} - 1;

inline bool IsBulkMark(uint64_t offset) { return offset == kCutBackMark || offset == kReplaceMark; }

// One bulk entry of the journal: the file it names and its mark; the
// length for a cut-back.
struct BulkStep {
  std::string path;
  uint64_t mark = 0;
  uint64_t length = 0;  // a cut-back: the length; a replace: the built file's
  uint32_t crc = 0;     // a replace: the CRC-32C of the built file
};

// True when `size` bytes fit the mark: 8 for a cut-back, 12 for a
// replace. A record with an entry that does not fit is not complete.
bool BulkBytesFit(uint64_t mark, size_t size);

// Decodes a bulk entry's bytes into `step` (path and mark set by the
// caller). False when they do not fit the mark.
bool DecodeBulkBytes(std::span<const uint8_t> bytes, BulkStep* step);
// The bytes of a cut-back entry.
std::vector<uint8_t> CutBackBytes(uint64_t length);
// The bytes of a replace entry for a built file of `length` bytes whose
// CRC-32C is `crc`.
std::vector<uint8_t> ReplaceBytes(uint64_t length, uint32_t crc);

// True when `path` holds the built file a replace step names: its length
// and CRC-32C are the step's. A read that fails counts as not.
bool IsBuiltFile(FileSystem& fs, const std::string& path, const BulkStep& replace);

// The steps that take effect, in order: every replace step, or the
// cut-back steps when no replace step follows them.
std::vector<BulkStep> StandingBulkSteps(const std::vector<BulkStep>& steps);

// Carries out the standing steps of a journal being replayed: the files
// cut back (`data` is the data file, open; the others are opened by path)
// and the files built beside them removed, or the built files renamed into
// place; then the directory is flushed. A failure is handed back with the
// path it concerned, and the journal is left to try again. A replace step
// whose built file is missing is taken for renamed already only when the
// file in its place is the built one (IsBuiltFile); otherwise it is
// refused with the reason in *why (status ok), and nothing more is done.
IoStatus FinishBulkSteps(FileSystem& fs, File& data, const std::vector<BulkStep>& standing, std::string* failed_path,
                         std::string* why);

}  // namespace storage
