#include "storage/journal/journal_format.h"

#include <algorithm>
#include <cctype>

#include "runtime/little_endian.h"
#include "storage/file/crc32c.h"
#include "storage/file/file_layer.h"
#include "storage/journal/bulk_journal.h"

namespace storage {
namespace {

namespace le = runtime::le;

constexpr uint8_t kHeaderSignature[4] = {'R', 'K', 'J', 'L'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderCrcAt = 16;
constexpr uint8_t kRecordSignature[4] = {'R', 'K', 'J', 'R'};

bool SignatureAt(std::span<const uint8_t> j, size_t at, const uint8_t (&signature)[4]) {
  return at + 4 <= j.size() && std::equal(signature, signature + 4, j.begin() + static_cast<ptrdiff_t>(at));
}

// A file's extension: letters and digits, zeros after them.
bool ValidTag(std::span<const uint8_t> tag) {
  size_t n = 0;
  while (n < kTagSize && tag[n] != 0) ++n;
  if (n == 0) return false;
  for (size_t i = 0; i < kTagSize; ++i) {
    if (i < n ? !std::isalnum(tag[i]) : tag[i] != 0) return false;
  }
  return true;
}

std::string TagText(std::span<const uint8_t> tag) {
  std::string s;
  for (size_t i = 0; i < kTagSize && tag[i] != 0; ++i) s += static_cast<char>(tag[i]);
  return s;
}

// True when a record of `generation` was begun at `at`: its signature and
// generation are there, whatever follows.
bool RecordBegunAt(std::span<const uint8_t> j, size_t at, uint64_t generation) {
  return at + 16 <= j.size() && SignatureAt(j, at, kRecordSignature) && le::Quad(j, at + 8) == generation;
}

enum class Parse {
  kIncomplete,  // not there whole: not begun, cut, or its checksum fails
  kComplete,
  kMalformed,  // sealed by its checksum, but its writes break the format
};

// The record at `at` of `generation`, any sequence number. For a malformed
// one, *why says what is wrong with it.
Parse ParseRecord(std::span<const uint8_t> j, size_t at, uint64_t generation, JournalRecord* out, std::string* why) {
  if (at + kRecordHeadSize + kRecordCrcSize > j.size() || !RecordBegunAt(j, at, generation)) {
    return Parse::kIncomplete;
  }
  const uint32_t length = le::Long(j, at + 4);
  if (length < kRecordHeadSize + kRecordCrcSize || length > j.size() - at) return Parse::kIncomplete;
  std::span<const uint8_t> rec = j.subspan(at, length);
  const size_t end = length - kRecordCrcSize;
  if (Crc32c(rec.first(end)) != le::Long(rec, end)) return Parse::kIncomplete;
  JournalRecord r;
  r.sequence = le::Quad(rec, 16);
  r.length = length;
  const uint32_t count = le::Long(rec, 24);
  size_t pos = kRecordHeadSize;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string nth = "its write " + std::to_string(i + 1);
    if (pos + kWriteHeadSize > end) {
      *why = "it counts " + std::to_string(count) + " writes but holds " + std::to_string(i);
      return Parse::kMalformed;
    }
    std::span<const uint8_t> w = rec.subspan(pos, kWriteHeadSize);
    if (!ValidTag(w.first(kTagSize))) {
      *why = nth + " names no file";
      return Parse::kMalformed;
    }
    const std::string tag = TagText(w.first(kTagSize));
    const uint64_t offset = le::Quad(w, 4);
    const uint32_t size = le::Long(w, 12);
    pos += kWriteHeadSize;
    if (size > end - pos) {
      *why = nth + " (" + tag + ") runs past the record's end";
      return Parse::kMalformed;
    }
    if (IsBulkMark(offset) ? !BulkBytesFit(offset, size) : offset + size > kLargestSetFile) {
      *why = nth + " (" + tag + " at offset " + std::to_string(offset) + ", " + std::to_string(size) +
             " bytes) lies past the end of any file";
      return Parse::kMalformed;
    }
    r.entries.push_back({tag, offset, rec.subspan(pos, size)});
    pos += size;
  }
  if (pos != end) {
    *why = "its writes do not fill it";
    return Parse::kMalformed;
  }
  *out = std::move(r);
  return Parse::kComplete;
}

bool Complete(std::span<const uint8_t> j, size_t at, uint64_t generation, JournalRecord* out) {
  std::string why;
  return ParseRecord(j, at, generation, out, &why) == Parse::kComplete;
}

void Damage(JournalReading* r, size_t at, std::string what) {
  r->damaged = true;
  r->damage = std::move(what);
  r->damage_offset = at;
}

// Looks past the end of the good records for a complete record of the
// generation, which makes the first record after them damage.
void ProbeAfterTheRecords(std::span<const uint8_t> j, JournalReading* r) {
  const std::string damaged = "journal record " + std::to_string(r->records.size() + 1) + " fails its check";
  uint64_t budget = 16 * uint64_t{j.size()} + (uint64_t{1} << 20);
  for (size_t probe = r->end; probe + kRecordHeadSize + kRecordCrcSize <= j.size(); ++probe) {
    if (j[probe] != kRecordSignature[0]) continue;
    if (RecordBegunAt(j, probe, r->generation)) {
      const uint64_t cost = le::Long(j, probe + 4);
      if (cost > budget) {
        return Damage(r, r->end, damaged + " and what follows it cannot be told apart from records");
      }
      budget -= cost;
    }
    JournalRecord later;
    if (Complete(j, probe, r->generation, &later)) {
      for (size_t q = probe; Complete(j, q, r->generation, &later); q += later.length) ++r->lost_after_damage;
      return Damage(r, r->end, damaged + " but a later one is good");
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodeJournalHeader(uint64_t generation) {
  std::vector<uint8_t> header(kJournalHeaderSize, 0);
  std::copy(std::begin(kHeaderSignature), std::end(kHeaderSignature), header.begin());
  le::PutWord(header, 4, kVersion);
  le::PutQuad(header, 8, generation);
  le::PutLong(header, kHeaderCrcAt, Crc32c(std::span(header).first(kHeaderCrcAt)));
  return header;
}

std::vector<uint8_t> EncodeJournalRecord(uint64_t generation, uint64_t sequence,
                                         const std::vector<JournalEntry>& entries) {
  size_t length = kRecordHeadSize + kRecordCrcSize;
  for (const JournalEntry& w : entries) length += kWriteHeadSize + w.bytes.size();
  std::vector<uint8_t> r(length, 0);
  std::copy(std::begin(kRecordSignature), std::end(kRecordSignature), r.begin());
  le::PutLong(r, 4, static_cast<uint32_t>(length));
  le::PutQuad(r, 8, generation);
  le::PutQuad(r, 16, sequence);
  le::PutLong(r, 24, static_cast<uint32_t>(entries.size()));
  size_t pos = kRecordHeadSize;
  for (const JournalEntry& w : entries) {
    std::copy(w.tag.begin(), w.tag.end(), r.begin() + static_cast<ptrdiff_t>(pos));
    le::PutQuad(r, pos + 4, w.offset);
    le::PutLong(r, pos + 12, static_cast<uint32_t>(w.bytes.size()));
    pos += kWriteHeadSize;
    std::copy(w.bytes.begin(), w.bytes.end(), r.begin() + static_cast<ptrdiff_t>(pos));
    pos += w.bytes.size();
  }
  le::PutLong(r, pos, Crc32c(std::span(r).first(pos)));
  return r;
}

namespace {

// Reads the header into *r; false when no record can follow it (a blank
// journal, or damage).
bool ReadHeader(std::span<const uint8_t> j, uint64_t size, JournalReading* r) {
  const auto zero = [](uint8_t b) { return b == 0; };
  if (size < kJournalHeaderSize || std::all_of(j.begin(), j.begin() + kJournalHeaderSize, zero)) {
    if (!std::all_of(j.begin(), j.end(), zero)) {
      Damage(r, 0, "journal header is blank but the journal is not");
    } else {
      r->blank = true;
    }
    return false;
  }
  if (!SignatureAt(j, 0, kHeaderSignature) || le::Long(j, 4) != kVersion ||
      Crc32c(j.first(kHeaderCrcAt)) != le::Long(j, kHeaderCrcAt)) {
    Damage(r, 0, "journal header is damaged (signature, version or checksum)");
    return false;
  }
  r->generation = le::Quad(j, 8);
  return true;
}

// The complete records of the generation from the header on, in sequence;
// *j grows through `load` as far as they need, and one record head past
// them. Returns false at a record sealed by its checksum that breaks the
// format (damage).
bool ReadRecords(const JournalLoader& load, uint64_t size, JournalReading* r, std::span<const uint8_t>* j) {
  for (;;) {
    *j = load(r->end + kRecordHeadSize + kRecordCrcSize);
    if (RecordBegunAt(*j, r->end, r->generation)) {
      const uint64_t length = le::Long(*j, r->end + 4);
      if (length <= size - r->end) *j = load(r->end + length);
    }
    JournalRecord record;
    std::string why;
    const Parse parse = ParseRecord(*j, r->end, r->generation, &record, &why);
    if (parse == Parse::kMalformed) {
      Damage(r, r->end, "journal record " + std::to_string(r->records.size() + 1) + " passes its check but " + why);
      return false;
    }
    if (parse != Parse::kComplete || record.sequence != r->records.size() + 1) return true;
    r->end += record.length;
    r->records.push_back(std::move(record));
  }
}

// Where the bytes that QuietEnd() looks at end: the end of the page that
// holds `at` (the 16 bytes of a record head when `at` starts a page).
uint64_t QuietEndLimit(uint64_t at) { return at % kDirectPage == 0 ? at + 16 : (at / kDirectPage + 1) * kDirectPage; }

// True when what follows the records at `at` is what the journal's writes
// leave after the last record: the head of a record of an earlier
// generation (the journal reused after a checkpoint), or zeros up to
// QuietEndLimit() or the end of the file (the rest of the page that the
// last direct write filled, or a new journal).
bool QuietEnd(std::span<const uint8_t> j, size_t at, uint64_t generation) {
  if (at + 16 <= j.size() && SignatureAt(j, at, kRecordSignature) && le::Quad(j, at + 8) < generation) return true;
  const size_t until = static_cast<size_t>(std::min<uint64_t>(j.size(), QuietEndLimit(at)));
  return std::all_of(j.begin() + static_cast<ptrdiff_t>(at), j.begin() + static_cast<ptrdiff_t>(until),
                     [](uint8_t b) { return b == 0; });
}

}  // namespace

JournalReading ReadJournal(std::span<const uint8_t> j) {
  JournalReading r;
  if (!ReadHeader(j, j.size(), &r)) return r;
  const JournalLoader whole = [j](uint64_t) { return j; };
  std::span<const uint8_t> seen = j;
  if (!ReadRecords(whole, j.size(), &r, &seen)) return r;
  ProbeAfterTheRecords(j, &r);
  if (!r.damaged) r.torn = RecordBegunAt(j, r.end, r.generation);
  return r;
}

JournalReading ReadJournalLive(uint64_t size, const JournalLoader& load) {
  std::span<const uint8_t> j = load(kJournalFirstRead);
  if (size < kJournalHeaderSize || j.size() < kJournalHeaderSize) return ReadJournal(load(size));
  JournalReading r;
  // A blank header (the whole journal must be zeros then) or a damaged one.
  if (!ReadHeader(j, size, &r)) return ReadJournal(load(size));
  if (!ReadRecords(load, size, &r, &j)) return r;
  j = load(QuietEndLimit(r.end));
  if (QuietEnd(j, r.end, r.generation)) return r;
  // A record begun and cut, or bytes no statement leaves there: whether a
  // good record of the generation follows decides between a statement
  // that never returned and damage, so the rest is read.
  return ReadJournal(load(size));
}

std::string JournalTooLargeText() { return "journal is larger than 4 GB"; }

std::string JournalFileMissingText(const std::string& path, int dos_error) {
  return "journal holds changes to " + path +
         (dos_error == kDosFileNotFound ? ", which is not there"
                                        : ", which cannot be opened (DOS error " + std::to_string(dos_error) + ")");
}

}  // namespace storage
