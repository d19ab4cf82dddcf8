#include "storage/journal/journal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/journal/bulk_journal.h"
#include "storage/file/checked_io.h"
#include "storage/file/crc32c.h"
#include "storage/file/sync_policy.h"

namespace storage {
namespace {

// Header (docs/journal_format.md).
constexpr uint8_t kHeaderSignature[4] = {'R', 'K', 'J', 'L'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderCrcAt = 16;
// Record.
constexpr uint8_t kRecordSignature[4] = {'R', 'K', 'J', 'R'};
constexpr size_t kRecordHeadSize = 28;
constexpr size_t kWriteHeadSize = 16;
constexpr size_t kCrcSize = 4;
constexpr size_t kTagSize = 4;
constexpr size_t kPreallocateChunk = 64 * 1024;

uint64_t g_journal_size = kDefaultJournalSize;

// The end of the direct-write page that holds the byte before `at`.
uint64_t PageEnd(uint64_t at) { return (at + kDirectPage - 1) / kDirectPage * kDirectPage; }

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}
uint64_t Get64(std::span<const uint8_t> b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The extension of a path: what follows the last dot of its last part.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string WithExt(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "." + ext;
  return path.substr(0, dot + 1) + ext;
}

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

// Asks about a device error; returns for Retry, stops the program
// otherwise.
void RetryOrHalt(const std::string& path, IoStatus st) {
  if (IsDeviceError(st.sys_errno) &&
      runtime::AskDeviceError({path, true, st.sys_errno}) == runtime::DeviceAnswer::kRetry) {
    return;
  }
  HaltForFile(path, st, runtime::ErrorCode());
}

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  runtime::Halt(runtime::kInvalidDataFile, "ERROR IN OPEN", 0, path + ": " + what);
}

// One record read back: its writes as (tag, offset, bytes) and its length.
struct ParsedWrite {
  std::string tag;
  uint64_t offset;
  std::span<const uint8_t> bytes;
};
struct Parsed {
  uint64_t sequence = 0;
  size_t length = 0;
  std::vector<ParsedWrite> writes;
};

// The record at `at` when it is complete, of `generation` and sealed by
// its checksum; any sequence number.
bool ParseRecord(std::span<const uint8_t> j, size_t at, uint64_t generation, Parsed* out) {
  if (at + kRecordHeadSize + kCrcSize > j.size()) return false;
  std::span<const uint8_t> head = j.subspan(at, kRecordHeadSize);
  if (!std::equal(head.begin(), head.begin() + 4, kRecordSignature)) return false;
  const uint32_t length = Get32(head, 4);
  if (length < kRecordHeadSize + kCrcSize || length > j.size() - at) return false;
  if (Get64(head, 8) != generation) return false;
  std::span<const uint8_t> rec = j.subspan(at, length);
  if (Crc32c(rec.first(length - kCrcSize)) != Get32(rec, length - kCrcSize)) return false;
  Parsed p;
  p.sequence = Get64(head, 16);
  p.length = length;
  const uint32_t count = Get32(head, 24);
  size_t pos = kRecordHeadSize;
  const size_t end = length - kCrcSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + kWriteHeadSize > end) return false;
    std::span<const uint8_t> w = rec.subspan(pos, kWriteHeadSize);
    if (!ValidTag(w.first(kTagSize))) return false;
    const uint64_t offset = Get64(w, 4);
    const uint32_t size = Get32(w, 12);
    pos += kWriteHeadSize;
    if (size > end - pos || (offset > (uint64_t{1} << 40) && !IsBulkMark(offset))) return false;
    if (IsBulkMark(offset) && !BulkBytesFit(offset, size)) return false;
    p.writes.push_back({TagText(w.first(kTagSize)), offset, rec.subspan(pos, size)});
    pos += size;
  }
  if (pos != end) return false;
  *out = std::move(p);
  return true;
}

// The complete records of `generation` in sequence from *at; *at ends
// after the last.
std::vector<Parsed> ReadRecords(std::span<const uint8_t> j, uint64_t generation, size_t* at) {
  std::vector<Parsed> records;
  for (;;) {
    Parsed p;
    if (!ParseRecord(j, *at, generation, &p) || p.sequence != records.size() + 1) return records;
    *at += p.length;
    records.push_back(std::move(p));
  }
}

