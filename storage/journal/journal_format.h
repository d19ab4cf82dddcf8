#pragma once
// The journal's bytes (docs/journal_format.md has the tables): how a header
// and a record are laid out, written and read back. The journal writes
// with it, and OPEN's recovery, the check and the repair read with it, so
// that what one of them takes for a complete record, or for damage, every
// one of them does, in the same words.
//
//   header   "RKJL", version word 1, a zero word, the generation (8 bytes),
//            a CRC-32C of bytes 0 to 15; 512 bytes in all, zeros after.
//   record   "RKJR", its length (long, checksum included), the generation,
//            the sequence number (8 bytes each), the number of writes
//            (long), the writes, a CRC-32C of everything before it.
//   write    the file's extension (4 bytes, zero padded), the offset in that
//            file (8 bytes, or a bulk load's mark: bulk_journal.h), the
//            number of bytes (long), the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace storage {

inline constexpr size_t kJournalHeaderSize = 512;
// A journal larger than this is damage: no record is ever that long.
inline constexpr uint64_t kLargestJournal = uint64_t{1} << 32;
// A write ends within this many bytes of its file: the largest file of a
// set (a memo file of 2^32 blocks of 256 bytes) holds no more.
inline constexpr uint64_t kLargestSetFile = uint64_t{1} << 40;

// The bytes a record takes before its writes and after them, and the head
// of each write.
inline constexpr size_t kRecordHeadSize = 28;
inline constexpr size_t kRecordCrcSize = 4;
inline constexpr size_t kWriteHeadSize = 16;
inline constexpr size_t kTagSize = 4;

// One write of a record: the file's extension (DAT, MEM, K01 ...), the
// offset in that file (or a bulk load's mark) and the bytes.
struct JournalEntry {
  std::string tag;
  uint64_t offset = 0;
  std::span<const uint8_t> bytes;
};

// The header of `generation`, its checksum set.
std::vector<uint8_t> EncodeJournalHeader(uint64_t generation);
// The record of `entries` as number `sequence` of `generation`.
std::vector<uint8_t> EncodeJournalRecord(uint64_t generation, uint64_t sequence,
                                         const std::vector<JournalEntry>& entries);

// A complete record read back; its entries' bytes lie in the journal read.
struct JournalRecord {
  uint64_t sequence = 0;
  size_t length = 0;
  std::vector<JournalEntry> entries;
};

// What the bytes of a journal hold, as every reader of it takes them.
struct JournalReading {
  // Zeros only, or shorter than a header: made but never started (a cut
  // while it was created). It holds nothing.
  bool blank = false;
  uint64_t generation = 0;
  // The complete records of the generation in sequence from the header on,
  // and where they end.
  std::vector<JournalRecord> records;
  size_t end = kJournalHeaderSize;
  // A record of the generation was begun at `end` (a statement cut before
  // its flush, which never returned).
  bool torn = false;
  // Damage, which refuses the start: what it is in plain words and the
  // offset in the journal where it was seen (0 for the header). With
  // damage after good records, how many complete records follow it (lost).
  bool damaged = false;
  std::string damage;
  size_t damage_offset = 0;
  uint64_t lost_after_damage = 0;
};

// Reads a whole journal: its header, its complete records, and whether
// anything in it is damage.
//   - A blank header over bytes that are not all zero, or a header whose
//     signature, version or checksum is wrong, is damage.
//   - A record is complete when its signature, generation and sequence
//     number are the expected ones, its length lies within the journal, its
//     checksum holds and its writes fill it exactly, each naming a file by
//     letters and digits and ending within kLargestSetFile (a bulk mark
//     with bytes that fit it instead). A record whose checksum holds but
//     whose writes break those rules is damage: it was written whole, and
//     not by a statement.
//   - The first record that is not complete ends the records. A complete
//     record of the generation after it is damage (every record is flushed
//     before the next is written): the one before was damaged after its
//     flush. Each place that looks like a record costs a checksum over its
//     length, so the probing is bounded: a journal whose record heads claim
//     more than that bound in all counts as damaged.
JournalReading ReadJournal(std::span<const uint8_t> journal);

// The first `upto` bytes of a journal (all of them when it is shorter),
// read as far as that: each call may read more, and the bytes of earlier
// calls stay where they are.
using JournalLoader = std::function<std::span<const uint8_t>(uint64_t upto)>;
// What OPEN reads first: a header and a record head fit, with room.
inline constexpr uint64_t kJournalFirstRead = 4096;

// ReadJournal's reading of a journal of `size` bytes, reading only its live
// part: the header and the records up to the first that is not complete,
// and what follows them to the end of that page. Where that is what the
// journal's writes leave after the last record (zeros to the end of the
// page or of the file, or the head of a record of an earlier generation)
// nothing more is read: a journal after a normal end costs one small read.
// Anything else (a record begun and cut, other bytes), a blank header and
// damage are judged as ReadJournal judges them, on the whole journal.
JournalReading ReadJournalLive(uint64_t size, const JournalLoader& load);

// The damage of a journal larger than kLargestJournal.
std::string JournalTooLargeText();
// The damage of a journal that holds changes to `path`, which cannot be
// opened (`dos_error`: 2 when it is not there).
std::string JournalFileMissingText(const std::string& path, int dos_error);

}  // namespace storage
