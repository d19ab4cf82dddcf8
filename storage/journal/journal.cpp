#include "storage/journal/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file/checked_io.h"
#include "storage/file/sync_policy.h"
#include "storage/journal/bulk_journal.h"

namespace storage {
namespace {

constexpr size_t kPreallocateChunk = 64 * 1024;

uint64_t g_journal_size = kDefaultJournalSize;
IdleCheckpoints g_idle_checkpoints;

// The end of the direct-write page that holds the byte before `at`.
uint64_t PageEnd(uint64_t at) { return (at + kDirectPage - 1) / kDirectPage * kDirectPage; }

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

// Writes the records' writes again, in order, into the files of the set of
// the data file at `data_path` (that file itself through `data`), and
// flushes every file written. Every file they name must open before
// anything is written; one that does not stops the start, naming it.
void Replay(FileSystem& fs, const std::string& data_path, const std::string& journal_path,
            const std::vector<JournalRecord>& records, File& data) {
  std::map<std::string, std::unique_ptr<File>> opened;
  const std::string data_tag = ExtensionOf(data_path);
  for (const JournalRecord& r : records) {
    for (const JournalEntry& w : r.entries) {
      if (w.tag == data_tag || opened.count(w.tag) || IsBulkMark(w.offset)) continue;
      const std::string file_path = WithExtension(data_path, w.tag);
      std::unique_ptr<File> f;
      IoStatus st = fs.Open(file_path, OpenKind::kExisting, false, &f);
      if (!st.ok()) {
        Refuse(journal_path, JournalFileMissingText(file_path, st.dos_error));
      }
      opened[w.tag] = std::move(f);
    }
  }
  // The writes of all the records, a later one over an earlier one, then
  // each byte written once, as a checkpoint writes them.
  std::vector<std::pair<File*, PendingRuns>> touched;
  std::vector<BulkStep> bulk;
  for (const JournalRecord& r : records) {
    for (const JournalEntry& w : r.entries) {
      if (IsBulkMark(w.offset)) {
        bulk.push_back({WithExtension(data_path, w.tag), w.offset});
        (void)DecodeBulkBytes(w.bytes, &bulk.back());  // fits: the record is complete
        continue;
      }
      File* f = w.tag == data_tag ? &data : opened.at(w.tag).get();
      auto it = std::find_if(touched.begin(), touched.end(), [f](const auto& t) { return t.first == f; });
      if (it == touched.end()) it = touched.insert(touched.end(), {f, PendingRuns()});
      it->second.Put(w.offset, w.bytes);
    }
  }
  for (auto& [f, runs] : touched) {
    (void)runs.Stretches([f](uint64_t offset, std::span<const uint8_t> bytes) {
      WriteOrHalt(*f, offset, bytes);
      return IoStatus{};
    });
  }
  for (auto& [f, runs] : touched) SyncOrHalt(*f);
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
// wait in the journal; once its record is durable they are the file's
// pending runs until a checkpoint writes them. Reads see both, over what the
// file below holds.
class JournaledFile final : public ForwardingFile {
 public:
  JournaledFile(std::shared_ptr<Journal> journal, std::unique_ptr<File> base, std::string tag, PendingRuns* runs)
      : ForwardingFile(std::move(base)), journal_(std::move(journal)), tag_(std::move(tag)), runs_(runs) {}
  ~JournaledFile() override { journal_->Forget(this); }

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    const bool statement = journal_->active();
    IoStatus st;
    if (runs_->Covers(offset, out.size())) {
      // A node or slot a statement wrote lately: the file below is not
      // read at all.
      *got = out.size();
    } else {
      st = base().ReadAt(offset, out, got);
    }
    if (!st.ok() || (!statement && runs_->empty())) return st;
    // The file as the statements left it so far: what is below, made longer
    // by writes past its end (a gap reads as zero bytes), then the pending
    // runs, then the running statement's writes.
    uint64_t end = std::max<uint64_t>(offset + *got, runs_->end());
    if (statement) {
      for (const Journal::Pending& w : journal_->writes_) {
        if (w.file == this && !w.dead) end = std::max<uint64_t>(end, w.offset + w.bytes.size());
      }
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end - offset));
    std::fill(out.begin() + static_cast<ptrdiff_t>(*got), out.begin() + static_cast<ptrdiff_t>(n), 0);
    runs_->Overlay(offset, out.first(n));
    *got = n;
    if (!statement) return st;
    for (const Journal::Pending& w : journal_->writes_) {
      if (w.file != this || w.dead) continue;
      const uint64_t from = std::max(offset, w.offset);
      const uint64_t to = std::min<uint64_t>(offset + n, w.offset + w.bytes.size());
      if (from >= to) continue;
      std::copy(w.bytes.begin() + static_cast<ptrdiff_t>(from - w.offset),
                w.bytes.begin() + static_cast<ptrdiff_t>(to - w.offset),
                out.begin() + static_cast<ptrdiff_t>(from - offset));
    }
    return st;
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (journal_->active()) {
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
    if (!st.ok()) return st;
    *size = std::max(*size, runs_->end());
    if (!journal_->active()) return st;
    for (const Journal::Pending& w : journal_->writes_) {
      if (w.file == this && !w.dead) *size = std::max<uint64_t>(*size, w.offset + w.bytes.size());
    }
    return st;
  }

  // Only outside a statement, once the records before it are in the files.
  IoStatus Truncate(uint64_t size) override {
    if (journal_->active()) return IoStatus::FromErrno(EINVAL);
    if (journal_->holds_records()) {
      IoStatus st = journal_->Checkpoint();
      if (!st.ok()) return st;
    }
    return base().Truncate(size);
  }

  // Inside a statement the journal's flush at its end covers the file.
  IoStatus Sync() override { return journal_->active() ? IoStatus{} : base().Sync(); }
  // A write and a flush, each as above.
  IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    return File::WriteThrough(offset, data);
  }