// True when a record of `generation` was begun at `at`: its signature and
// generation are there, whatever follows.
bool RecordBegunAt(std::span<const uint8_t> j, size_t at, uint64_t generation) {
  return at + 16 <= j.size() &&
         std::equal(kRecordSignature, kRecordSignature + 4, j.begin() + static_cast<ptrdiff_t>(at)) &&
         Get64(j, at + 8) == generation;
}

// Stops the start when a complete record of `generation` lies past `end`,
// where the `good` records before it end. Records are written one after
// another, each flushed before the next: a good one after the end means
// one before it was damaged after it was flushed. Each probe that looks
// like a record costs a checksum over its length, so a journal made of
// such looks would make the probing quadratic: the work is bounded, and a
// journal beyond the bound counts as damaged.
void RefuseAGoodRecordAfter(const std::string& path, std::span<const uint8_t> j, size_t end, size_t good,
                            uint64_t generation) {
  const std::string damaged = "journal record " + std::to_string(good + 1) + " fails its check";
  uint64_t budget = 16 * uint64_t{j.size()} + (uint64_t{1} << 20);
  for (size_t probe = end; probe + kRecordHeadSize + kCrcSize <= j.size(); ++probe) {
    if (j[probe] != kRecordSignature[0]) continue;
    if (RecordBegunAt(j, probe, generation)) {
      const uint64_t cost = Get32(j, probe + 4);
      if (cost > budget) Refuse(path, damaged + " and what follows it cannot be told apart from records");
      budget -= cost;
    }
    Parsed later;
    if (ParseRecord(j, probe, generation, &later)) Refuse(path, damaged + " but a later one is good");
  }
}

// Writes the records' writes again, in order, into the files of the set of
// the data file at `data_path` (that file itself through `data`), and
// flushes every file written. Every file they name must open before
// anything is written; one that does not stops the start, naming it.
void Replay(FileSystem& fs, const std::string& data_path, const std::string& journal_path,
            const std::vector<Parsed>& records, File& data) {
  std::map<std::string, std::unique_ptr<File>> opened;
  const std::string data_tag = Extension(data_path);
  for (const Parsed& p : records) {
    for (const ParsedWrite& w : p.writes) {
      if (w.tag == data_tag || opened.count(w.tag) || IsBulkMark(w.offset)) continue;
      const std::string file_path = WithExt(data_path, w.tag);
      std::unique_ptr<File> f;
      IoStatus st = fs.Open(file_path, OpenKind::kExisting, false, &f);
      if (!st.ok()) {
        Refuse(journal_path, "journal holds changes to " + file_path + ", which cannot be opened (DOS error " +
                                 std::to_string(st.dos_error) + ")");
      }
      opened[w.tag] = std::move(f);
    }
  }
  std::vector<File*> touched;
  std::vector<BulkStep> bulk;
  for (const Parsed& p : records) {
    for (const ParsedWrite& w : p.writes) {
      if (IsBulkMark(w.offset)) {
        bulk.push_back({WithExt(data_path, w.tag), w.offset});
        (void)DecodeBulkBytes(w.bytes, &bulk.back());  // fits: the record is complete
        continue;
      }
      File& f = w.tag == data_tag ? data : *opened.at(w.tag);
      WriteOrHalt(f, w.offset, w.bytes);
      if (std::find(touched.begin(), touched.end(), &f) == touched.end()) touched.push_back(&f);
    }
  }
  for (File* f : touched) SyncOrHalt(*f);
  const std::vector<BulkStep> standing = StandingBulkSteps(bulk);
  for (;;) {
    std::string failed, why;
    IoStatus st = FinishBulkSteps(fs, data, standing, &failed, &why);
    if (!why.empty()) Refuse(journal_path, why);
    if (st.ok()) return;
    RetryOrHalt(failed, st);
  }
}

// Journals open now, for the idle and exit checkpoints. Never destroyed:
// data files that are globals close after the other statics are gone.
std::vector<Journal*>& OpenJournals() {
  static auto* journals = new std::vector<Journal*>;
  return *journals;
}

uint64_t g_durable_records = 0;

void CheckpointAtExit() {
  // An end of the program reports nothing more: what cannot be flushed now
  // stays in the journal for the next start.
  for (Journal* j : OpenJournals()) (void)j->Checkpoint();
}

}  // namespace

void SetJournalSize(uint64_t bytes) { g_journal_size = std::max<uint64_t>(bytes, kJournalHeaderSize); }
uint64_t JournalSize() { return g_journal_size; }

