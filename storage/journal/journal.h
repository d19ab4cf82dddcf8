#pragma once
// The redo journal of a data file (its name with the extension JNL, beside
// it, covered by the data file's lock). docs/journal_format.md has the byte
// table and the order of writes and flushes.
//
// A writing statement (ADD, PUT, DELETE) runs between Begin() and Commit().
// Meanwhile the writes it makes to the data, memo and key files of the set
// are kept in memory, and reads of those files see them. Commit() writes
// them as one record (the generation, the record's sequence number, the
// writes, a CRC-32C over all of it) and makes it durable with one direct,
// synchronous write: the statement is durable, and all or nothing, when
// Commit() returns. Its writes then stay in memory as the pending runs of
// their files (pending_runs.h), which every read of those files sees over
// what the files hold. A checkpoint writes each pending run to its file
// once, flushes the files written and starts the journal afresh with a new
// generation, overwriting it from its start: before a statement whose
// record would take the journal past its size, at close, at every end of
// the program that runs the exit hooks, and while the program waits for a
// key as CheckpointWhenIdle() decides. The pending runs never hold more
// than the journal's records, so the journal's size bounds them too.
//
// Opening replays every complete record of the current generation (the
// writes are physical: replaying twice gives the same bytes), flushes the
// files and starts afresh. A torn last record is dropped: its statement
// never returned. A record that fails its check but is followed by a good
// one is damage: the start is refused naming the journal, nothing written.
//
// A bulk job may gather statements into a group (BeginGroup): they make
// one record, durable and all or nothing together, with one flush.
//
// Every write to a file of the set is either in a record or made while the
// journal holds none (a write outside a statement checkpoints first), so
// that replaying never puts older bytes over newer ones.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "storage/file/file_layer.h"
#include "storage/journal/journal_format.h"
#include "storage/journal/pending_runs.h"

namespace storage {

inline constexpr uint64_t kDefaultJournalSize = 1024 * 1024;
inline constexpr uint64_t kFirstJournalSize = 64 * 1024;

// The size past which a statement checkpoints before it writes its record.
// A new journal is written out to kFirstJournalSize (or this size when it
// is smaller); a record that runs past its end makes it longer, in zeros up
// to twice its size (at most this size), once: later generations reuse it
// in place. Tests make it small to reach the checkpoint inside a statement.
void SetJournalSize(uint64_t bytes);
uint64_t JournalSize();

class JournaledFile;

// What the journal is doing, and what it lets the files of the set do:
//
//   state       writes to the files of the set          checkpoint
//   kIdle       go to the files (after a checkpoint)    yes
//   kStatement  kept for the statement's record         yes (its Commit's)
//   kGroup      kept for the group's record             yes
//   kHeld       a bulk load's own, beside the journal   no, while it holds
//                                                       records
//
// A statement's or a group's writes become pending runs when its record is
// durable, whatever the state; a checkpoint writes them to the files.
// How it moves (Journal::Move refuses any other move):
//
//   kIdle       Begin() -> kStatement, BeginGroup() -> kGroup,
//               Hold() -> kHeld
//   kStatement  Commit() -> kIdle, Abort() -> kIdle
//   kGroup      a statement's Begin(), Commit(), Abort() stay in kGroup;
//               CommitGroup() -> kIdle, AbortGroup() -> kIdle
//   kHeld       Release() -> kIdle
//
// Apart from it the journal knows whether the header of its generation is
// durable: a checkpoint whose header flush failed leaves it pending, and
// no record is written until a checkpoint has flushed it.
enum class JournalState { kIdle, kStatement, kGroup, kHeld };

class Journal {
 public:
  // Opens the journal of the data file at `data_path`, on which `data` is
  // open with its lock; creates and preallocates it when there is none.
  // Replays what it holds into the files of the set (the data file through
  // `data`) before anything else reads them. A damaged journal, or one
  // naming a file of the set that is missing, stops the program naming it
  // (error 36) before anything is written.
  static std::shared_ptr<Journal> Open(FileSystem& fs, const std::string& data_path, File& data);

  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // A file of the set whose writes go through the journal.
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file);
  // A file system whose files are wrapped so (the memo and key files).
  FileSystem& files() { return files_; }