  File& below() { return base(); }
  const std::string& tag() const { return tag_; }
  PendingRuns& runs() { return *runs_; }

 private:
  std::shared_ptr<Journal> journal_;
  std::string tag_;
  PendingRuns* runs_;  // the journal's, for this file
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
  const std::string path = WithExtension(data_path, "JNL");
  std::shared_ptr<Journal> j(new Journal(fs, data_path, path));
  j->self_ = j;
  if (!fs.Exists(path)) {
    IoStatus st = fs.Open(path, OpenKind::kCreateNew, false, &j->file_);
    if (!st.ok()) HaltForFile(path, st, runtime::ErrorCode());
    j->StartAfresh(0);
    const std::string dir = DirectoryOf(path);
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
    if (gs.ok()) {
      durable_generation_ = generation;
      return;
    }
    RetryOrHalt(path_, gs);
  }
}

void Journal::Recover(File& data) {
  const uint64_t size = SizeOrHalt(*file_, runtime::kInvalidDataFile);
  if (size > kLargestJournal) Refuse(path_, JournalTooLargeText());
  size_ = size;
  // Read as far as the reading needs, into room that never moves: the
  // records' writes point into it.
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(size));
  const JournalLoader load = [&](uint64_t upto) -> std::span<const uint8_t> {
    upto = std::min(upto, size);
    if (upto > bytes.size()) {
      const size_t have = bytes.size();
      const uint64_t want = std::min<uint64_t>(size, std::max<uint64_t>(upto, 2 * have));
      bytes.resize(static_cast<size_t>(want));
      const size_t got = ReadOrHalt(*file_, have, std::span(bytes).subspan(have), runtime::kInvalidDataFile);
      bytes.resize(have + got);
    }
    return bytes;
  };
  const JournalReading reading = ReadJournalLive(size, load);
  if (reading.damaged) Refuse(path_, reading.damage);
  if (reading.blank) {
    // Made but never started: a cut while it was created. It holds nothing.
    StartAfresh(size);
    return;
  }
  generation_ = reading.generation;
  durable_generation_ = generation_;
  sequence_ = reading.records.size() + 1;
  end_ = kJournalHeaderSize;
  if (!reading.records.empty()) {
    Replay(fs_, data_path_, path_, reading.records, data);
  } else if (!reading.torn) {
    // Nothing was begun: the journal goes on in its generation.
    tail_.assign(bytes.begin(), bytes.begin() + kJournalHeaderSize);
    return;
  }
  // A new generation: a torn record's bytes must never be read as part of
  // a later one.
  StartGenerationOrHalt(generation_ + 1);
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
  std::vector<uint8_t> header = EncodeJournalHeader(generation);
  IoStatus st = file_->WriteAt(0, header);
  if (!st.ok()) return st;
  generation_ = generation;
  sequence_ = 1;
  end_ = kJournalHeaderSize;
  tail_ = std::move(header);
  return {};
}