// A file of the set seen through the journal: inside a statement its writes
// wait in the journal and its reads see them.
class JournaledFile final : public ForwardingFile {
 public:
  JournaledFile(std::shared_ptr<Journal> journal, std::unique_ptr<File> base, std::string tag)
      : ForwardingFile(std::move(base)), journal_(std::move(journal)), tag_(std::move(tag)) {}
  ~JournaledFile() override { journal_->Forget(this); }

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    IoStatus st = base().ReadAt(offset, out, got);
    if (!st.ok() || !journal_->active_) return st;
    // The file as the statement left it so far: what is below, made longer
    // by writes past its end (a gap reads as zero bytes), then the writes.
    uint64_t end = offset + *got;
    for (const Journal::Pending& w : journal_->writes_) {
      if (w.file == this && !w.dead) end = std::max<uint64_t>(end, w.offset + w.bytes.size());
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end - offset));
    std::fill(out.begin() + static_cast<ptrdiff_t>(*got), out.begin() + static_cast<ptrdiff_t>(n), 0);
    for (const Journal::Pending& w : journal_->writes_) {
      if (w.file != this || w.dead) continue;
      const uint64_t from = std::max(offset, w.offset);
      const uint64_t to = std::min<uint64_t>(offset + n, w.offset + w.bytes.size());
      if (from >= to) continue;
      std::copy(w.bytes.begin() + static_cast<ptrdiff_t>(from - w.offset),
                w.bytes.begin() + static_cast<ptrdiff_t>(to - w.offset),
                out.begin() + static_cast<ptrdiff_t>(from - offset));
    }
    *got = n;
    return st;
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (journal_->active_) {
      journal_->Keep(this, offset, data);
      return {};
    }
    if (journal_->holds_records()) {
      IoStatus st = journal_->Checkpoint();
      if (!st.ok()) return st;
    }
    return base().WriteAt(offset, data);
  }

  IoStatus Size(uint64_t* size) override {
    IoStatus st = base().Size(size);
    if (!st.ok() || !journal_->active_) return st;
    for (const Journal::Pending& w : journal_->writes_) {
      if (w.file == this && !w.dead) *size = std::max<uint64_t>(*size, w.offset + w.bytes.size());
    }
    return st;
  }

  // Only outside a statement, once the records before it are in the files.
  IoStatus Truncate(uint64_t size) override {
    if (journal_->active_) return IoStatus::FromErrno(EINVAL);
    if (journal_->holds_records()) {
      IoStatus st = journal_->Checkpoint();
      if (!st.ok()) return st;
    }
    return base().Truncate(size);
  }

  // Inside a statement the journal's flush at its end covers the file.
  IoStatus Sync() override { return journal_->active_ ? IoStatus{} : base().Sync(); }

  File& below() { return base(); }
  const std::string& tag() const { return tag_; }
  bool touched = false;  // written since the last checkpoint

 private:
  std::shared_ptr<Journal> journal_;
  std::string tag_;
};

Journal::Journal(FileSystem& fs, std::string data_path, std::string path)
    : fs_(fs), files_(fs, *this), data_path_(std::move(data_path)), path_(std::move(path)) {}

Journal::~Journal() {
  auto& open = OpenJournals();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  if (file_ != nullptr) {
    if (SyncPending(*file_)) (void)file_->Sync();
    ForgetDeferred(*file_);
  }
}

std::shared_ptr<Journal> Journal::Open(FileSystem& fs, const std::string& data_path, File& data) {
  static bool hook_added = false;
  if (!hook_added) {
    runtime::AddExitHook(&CheckpointAtExit);
    hook_added = true;
  }
  const std::string path = WithExt(data_path, "JNL");
  std::shared_ptr<Journal> j(new Journal(fs, data_path, path));
  j->self_ = j;
  if (!fs.Exists(path)) {
    IoStatus st = fs.Open(path, OpenKind::kCreateNew, false, &j->file_);
    if (!st.ok()) HaltForFile(path, st, runtime::ErrorCode());
    j->StartAfresh(0);
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    for (;;) {
      IoStatus ds = fs.SyncDirectory(dir);
      if (ds.ok()) break;
      RetryOrHalt(dir, ds);
    }
  } else {
    IoStatus st = fs.Open(path, OpenKind::kExisting, false, &j->file_);
    if (!st.ok()) HaltForFile(path, st, runtime::ErrorCode());
    j->Recover(data);
  }
  OpenJournals().push_back(j.get());
  return j;
}

