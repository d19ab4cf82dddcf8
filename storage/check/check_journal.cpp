#include "storage/check/check_journal.h"

#include <algorithm>
#include <array>

#include "runtime/little_endian.h"
#include "storage/check/check_support.h"
#include "storage/file/crc32c.h"
#include "storage/journal/bulk_journal.h"
#include "storage/keys/key_build.h"
#include "storage/records/data_file.h"

namespace storage {

namespace le = runtime::le;

namespace {

constexpr size_t kJournalHead = 512;
constexpr size_t kHeaderCrcAt = 16;
constexpr uint32_t kVersion = 1;
constexpr uint8_t kHeaderSignature[4] = {'R', 'K', 'J', 'L'};
constexpr uint8_t kRecordSignature[4] = {'R', 'K', 'J', 'R'};
constexpr size_t kRecordHead = 28;  // signature, length, generation, sequence, write count
constexpr size_t kWriteHead = 16;   // extension, offset, length
constexpr uint64_t kLargest = uint64_t{1} << 32;

uint64_t Get64(std::span<const uint8_t> b, size_t at) {
  return le::Long(b, at) | (uint64_t{le::Long(b, at + 4)} << 32);
}

struct Parsed {
  uint64_t length = 0;
  uint64_t sequence = 0;
  std::vector<JournalWrite> writes;
};

// A complete record of `generation` at `at`: signature, a length within
// the journal, the checksum, and writes that fill it exactly.
bool ParseRecord(std::span<const uint8_t> j, size_t at, uint64_t generation, const std::string& data_path,
                 Parsed* out) {
  if (at + kRecordHead + 4 > j.size()) return false;
  if (!std::equal(kRecordSignature, kRecordSignature + 4, j.begin() + static_cast<ptrdiff_t>(at))) return false;
  const uint64_t length = le::Long(j, at + 4);
  if (length < kRecordHead + 4 || at + length > j.size()) return false;
  if (Get64(j, at + 8) != generation) return false;
  if (Crc32c(j.subspan(at, length - 4)) != le::Long(j, at + length - 4)) return false;
  const uint64_t count = le::Long(j, at + 24);
  size_t p = at + kRecordHead;
  const size_t end = at + length - 4;
  std::vector<JournalWrite> writes;
  for (uint64_t i = 0; i < count; ++i) {
    if (p + kWriteHead > end) return false;
    std::string ext;
    for (size_t c = 0; c < 4 && j[p + c] != 0; ++c) ext += static_cast<char>(j[p + c]);
    const uint64_t offset = Get64(j, p + 4);
    const uint64_t n = le::Long(j, p + 12);
    if (n > end - p - kWriteHead) return false;
    JournalWrite w;
    w.path = WithExtension(data_path, ext);
    w.offset = offset;
    w.bytes.assign(j.begin() + static_cast<ptrdiff_t>(p + kWriteHead),
                   j.begin() + static_cast<ptrdiff_t>(p + kWriteHead + n));
    if (IsBulkMark(offset)) {
      BulkStep step{w.path, offset};
      if (!DecodeBulkBytes(w.bytes, &step)) return false;
      w.mark = offset;
      w.offset = step.length;
      w.crc = step.crc;
      w.bytes.clear();
    }
    writes.push_back(std::move(w));
    p += kWriteHead + n;
  }
  if (p != end) return false;
  out->length = length;
  out->sequence = Get64(j, at + 16);
  out->writes = std::move(writes);
  return true;
}

class OverlaidFile final : public ForwardingFile {
 public:
  OverlaidFile(std::unique_ptr<File> base, std::vector<const JournalWrite*> writes) : ForwardingFile(std::move(base)) {
    // A bulk load cuts a file back before it writes to it again.
    for (const JournalWrite* w : writes) {
      if (w->mark == kCutBackMark) {
        limit_ = std::min(limit_, w->offset);
      } else if (w->mark == 0) {
        writes_.push_back(w);
      }
    }
  }

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    IoStatus st = base().ReadAt(offset, out, got);
    if (!st.ok()) return st;
    *got = offset >= limit_ ? 0 : static_cast<size_t>(std::min<uint64_t>(*got, limit_ - offset));
    uint64_t size = 0;
    st = Size(&size);
    if (!st.ok()) return st;
    const uint64_t end = std::min<uint64_t>(offset + out.size(), size);
    if (end > offset + *got) {
      // Past the file below, the journal's writes make the file longer;
      // what lies between them is zero.
      std::fill(out.begin() + static_cast<ptrdiff_t>(*got), out.begin() + static_cast<ptrdiff_t>(end - offset), 0);
      *got = static_cast<size_t>(end - offset);
    }
    for (const JournalWrite* w : writes_) {
      const uint64_t from = std::max(offset, w->offset);
      const uint64_t to = std::min<uint64_t>(offset + *got, w->offset + w->bytes.size());
      if (from >= to) continue;
      std::copy(w->bytes.begin() + static_cast<ptrdiff_t>(from - w->offset),
                w->bytes.begin() + static_cast<ptrdiff_t>(to - w->offset),
                out.begin() + static_cast<ptrdiff_t>(from - offset));
    }
    return {};
  }