std::unique_ptr<File> Journal::Wrap(std::unique_ptr<File> file) {
  std::string tag = ExtensionOf(file->path());
  if (tag.empty() || tag.size() > kTagSize || WithExtension(data_path_, tag) != file->path()) {
    runtime::Halt(runtime::kInternalError, "ERROR IN OPEN", 0, file->path() + " is not a file of " + data_path_);
  }
  PendingRuns* runs = &pending_[tag];
  auto wrapped = std::make_unique<JournaledFile>(self_.lock(), std::move(file), std::move(tag), runs);
  open_files_.push_back(wrapped.get());
  return wrapped;
}

void Journal::Forget(JournaledFile* file) {
  open_files_.erase(std::remove(open_files_.begin(), open_files_.end(), file), open_files_.end());
  const size_t before = writes_.size();
  writes_.erase(std::remove_if(writes_.begin(), writes_.end(), [file](const Pending& w) { return w.file == file; }),
                writes_.end());
  if (writes_.size() != before) {
    // The places of the writes moved: nothing the running statement made
    // dead can be brought back now.
    killed_.clear();
    statement_start_ = std::min(statement_start_, writes_.size());
    FindLiveWrites();
  }
}

void Journal::Keep(JournaledFile* file, uint64_t offset, std::span<const uint8_t> data) {
  auto [at, fresh] = live_.try_emplace({file, offset, data.size()}, writes_.size());
  if (!fresh) {
    // The record keeps the last write of the same bytes only (a key file's
    // header written after each change of a PUT, a leaf written twice).
    writes_[at->second].dead = true;
    if (state_ == JournalState::kGroup && at->second < statement_start_) killed_.push_back(at->second);
    at->second = writes_.size();
  }
  writes_.push_back({file, offset, std::vector<uint8_t>(data.begin(), data.end())});
}

void Journal::FindLiveWrites() {
  live_.clear();
  for (size_t i = 0; i < writes_.size(); ++i) {
    if (!writes_[i].dead) live_[{writes_[i].file, writes_[i].offset, writes_[i].bytes.size()}] = i;
  }
}

void Journal::Move(JournalState to) {
  using S = JournalState;
  const bool allowed = state_ == S::kIdle ? (to == S::kStatement || to == S::kGroup || to == S::kHeld) : to == S::kIdle;
  if (!allowed) {
    runtime::Halt(runtime::kInternalError, "JOURNAL", 0,
                  path_ + ": no move from state " + std::to_string(static_cast<int>(state_)) + " to " +
                      std::to_string(static_cast<int>(to)));
  }
  state_ = to;
}

void Journal::Begin() {
  if (state_ == JournalState::kGroup) {
    statement_start_ = writes_.size();
    killed_.clear();
    return;
  }
  writes_.clear();
  live_.clear();
  Move(JournalState::kStatement);
}

void Journal::Abort() {
  if (state_ == JournalState::kGroup) {
    for (size_t i : killed_) writes_[i].dead = false;
    killed_.clear();
    writes_.resize(statement_start_);
    FindLiveWrites();
    return;
  }
  writes_.clear();
  live_.clear();
  if (state_ == JournalState::kStatement) Move(JournalState::kIdle);
}

void Journal::BeginGroup() {
  writes_.clear();
  Move(JournalState::kGroup);
  statement_start_ = 0;
  live_.clear();
  killed_.clear();
}

bool Journal::LeaveGroup() {
  if (state_ != JournalState::kGroup) return false;
  live_.clear();
  killed_.clear();
  return true;
}

void Journal::CommitGroup() {
  if (LeaveGroup()) Finish();
}

void Journal::AbortGroup() {
  if (!LeaveGroup()) return;
  writes_.clear();
  Move(JournalState::kIdle);
}

size_t Journal::RecordLength() const {
  size_t length = kRecordHeadSize + kRecordCrcSize;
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
  return EncodeJournalRecord(generation_, sequence_, entries);
}