void Journal::StartAfresh(uint64_t written) {
  for (;;) {
    IoStatus ps = Preallocate(written, std::min(kFirstJournalSize, g_journal_size));
    if (ps.ok()) break;
    RetryOrHalt(path_, ps);
  }
  StartGenerationOrHalt(1);
}

void Journal::StartGenerationOrHalt(uint64_t generation) {
  for (;;) {
    IoStatus gs = StartGeneration(generation);
    if (gs.ok()) gs = file_->Sync();
    if (gs.ok()) return;
    RetryOrHalt(path_, gs);
  }
}

void Journal::Recover(File& data) {
  const std::vector<uint8_t> bytes = ReadWhole();
  std::span<const uint8_t> j(bytes);
  if (j.size() < kJournalHeaderSize ||
      std::all_of(j.begin(), j.begin() + kJournalHeaderSize, [](uint8_t b) { return b == 0; })) {
    // Made but never started: a cut while it was created. It holds nothing.
    if (std::any_of(j.begin(), j.end(), [](uint8_t b) { return b != 0; })) {
      Refuse(path_, "journal header is blank but the journal is not");
    }
    StartAfresh(j.size());
    return;
  }
  if (!std::equal(j.begin(), j.begin() + 4, kHeaderSignature) || Get32(j, 4) != kVersion ||
      Crc32c(j.first(kHeaderCrcAt)) != Get32(j, kHeaderCrcAt)) {
    Refuse(path_, "journal header damaged");
  }
  generation_ = Get64(j, 8);
  size_t at = kJournalHeaderSize;
  const std::vector<Parsed> records = ReadRecords(j, generation_, &at);
  RefuseAGoodRecordAfter(path_, j, at, records.size(), generation_);
  sequence_ = records.size() + 1;
  end_ = kJournalHeaderSize;
  if (!records.empty()) {
    Replay(fs_, data_path_, path_, records, data);
  } else if (!RecordBegunAt(j, at, generation_)) {
    // Nothing was begun: the journal goes on in its generation.
    tail_.assign(j.begin(), j.begin() + kJournalHeaderSize);
    return;
  }
  // A new generation: a torn record's bytes must never be read as part of
  // a later one.
  StartGenerationOrHalt(generation_ + 1);
}

std::vector<uint8_t> Journal::ReadWhole() {
  const uint64_t size = SizeOrHalt(*file_, runtime::kInvalidDataFile);
  if (size > (uint64_t{1} << 32)) Refuse(path_, "journal larger than 4 GB");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bytes.resize(ReadOrHalt(*file_, 0, bytes, runtime::kInvalidDataFile));
  size_ = bytes.size();
  return bytes;
}

IoStatus Journal::Preallocate(uint64_t from, uint64_t to) {
  // Written out, so that the flush of a record within it never changes the
  // file's size.
  std::vector<uint8_t> zeros(kPreallocateChunk, 0);
  for (uint64_t at = from; at < to; at += zeros.size()) {
    const uint64_t n = std::min<uint64_t>(zeros.size(), to - at);
    IoStatus st = file_->WriteAt(at, std::span(zeros).first(n));
    if (!st.ok()) return st;
  }
  size_ = std::max(size_, to);
  return {};
}

IoStatus Journal::WriteRecord(std::span<const uint8_t> record, bool grows) {
  if (grows || DeferredSync() || SyncPending(*file_)) {
    // The zeros just written, or records whose flush waits for the bulk
    // job, are made durable with it by the one flush of the whole file.
    IoStatus st = file_->WriteAt(end_, record);
    return st.ok() ? SyncOrDefer(*file_) : st;
  }
  const uint64_t first = end_ - tail_.size();
  const uint64_t last = std::min(PageEnd(end_ + record.size()), size_);
  std::vector<uint8_t> pages(static_cast<size_t>(last - first), 0);
  std::copy(tail_.begin(), tail_.end(), pages.begin());
  std::copy(record.begin(), record.end(), pages.begin() + static_cast<ptrdiff_t>(tail_.size()));
  return file_->WriteThrough(first, pages);
}

void Journal::KeepTail(std::span<const uint8_t> record) {
  const uint64_t end = end_ + record.size();
  const size_t keep = static_cast<size_t>(end % kDirectPage);
  if (keep <= record.size()) {
    tail_.assign(record.end() - static_cast<ptrdiff_t>(keep), record.end());
  } else {
    tail_.insert(tail_.end(), record.begin(), record.end());
  }
}

