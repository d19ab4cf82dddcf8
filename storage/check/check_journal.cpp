/*
 * Turns the redo journal into a list of writes and shows the data files as they would be after
 * those writes, without changing them. ReadPendingJournal fills `writes` in journal order;
 * OverlayFile and JournalOverlay::Wrap then pick the entries whose path equals the file's own. An
 * overlaid file keeps pointers into that list, not copies, so the list must outlive the file and
 * must not grow or change while the file is in use.
 */
#include "storage/check/check_journal.h"

#include <algorithm>

#include "storage/check/check_support.h"
#include "storage/journal/bulk_journal.h"
#include "storage/journal/journal_format.h"
#include "storage/keys/key_build.h"
#include "storage/records/data_file.h"

namespace storage {
namespace {

class OverlaidFile final : public ForwardingFile {
 public:
  OverlaidFile(std::unique_ptr<File> base, std::vector<const JournalWrite*> writes) : ForwardingFile(std::move(base)) {
    // A bulk load cuts a file back before it writes to it again.
    for (const JournalWrite* w : writes) {
      // Several cut-backs leave the smallest: lengths 4096 and 1024 give a limit of 1024. A
      // replace mark matches neither branch, because Wrap deals with it by swapping the file
      // underneath.
      if (w->mark == kCutBackMark) {
        limit_ = std::min(limit_, w->offset);
      } else if (w->mark == 0) {
        writes_.push_back(w);
      }
    }
  }

  // Three layers build the answer: the file below up to `limit_`, zeros up to the new size, then
  // the journal's bytes. With 300 bytes below, a limit of 100 and a 10-byte write at 120, a
  // 64-byte read at 90 keeps 10 bytes, zeroes the next 30 and copies the write over the last 10 of
  // them, so `*got` is 40.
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
    // Journal order matters here: where two writes overlap, the later one is copied last and wins.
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

  // The cut comes first and the writes then extend the result, so a write past the limit makes the
  // file longer again.
  IoStatus Size(uint64_t* size) override {
    IoStatus st = base().Size(size);
    if (!st.ok()) return st;
    *size = std::min(*size, limit_);
    for (const JournalWrite* w : writes_) *size = std::max<uint64_t>(*size, w->offset + w->bytes.size());
    return {};
  }

 private:
  std::vector<const JournalWrite*> writes_;
  // Without a cut-back the maximum value makes both uses of std::min leave the size alone.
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
  // Not owned: the file must outlive this object, whose destruction leaves it open.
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

// A journal entry as a write to a file of the set at `data_path`, or as a
// bulk load's step.
JournalWrite WriteOf(const JournalEntry& entry, const std::string& data_path) {
  JournalWrite w;
  w.path = WithExtension(data_path, entry.tag);
  w.offset = entry.offset;
  // For a bulk step the entry's offset field holds the mark itself, so the length and CRC come out
  // of its bytes, and `bytes` stays empty in the result.
  if (IsBulkMark(entry.offset)) {
    BulkStep step{w.path, entry.offset};
    (void)DecodeBulkBytes(entry.bytes, &step);  // fits: the record is complete
    w.mark = entry.offset;
    w.offset = step.length;
    w.crc = step.crc;
  } else {
    w.bytes.assign(entry.bytes.begin(), entry.bytes.end());
  }
  return w;
}

}  // namespace

bool ReadPendingJournal(FileSystem& fs, const std::string& data_path, PendingJournal* out, std::string* why) {
  *out = PendingJournal{};
  out->path = JournalPathOf(data_path);
  std::unique_ptr<File> file;
  IoStatus st = fs.Open(out->path, OpenKind::kReadOnly, false, &file);
  if (!st.ok()) {
    // No journal is a normal state: the answer is true with `present` still false.
    if (st.dos_error == kDosFileNotFound) return true;
    *why = CannotText("open", out->path, st);
    return false;
  }
  out->present = true;
  uint64_t size = 0;
  st = file->Size(&size);
  // Checked before the buffer is allocated, so an absurd file size cannot ask for that much
  // memory.
  if (st.ok() && size > kLargestJournal) return Damage(out, -1, JournalTooLargeText());
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  if (st.ok()) st = file->ReadAt(0, bytes, &got);
  if (!st.ok()) {
    *why = CannotText("read", out->path, st);
    return false;
  }
  // A short read leaves unread zeros at the end; they are dropped so that they are not parsed as
  // journal content.
  bytes.resize(got);
  const JournalReading reading = ReadJournal(bytes);
  out->records = reading.records.size();
  for (const JournalRecord& record : reading.records) {
    for (const JournalEntry& entry : record.entries) {
      JournalWrite w = WriteOf(entry, data_path);
      // A bulk load's replace step completes it: its cut-backs lapse.
      if (w.mark == kReplaceMark) {
        // This drops the cut-backs of every file gathered so far, not just those of `w.path`.
        // Plain writes stay, and so do cut-backs that come after the replace.
        std::erase_if(out->writes, [](const JournalWrite& e) { return e.mark == kCutBackMark; });
      }
      out->writes.push_back(std::move(w));
    }
  }
  if (reading.damaged) {
    out->lost_after_damage = reading.lost_after_damage;
    return Damage(out, static_cast<int64_t>(reading.damage_offset), reading.damage);
  }
  for (const JournalWrite& w : out->writes) {
    if (w.mark == kCutBackMark) continue;
    // A replace can stand in two states: the built file still waits under its temporary name, or
    // it already has its final name. In the second case the length and CRC from the journal must
    // identify it, and `w.offset` is that length.
    if (w.mark == kReplaceMark && !fs.Exists(KeyBuildTempPath(w.path)) &&
        !IsBuiltFile(fs, w.path, {w.path, w.mark, w.offset, w.crc})) {
      return Damage(out, -1,
                    "the journal completes a bulk load with " + KeyBuildTempPath(w.path) +
                        ", which is not there, and " + w.path + " is not the file built for it");
    }
    if (w.mark == 0 && !fs.Exists(w.path)) {
      return Damage(out, -1, JournalFileMissingText(w.path, kDosFileNotFound));
    }
  }
  return true;
}

std::unique_ptr<File> OverlayFile(std::unique_ptr<File> file, const std::vector<JournalWrite>& writes) {
  std::vector<const JournalWrite*> mine;
  for (const JournalWrite& w : writes) {
    if (w.path == file->path()) mine.push_back(&w);
  }
  // A file the journal does not touch is handed back as it came, with no layer added.
  if (mine.empty()) return file;
  return std::make_unique<OverlaidFile>(std::move(file), std::move(mine));
}

std::unique_ptr<File> OverlayFile(File& file, const std::vector<JournalWrite>& writes) {
  // The Borrowed wrapper lets the owning overload take the file without taking it from the caller.
  return OverlayFile(std::make_unique<Borrowed>(file), writes);
}

std::unique_ptr<File> JournalOverlay::Wrap(std::unique_ptr<File> file) {
  for (const JournalWrite& w : writes_) {
    if (w.mark != kReplaceMark || w.path != file->path()) continue;
    // Renamed into place already when the built file is gone.
    std::unique_ptr<File> built;
    // Opening through base() reaches the built file below this overlay. If that fails, `file` is
    // kept.
    if (base().Open(KeyBuildTempPath(w.path), OpenKind::kReadOnly, false, &built).ok()) file = std::move(built);
  }
  return OverlayFile(std::move(file), writes_);
}

}  // namespace storage