void Journal::Commit() {
  // A statement of a group leaves its writes to the group's record.
  if (state_ == JournalState::kGroup) {
    killed_.clear();
    return;
  }
  if (state_ == JournalState::kStatement) Finish();
}

void Journal::Finish() {
  if (writes_.empty()) {
    live_.clear();
    Move(JournalState::kIdle);
    return;
  }
  if (needs_checkpoint() && end_ + RecordLength() > g_journal_size) CheckpointOrHalt();
  if (header_pending()) CheckpointOrHalt();
  AppendRecord(EncodeRecord());
  // Durable: the writes wait for the checkpoint, in order, a later write
  // over an earlier one.
  for (const Pending& w : writes_) {
    if (!w.dead) w.file->runs().Put(w.offset, w.bytes);
  }
  writes_.clear();
  live_.clear();
  Move(JournalState::kIdle);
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
  // The records must follow a flushed header of their generation.
  if (header_pending()) CheckpointOrHalt();
  AppendRecord(EncodeEntries(entries));
}

size_t Journal::pending_bytes() const {
  size_t bytes = 0;
  for (const auto& [tag, runs] : pending_) bytes += runs.bytes();
  return bytes;
}

IoStatus Journal::WritePending() {
  // Each file with runs: an open one of its extension, or the file opened
  // now when none is open any more.
  struct Target {
    PendingRuns* runs;
    JournaledFile* open;
    std::unique_ptr<File> opened;
    File& file() { return open != nullptr ? open->below() : *opened; }
  };
  std::vector<Target> targets;
  for (auto& [tag, runs] : pending_) {
    if (runs.empty()) continue;
    Target t{&runs, nullptr, nullptr};
    auto open = std::find_if(open_files_.begin(), open_files_.end(), [&](JournaledFile* f) { return f->tag() == tag; });
    if (open != open_files_.end()) {
      t.open = *open;
    } else if (IoStatus st = fs_.Open(WithExtension(data_path_, tag), OpenKind::kExisting, false, &t.opened);
               !st.ok()) {
      failed_path_ = WithExtension(data_path_, tag);
      return st;
    }
    targets.push_back(std::move(t));
  }
  // Every run once, in the order of the offsets, runs side by side in one
  // write; then each file's flush.
  for (Target& t : targets) {
    IoStatus st = t.runs->Stretches(
        [&](uint64_t offset, std::span<const uint8_t> bytes) { return t.file().WriteAt(offset, bytes); });
    if (!st.ok()) {
      failed_path_ = t.file().path();
      return st;
    }
  }
  for (Target& t : targets) {
    IoStatus st = t.open != nullptr && DeferredSync() ? SyncOrDefer(*t.open) : t.file().Sync();
    if (!st.ok()) {
      failed_path_ = t.file().path();
      return st;
    }
  }
  for (Target& t : targets) t.runs->clear();
  return {};
}

IoStatus Journal::Checkpoint() {
  if (!needs_checkpoint()) return {};
  // A bulk load's records stay while it holds them; a pending header is
  // still written.
  if (state_ == JournalState::kHeld && holds_records()) return {};
  if (holds_records()) {
    if (IoStatus st = WritePending(); !st.ok()) return st;
    // From here on no record of the old generation may be appended to,
    // whatever happens to the header: a failed header flush is retried
    // with the header written again.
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
  durable_generation_ = generation_;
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

IdleCheckpoints SetIdleCheckpoints(IdleCheckpoints rule) {
  const IdleCheckpoints before = g_idle_checkpoints;
  g_idle_checkpoints = rule;
  return before;
}

int64_t CheckpointWhenIdle(int64_t waited_ms) {
  const IdleCheckpoints& rule = g_idle_checkpoints;
  const bool paused = rule.pause_ms >= 0 && waited_ms >= rule.pause_ms;
  bool waiting = false;  // a journal holds records that a pause will checkpoint
  for (Journal* j : OpenJournals()) {
    if (!j->needs_checkpoint() || j->active()) continue;
    if (paused || j->used() >= rule.journal_bytes || !j->holds_records()) {
      j->CheckpointOrHalt();
    } else {
      waiting = waiting || rule.pause_ms >= 0;
    }
  }
  return waiting ? rule.pause_ms - waited_ms : -1;
}

}  // namespace storage