IoStatus Journal::StartGeneration(uint64_t generation) {
  std::vector<uint8_t> header(kJournalHeaderSize, 0);
  std::copy(std::begin(kHeaderSignature), std::end(kHeaderSignature), header.begin());
  header[4] = static_cast<uint8_t>(kVersion);
  header[5] = static_cast<uint8_t>(kVersion >> 8);
  Put64(header, 8, generation);
  Put32(header, kHeaderCrcAt, Crc32c(std::span(header).first(kHeaderCrcAt)));
  IoStatus st = file_->WriteAt(0, header);
  if (!st.ok()) return st;
  generation_ = generation;
  sequence_ = 1;
  end_ = kJournalHeaderSize;
  tail_ = std::move(header);
  return {};
}

std::unique_ptr<File> Journal::Wrap(std::unique_ptr<File> file) {
  std::string tag = Extension(file->path());
  if (tag.empty() || tag.size() > kTagSize || WithExt(data_path_, tag) != file->path()) {
    runtime::Halt(runtime::kInternalError, "ERROR IN OPEN", 0, file->path() + " is not a file of " + data_path_);
  }
  auto wrapped = std::make_unique<JournaledFile>(self_.lock(), std::move(file), std::move(tag));
  open_files_.push_back(wrapped.get());
  return wrapped;
}

void Journal::Forget(JournaledFile* file) {
  open_files_.erase(std::remove(open_files_.begin(), open_files_.end(), file), open_files_.end());
  const size_t before = writes_.size();
  writes_.erase(std::remove_if(writes_.begin(), writes_.end(), [file](const Pending& w) { return w.file == file; }),
                writes_.end());
  if (writes_.size() != before && in_group_) {
    // The places of the writes moved: nothing the running statement made
    // dead can be brought back now.
    killed_.clear();
    statement_start_ = std::min(statement_start_, writes_.size());
    FindLiveWrites();
  }
}

void Journal::Keep(JournaledFile* file, uint64_t offset, std::span<const uint8_t> data) {
  if (in_group_) {
    auto [at, fresh] = live_.try_emplace({file, offset, data.size()}, writes_.size());
    if (!fresh) {
      // The record keeps the last write of the same bytes only.
      writes_[at->second].dead = true;
      if (at->second < statement_start_) killed_.push_back(at->second);
      at->second = writes_.size();
    }
  }
  writes_.push_back({file, offset, std::vector<uint8_t>(data.begin(), data.end())});
}

void Journal::FindLiveWrites() {
  live_.clear();
  for (size_t i = 0; i < writes_.size(); ++i) {
    if (!writes_[i].dead) live_[{writes_[i].file, writes_[i].offset, writes_[i].bytes.size()}] = i;
  }
}

void Journal::Begin() {
  if (in_group_) {
    statement_start_ = writes_.size();
    killed_.clear();
    return;
  }
  writes_.clear();
  active_ = true;
}

void Journal::Abort() {
  if (in_group_) {
    for (size_t i : killed_) writes_[i].dead = false;
    killed_.clear();
    writes_.resize(statement_start_);
    FindLiveWrites();
    return;
  }
  writes_.clear();
  active_ = false;
}

void Journal::BeginGroup() {
  Begin();
  in_group_ = true;
  statement_start_ = 0;
  live_.clear();
  killed_.clear();
}

bool Journal::LeaveGroup() {
  if (!in_group_) return false;
  in_group_ = false;
  live_.clear();
  killed_.clear();
  return true;
}

void Journal::CommitGroup() {
  if (LeaveGroup()) Commit();
}

void Journal::AbortGroup() {
  if (LeaveGroup()) Abort();
}

size_t Journal::RecordLength() const {
  size_t length = kRecordHeadSize + kCrcSize;
  for (const Pending& w : writes_) {
    if (!w.dead) length += kWriteHeadSize + w.bytes.size();
  }
  return length;
}

std::vector<uint8_t> Journal::EncodeRecord() const {
  std::vector<JournalEntry> entries;
  entries.reserve(writes_.size());
  for (const Pending& w : writes_) {
    if (!w.dead) entries.push_back({w.file->tag(), w.offset, w.bytes});
  }
  return EncodeEntries(entries);
}