  IoStatus Size(uint64_t* size) override {
    IoStatus st = base().Size(size);
    if (!st.ok()) return st;
    *size = std::min(*size, limit_);
    for (const JournalWrite* w : writes_) *size = std::max<uint64_t>(*size, w->offset + w->bytes.size());
    return {};
  }

 private:
  std::vector<const JournalWrite*> writes_;
  uint64_t limit_ = UINT64_MAX;
};

// A file that stays its owner's, seen through a layer.
class Borrowed final : public File {
 public:
  explicit Borrowed(File& file) : file_(file) {}
  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    return file_.ReadAt(offset, out, got);
  }
  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override { return file_.WriteAt(offset, data); }
  IoStatus Size(uint64_t* size) override { return file_.Size(size); }
  IoStatus Truncate(uint64_t size) override { return file_.Truncate(size); }
  IoStatus Sync() override { return file_.Sync(); }
  const std::string& path() const override { return file_.path(); }

 private:
  File& file_;
};

}  // namespace

std::string JournalPathOf(const std::string& data_path) { return WithExtension(data_path, "JNL"); }

namespace {

// Damage that makes the start refuse the journal, seen at `at`. True: the
// journal was read.
bool Damage(PendingJournal* out, int64_t at, std::string what) {
  out->damaged = true;
  out->damage = std::move(what);
  out->damage_offset = at;
  return true;
}

// The good records of `generation` from `at` on, in sequence; returns where
// the first that is not good starts.
size_t ReadRecords(std::span<const uint8_t> j, size_t at, uint64_t generation, const std::string& data_path,
                   PendingJournal* out) {
  std::vector<JournalWrite> writes;
  for (;;) {
    Parsed p;
    if (!ParseRecord(j, at, generation, data_path, &p) || p.sequence != out->records + 1) break;
    at += p.length;
    ++out->records;
    for (JournalWrite& w : p.writes) {
      // A bulk load's replace step completes it: its cut-backs lapse.
      if (w.mark == kReplaceMark) {
        writes.erase(
            std::remove_if(writes.begin(), writes.end(), [](const JournalWrite& e) { return e.mark == kCutBackMark; }),
            writes.end());
      }
      writes.push_back(std::move(w));
    }
  }
  out->writes = std::move(writes);
  return at;
}

// Each record is flushed before the next is written: a good record of this
// generation after the end at `at` means one before it was damaged. Each
// probe that looks like a record costs a checksum over its length; a
// journal made of such looks would make the probing quadratic, so the work
// is bounded and a journal that exceeds it counts as damaged (the repair
// then treats it as one: the records before are kept). True when damage was
// found.
bool DamagedBeforeALaterRecord(std::span<const uint8_t> j, size_t at, uint64_t generation, const std::string& data_path,
                               PendingJournal* out) {
  uint64_t budget = 16 * uint64_t{j.size()} + (1u << 20);
  for (size_t probe = at; probe + kRecordHead + 4 <= j.size(); ++probe) {
    if (j[probe] != kRecordSignature[0]) continue;
    if (std::equal(kRecordSignature, kRecordSignature + 4, j.begin() + static_cast<ptrdiff_t>(probe)) &&
        Get64(j, probe + 8) == generation && probe + le::Long(j, probe + 4) <= j.size()) {
      const uint64_t cost = le::Long(j, probe + 4);
      if (cost > budget) {
        return Damage(out, static_cast<int64_t>(at),
                      "journal record " + std::to_string(out->records + 1) +
                          " fails its check and what follows it cannot be told apart from records");
      }
      budget -= cost;
    }
    Parsed later;
    if (ParseRecord(j, probe, generation, data_path, &later)) {
      uint64_t lost = 0;
      for (size_t q = probe; ParseRecord(j, q, generation, data_path, &later); q += later.length) ++lost;
      out->lost_after_damage = lost;
      return Damage(out, static_cast<int64_t>(at),
                    "journal record " + std::to_string(out->records + 1) + " fails its check but a later one is good");
    }
  }
  return false;
}

}  // namespace