  // Inside a group, Begin() only marks where the statement's writes start.
  void Begin();
  // Writes the statement's record and flushes the journal (while a bulk job
  // defers flushes, notes it: sync_policy.h); its writes become pending
  // runs. A failed write or flush of the record asks about a device error;
  // Retry writes the whole record again, Abort stops the program with
  // nothing of the statement kept.
  void Commit();
  // Forgets the statement's writes (a statement that stopped half way).
  void Abort();
  // A statement or a group runs: the writes to the files wait in memory.
  bool active() const { return state_ == JournalState::kStatement || state_ == JournalState::kGroup; }

  // A group: the statements between BeginGroup() and CommitGroup() make
  // one record, written and flushed by CommitGroup() as Commit() writes a
  // statement's: they are durable together, and all or nothing together.
  // Inside it each statement's Commit() keeps its writes with the group's,
  // and its Abort() forgets its own writes only. AbortGroup() forgets them
  // all. Reads see the writes of the group so far.
  // REQUIRES (BeginGroup): no statement or group active.
  void BeginGroup();
  void CommitGroup();
  void AbortGroup();
  bool in_group() const { return state_ == JournalState::kGroup; }

  // Writes every pending run to its file, flushes the files written, then
  // starts a new generation. Returns the first failure; the journal then
  // keeps its records and the runs stay pending (the next checkpoint writes
  // all of them again: a failed flush may have lost any of them). Does
  // nothing when it holds none.
  IoStatus Checkpoint();
  // The same, asking about a device error; Abort stops the program.
  void CheckpointOrHalt();

  // For a bulk load (bulk_load.h), which makes the changes itself: Hold()
  // stops every checkpoint until Release(), so that the load's records
  // stay until it is done; WriteBulkRecord() writes a record of `entries`
  // after the last one and makes it durable, asking about a device error,
  // without making any of its writes.
  // REQUIRES: no statement active; flushes not deferred (sync_policy.h).
  void Hold() { Move(JournalState::kHeld); }
  void Release() { Move(JournalState::kIdle); }
  void WriteBulkRecord(const std::vector<JournalEntry>& entries);
  bool holds_records() const { return end_ > kJournalHeaderSize; }
  bool needs_checkpoint() const { return holds_records() || header_pending(); }
  JournalState state() const { return state_; }

  const std::string& path() const { return path_; }
  uint64_t generation() const { return generation_; }
  // Bytes in use, header included.
  uint64_t used() const { return end_; }
  // The bytes of the pending runs of every file.
  size_t pending_bytes() const;

 private:
  friend class JournaledFile;
  struct Pending {
    JournaledFile* file;
    uint64_t offset;
    std::vector<uint8_t> bytes;
    bool dead = false;  // a later write of the group covers the same bytes
  };
  class Files final : public ForwardingFileSystem {
   public:
    Files(FileSystem& base, Journal& journal) : ForwardingFileSystem(base), journal_(journal) {}

   protected:
    std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override { return journal_.Wrap(std::move(file)); }

   private:
    Journal& journal_;
  };

  Journal(FileSystem& fs, std::string data_path, std::string path);
  // Reads the journal at OPEN: replays its records and starts a new
  // generation, or refuses it (error 36).
  void Recover(File& data);
  // Writes zeros from `written` up to the first size and starts generation
  // 1, flushed: a new journal, or one cut while it was made.
  void StartAfresh(uint64_t written);
  // StartGeneration() and a flush, asking about device errors.
  void StartGenerationOrHalt(uint64_t generation);
  // Writes zeros from `from` up to `to`.
  IoStatus Preallocate(uint64_t from, uint64_t to);
  // Writes the header of `generation` (not flushed) and starts the records
  // after it.
  IoStatus StartGeneration(uint64_t generation);
  // The statement's record: its bytes, and their number.
  std::vector<uint8_t> EncodeRecord() const;
  // A record of `entries`, of the current generation and sequence number.
  std::vector<uint8_t> EncodeEntries(const std::vector<JournalEntry>& entries) const;
  // Writes `record` after the last record and makes it durable (WriteRecord),
  // asking about a device error; it is then part of the generation.
  void AppendRecord(const std::vector<uint8_t>& record);
  size_t RecordLength() const;
  // Writes `record` after the last record and makes it durable (while a
  // bulk job defers flushes, notes it). Within the journal's size and with
  // nothing of it waiting for a flush, that is one write-through of whole
  // pages: the start of the first page again from tail_, the record, zeros
  // to the end of its last page (past the end are only bytes never read).
  IoStatus WriteRecord(std::span<const uint8_t> record, bool grows);
  // Makes tail_ what it is once `record` is written at end_.
  void KeepTail(std::span<const uint8_t> record);
  void Forget(JournaledFile* file);
  // Writes the pending runs to their files and flushes those files; the
  // runs are forgotten once every flush succeeded.
  IoStatus WritePending();