std::vector<uint8_t> Journal::EncodeEntries(const std::vector<JournalEntry>& entries) const {
  size_t length = kRecordHeadSize + kCrcSize;
  for (const JournalEntry& w : entries) length += kWriteHeadSize + w.bytes.size();
  std::vector<uint8_t> r(length, 0);
  std::copy(std::begin(kRecordSignature), std::end(kRecordSignature), r.begin());
  Put32(r, 4, static_cast<uint32_t>(length));
  Put64(r, 8, generation_);
  Put64(r, 16, sequence_);
  Put32(r, 24, static_cast<uint32_t>(entries.size()));
  size_t pos = kRecordHeadSize;
  for (const JournalEntry& w : entries) {
    std::copy(w.tag.begin(), w.tag.end(), r.begin() + static_cast<ptrdiff_t>(pos));
    Put64(r, pos + 4, w.offset);
    Put32(r, pos + 12, static_cast<uint32_t>(w.bytes.size()));
    pos += kWriteHeadSize;
    std::copy(w.bytes.begin(), w.bytes.end(), r.begin() + static_cast<ptrdiff_t>(pos));
    pos += w.bytes.size();
  }
  Put32(r, pos, Crc32c(std::span(r).first(pos)));
  return r;
}

void Journal::Commit() {
  // A statement of a group leaves its writes to the group's record.
  if (in_group_) {
    killed_.clear();
    return;
  }
  if (!active_) return;
  if (writes_.empty()) {
    active_ = false;
    return;
  }
  if (needs_checkpoint() && end_ + RecordLength() > g_journal_size) CheckpointOrHalt();
  if (header_pending_) CheckpointOrHalt();
  AppendRecord(EncodeRecord());
  active_ = false;
  std::vector<Pending> writes;
  writes.swap(writes_);
  for (const Pending& w : writes) {
    if (w.dead) continue;
    for (;;) {
      IoStatus st = w.file->below().WriteAt(w.offset, w.bytes);
      if (st.ok()) break;
      // Until this write is made the files lag behind the journal: no
      // checkpoint may start it afresh.
      broken_ = true;
      RetryOrHalt(w.file->path(), st);
    }
    w.file->touched = true;
  }
  broken_ = false;
}

void Journal::AppendRecord(const std::vector<uint8_t>& record) {
  bool grew = false;  // the zeros written for it are flushed with it
  for (;;) {
    // After a failed write or flush the system may have dropped any page of
    // the record: Retry writes all of it again.
    IoStatus st;
    const uint64_t record_end = end_ + record.size();
    if (record_end > size_) {
      const uint64_t grown = std::max(PageEnd(record_end), std::min(2 * size_, g_journal_size));
      st = Preallocate(record_end, grown);
      grew = true;
    }
    if (st.ok()) st = WriteRecord(record, grew);
    if (st.ok()) break;
    RetryOrHalt(path_, st);
  }
  KeepTail(record);
  end_ += record.size();
  ++sequence_;
  ++g_durable_records;
}

void Journal::WriteBulkRecord(const std::vector<JournalEntry>& entries) {
  if (header_pending_) {
    // The records must follow a flushed header of their generation.
    const bool held = held_;
    held_ = false;
    CheckpointOrHalt();
    held_ = held;
  }
  AppendRecord(EncodeEntries(entries));
}

IoStatus Journal::Checkpoint() {
  if (broken_ || held_ || !needs_checkpoint()) return {};
  if (holds_records()) {
    for (JournaledFile* f : open_files_) {
      if (!f->touched) continue;
      IoStatus st = DeferredSync() ? SyncOrDefer(*f) : f->below().Sync();
      if (!st.ok()) {
        failed_path_ = f->path();
        return st;
      }
      f->touched = false;
    }
    // From here on no record of the old generation may be appended to,
    // whatever happens to the header: a failed header flush is retried
    // with the header written again.
    header_pending_ = true;
    generation_ += 1;
    sequence_ = 1;
    end_ = kJournalHeaderSize;
  }
  IoStatus st = StartGeneration(generation_);
  if (st.ok()) st = SyncOrDefer(*file_);
  if (!st.ok()) {
    failed_path_ = path_;
    return st;
  }
  header_pending_ = false;
  return {};
}

void Journal::CheckpointOrHalt() {
  for (;;) {
    IoStatus st = Checkpoint();
    if (st.ok()) return;
    RetryOrHalt(failed_path_, st);
  }
}

uint64_t DurableJournalRecords() { return g_durable_records; }

void CheckpointJournals() {
  for (Journal* j : OpenJournals()) {
    if (j->needs_checkpoint() && !j->active()) j->CheckpointOrHalt();
  }
}

}  // namespace storage