bool ReadPendingJournal(FileSystem& fs, const std::string& data_path, PendingJournal* out, std::string* why) {
  *out = PendingJournal{};
  out->path = JournalPathOf(data_path);
  std::unique_ptr<File> file;
  IoStatus st = fs.Open(out->path, OpenKind::kReadOnly, false, &file);
  if (!st.ok()) {
    if (st.dos_error == kDosFileNotFound) return true;
    *why = CannotText("open", out->path, st);
    return false;
  }
  out->present = true;
  uint64_t size = 0;
  st = file->Size(&size);
  if (st.ok() && size > kLargest) return Damage(out, -1, "the journal is larger than 4 GB");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  if (st.ok()) st = file->ReadAt(0, bytes, &got);
  if (!st.ok()) {
    *why = CannotText("read", out->path, st);
    return false;
  }
  bytes.resize(got);
  std::span<const uint8_t> j(bytes);
  const bool blank_header =
      j.size() < kJournalHead || std::all_of(j.begin(), j.begin() + kJournalHead, [](uint8_t b) { return b == 0; });
  if (blank_header) {
    // Cut while it was made: it holds nothing.
    if (std::any_of(j.begin(), j.end(), [](uint8_t b) { return b != 0; }))
      return Damage(out, 0, "the journal's header is blank but the journal is not");
    return true;
  }
  if (!std::equal(kHeaderSignature, kHeaderSignature + 4, j.begin()) || le::Long(j, 4) != kVersion ||
      Crc32c(j.first(kHeaderCrcAt)) != le::Long(j, kHeaderCrcAt)) {
    return Damage(out, 0, "the journal's header is damaged (signature, version or checksum)");
  }
  const uint64_t generation = Get64(j, 8);
  const size_t end = ReadRecords(j, kJournalHead, generation, data_path, out);
  if (DamagedBeforeALaterRecord(j, end, generation, data_path, out)) return true;
  for (const JournalWrite& w : out->writes) {
    if (w.mark == kCutBackMark) continue;
    if (w.mark == kReplaceMark && !fs.Exists(KeyBuildTempPath(w.path)) &&
        !IsBuiltFile(fs, w.path, {w.path, w.mark, w.offset, w.crc})) {
      return Damage(out, -1,
                    "the journal completes a bulk load with " + KeyBuildTempPath(w.path) +
                        ", which is not there, and " + w.path + " is not the file built for it");
    }
    if (w.mark == 0 && !fs.Exists(w.path)) {
      return Damage(out, -1, "the journal holds changes to " + w.path + ", which is not there");
    }
  }
  return true;
}

std::unique_ptr<File> OverlayFile(std::unique_ptr<File> file, const std::vector<JournalWrite>& writes) {
  std::vector<const JournalWrite*> mine;
  for (const JournalWrite& w : writes) {
    if (w.path == file->path()) mine.push_back(&w);
  }
  if (mine.empty()) return file;
  return std::make_unique<OverlaidFile>(std::move(file), std::move(mine));
}

std::unique_ptr<File> OverlayFile(File& file, const std::vector<JournalWrite>& writes) {
  return OverlayFile(std::make_unique<Borrowed>(file), writes);
}

std::unique_ptr<File> JournalOverlay::Wrap(std::unique_ptr<File> file) {
  for (const JournalWrite& w : writes_) {
    if (w.mark != kReplaceMark || w.path != file->path()) continue;
    // Renamed into place already when the built file is gone.
    std::unique_ptr<File> built;
    if (base().Open(KeyBuildTempPath(w.path), OpenKind::kReadOnly, false, &built).ok()) file = std::move(built);
  }
  return OverlayFile(std::move(file), writes_);
}

}  // namespace storage