  FileSystem& fs_;
  Files files_;
  std::string data_path_;
  std::string path_;
  std::unique_ptr<File> file_;
  uint64_t generation_ = 0;
  uint64_t sequence_ = 1;  // of the next record
  uint64_t end_ = kJournalHeaderSize;
  uint64_t size_ = 0;  // of the file
  JournalState state_ = JournalState::kIdle;
  // The generation whose header is durable; another in generation_ is
  // pending.
  uint64_t durable_generation_ = 0;
  size_t statement_start_ = 0;  // inside a group: the statement's first write
  std::string failed_path_;     // the file of the checkpoint's failure
  std::vector<Pending> writes_;
  // The pending runs of each file of the set, by its extension: a file
  // opened again sees those of the one before.
  std::map<std::string, PendingRuns> pending_;
  // The live write of each run of bytes (file, offset, length) of the
  // statement or group, and inside a group the writes of earlier
  // statements that the running one made dead (its Abort brings them
  // back).
  std::map<std::tuple<const JournaledFile*, uint64_t, size_t>, size_t> live_;
  std::vector<size_t> killed_;
  // Keeps a write of the running statement in place of an earlier write of
  // the same bytes (of the statement, or inside a group of the group).
  void Keep(JournaledFile* file, uint64_t offset, std::span<const uint8_t> data);
  void FindLiveWrites();
  // Ends the group's bookkeeping, if one runs, leaving its writes to the
  // caller; false when none runs.
  bool LeaveGroup();
  // Moves to `to` as the table above allows; any other move is a fault of
  // the program and stops it.
  void Move(JournalState to);
  bool header_pending() const { return durable_generation_ != generation_; }
  // The record of the statement or group that runs, written and made
  // durable, then its writes kept as pending runs.
  void Finish();
  // The journal's bytes from the start of the page that holds end_ up to
  // end_ (the header, records), as the disk holds them.
  std::vector<uint8_t> tail_;
  std::vector<JournaledFile*> open_files_;
  std::weak_ptr<Journal> self_;
};

// Begin() at construction, Abort() at destruction unless committed; with a
// null journal it does nothing.
class JournalStatement {
 public:
  explicit JournalStatement(Journal* journal) : journal_(journal) {
    if (journal_ != nullptr) journal_->Begin();
  }
  ~JournalStatement() {
    if (journal_ != nullptr) journal_->Abort();
  }
  JournalStatement(const JournalStatement&) = delete;
  JournalStatement& operator=(const JournalStatement&) = delete;
  void Commit() {
    if (journal_ != nullptr) journal_->Commit();
    journal_ = nullptr;
  }

 private:
  Journal* journal_;
};

// Checkpoints every open journal that holds records, asking about device
// errors.
void CheckpointJournals();

// When a running program checkpoints while it waits for a key, besides the
// checkpoints that a statement (its record would take the journal past
// its size) and the close make: once the wait has lasted `pause_ms` (a
// negative value: never for a pause), or at once when a journal holds
// `journal_bytes` or more (header included; 0: at every wait).
struct IdleCheckpoints {
  int64_t pause_ms = 30000;
  uint64_t journal_bytes = kDefaultJournalSize / 2;
};
// Sets the rule and returns the one it replaced.
IdleCheckpoints SetIdleCheckpoints(IdleCheckpoints rule);
// Called by the key reader while it waits with nothing typed ahead,
// `waited_ms` after the wait began (each time the wait it asked for has
// passed): checkpoints, asking about device errors, each open journal the
// rule says is due. Returns how many milliseconds from now it wants to be
// called again in the same wait (a pause not yet over), or -1 for never.
int64_t CheckpointWhenIdle(int64_t waited_ms);

// Journal records made durable in this process so far, in every journal. A
// bulk job that halts while it commits compares it with the count before
// the commit to tell whether the commit got through.
uint64_t DurableJournalRecords();

}  // namespace storage
