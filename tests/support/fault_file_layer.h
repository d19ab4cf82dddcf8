#pragma once
// A file layer that injects faults and power cuts, for tests.
//
// Faults: a short write, a failed write or flush with a chosen errno (EIO,
// ENOSPC, ...), a failed read or open, on the n-th matching call or on
// every one, optionally only for paths that contain a given text.
//
// Power cuts: the layer keeps, per file, the writes made since that file's
// last flush (they are in the layer below, as in a page cache). A cut after
// the n-th write makes every later write and flush do nothing; Crash() then
// decides what of the unflushed writes the disk kept, as a real power cut
// may: all of them, none, a seeded random subset, or a seeded random subset
// of their 512-byte sectors (a write torn at sector boundaries), and leaves
// exactly that in the files below. A flushed write is never lost. A
// cut-back (Truncate) is a write of its own here: kept or lost as a whole.
//
// Names go the same way: a file created, renamed or removed since the last
// flush of its directory (SyncDirectory) may lose that change at a cut.
// Each change of a name is kept or lost as a whole (a rename moves the
// name in one step or not at all) under the same model and seed as the
// writes: all kept, none kept, or a random subset, replayed in order on the
// names as the last flush of their directory left them. A file that keeps
// no name is gone; a removal that is lost gives the file back with what
// the disk held of it.

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

enum class FaultOp { kOpen, kRead, kWrite, kSync };

struct FaultRule {
  FaultOp op = FaultOp::kWrite;
  std::string path_contains;  // empty: every file
  int nth = 1;                // 1-based count of matching calls; 0: every matching call
  int sys_errno = EIO;
  bool short_write = false;  // write the first half of the data before failing
  int times = 1;             // how often the rule fires once reached (0: for ever)
  // A read: hand back the first half of the bytes asked for, and success,
  // as a read cut short by the device or a file shrinking under it does.
  bool short_read = false;
};

// What a power cut leaves of the writes that were not flushed.
enum class CrashModel {
  kKeepAll,
  kKeepNone,
  kRandomWrites,  // each write kept or lost as a whole
  kTornSectors,   // each 512-byte sector of each write kept or lost
};
inline constexpr CrashModel kCrashModels[] = {CrashModel::kKeepAll, CrashModel::kKeepNone, CrashModel::kRandomWrites,
                                              CrashModel::kTornSectors};
const char* CrashModelName(CrashModel model);
inline constexpr size_t kSectorSize = 512;

class FaultFileSystem final : public ForwardingFileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

  void AddRule(const FaultRule& rule);
  void ClearRules();

  // The first `n` writes from now on (counting every file, and counting
  // each creation, rename and removal of a name as one) still reach the
  // layer below; right after the n-th the power is off: later writes,
  // changes of names and flushes do nothing and report success.
  void CutAfterWrites(int n);
  bool power_cut() const { return power_cut_; }
  // The writes and changes of names made with the power on so far, the
  // places a cut may come after.
  int steps() const { return steps_; }
  // Leaves in the files below what the disk kept of their unflushed writes
  // under `model` (`seed` chooses the subset), and forgets those writes.
  // Call it after the cut, before the files are opened again.
  void Crash(CrashModel model, uint64_t seed);

  // Calls seen so far, per kind (for choosing n in a test).
  int calls(FaultOp op) const { return counts_[static_cast<int>(op)]; }
  // Every call seen, in order: what and on which path (the directory for
  // a directory flush).
  struct Call {
    FaultOp op;
    std::string path;
  };
  const std::vector<Call>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Faults injected so far.
  int fired() const { return fired_; }

  IoStatus Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) override;
  // Makes the changes of the names in `dir` durable.
  IoStatus SyncDirectory(const std::string& dir) override;
  // After the cut these do nothing either, and an Open that would create
  // or truncate a file leaves the files below as they are.
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus Remove(const std::string& path) override;

  // Names created, renamed or removed in `dir` since its last flush.
  size_t unflushed_names(const std::string& dir) const;

 private:
  friend class FaultFile;
  // Which file a name leads to: files are told apart by an id the layer
  // gives each the first time it sees it.
  using FileId = uint64_t;
  struct Armed {
    FaultRule rule;
    int seen = 0;
    int fired = 0;
  };
  struct NameChange {
    enum Kind { kCreate, kRename, kRemove } kind;
    std::string from;  // kRename, kRemove
    std::string to;    // kCreate, kRename
    FileId id;
  };
  struct Write {
    uint64_t offset;  // of a cut-back: the length it leaves
    std::vector<uint8_t> bytes;
    bool cut_back = false;
  };
  // A file's content at its last flush and the writes made since.
  struct Unflushed {
    std::vector<uint8_t> flushed;
    std::vector<Write> writes;
  };

  const FaultRule* Match(FaultOp op, const std::string& path);
  // False when the power is off; counts one write or change of a name
  // otherwise, and turns the power off after it when it is the planned one.
  bool Step();
  // False when the power is off; counts the write (or the cut-back to
  // `offset` bytes) to file `id` otherwise.
  bool PowerOnFor(FileId id, File& below, uint64_t offset, std::span<const uint8_t> data, bool cut_back = false);
  void Flushed(FileId id) { unflushed_.erase(id); }
  // The latest write to file `id` was flushed on its own (a write-through).
  void FlushedLastWrite(FileId id);

  // The file `path` names now below (a new id for a name not seen yet).
  FileId IdOf(const std::string& path);
  // Before the first change of `path` since its directory's flush: what it
  // names now is what the disk holds.
  void Changing(const std::string& path);
  // Before file `id` loses its name `path` below: when no other name leads
  // to it, what the disk holds of it is kept here for a cut that loses the
  // change.
  void Unnaming(FileId id, const std::string& path);
  // What the disk holds of file `id` after a cut, its unflushed writes
  // settled already in `settled`.
  std::vector<uint8_t> ContentAfterCut(FileId id, const std::map<FileId, std::vector<uint8_t>>& settled);

  std::vector<Armed> rules_;
  std::vector<Call> log_;
  int counts_[4] = {0, 0, 0, 0};
  int fired_ = 0;
  int cut_after_ = -1;  // < 0: no cut planned
  int writes_ = 0;
  int steps_ = 0;
  bool power_cut_ = false;
  std::map<FileId, Unflushed> unflushed_;
  FileId next_id_ = 1;
  std::map<std::string, FileId> ids_;                            // every name seen that is there below
  std::map<std::string, std::optional<FileId>> durable_;         // names changed since the flush, as it left them
  std::map<std::string, std::vector<NameChange>> name_changes_;  // by directory, in order
  std::map<FileId, std::vector<uint8_t>> unnamed_;               // files that lost their last name below
};

}  // namespace storage
