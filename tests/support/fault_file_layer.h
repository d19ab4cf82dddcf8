#pragma once
// A file layer that injects faults and power cuts, for tests.
//
// Faults: a short write, a failed write or flush with a chosen errno (EIO,
// ENOSPC, ...), a failed read, open or rename, on the n-th matching call or on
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
//
// Threads: the layer may be used from several threads at once; its calls
// take turns. The thread that made the layer is the owner. Calls from any
// other thread (the key builds of an import or a repair, a sorter's run
// writer) are counted per file, by the name the call concerns, so that a
// count does not depend on how the threads happen to interleave: while the
// owner waits, the k-th call of each file counts as the count the owner
// had left off at plus k, and the owner's next call comes after the
// furthest of them. A cut after step n so leaves every file written on
// other threads cut after its own (n - count)-th step, which a power cut
// at one moment can leave, since those threads do not wait for each other.
// A fault rule's n-th call is counted the same way (each file written on
// other threads meets it at its own n-th call). What a crash keeps of a
// file's writes, and of each change of a name, is drawn from the seed and
// that file's or name's own identity (its name without the folder, so that
// a test in a new temporary folder each run gets the same draws), never
// from the order in which the threads made them: one seed gives one state. (The owner making steps
// while other threads do, as an import's gathering does beside a sorter
// that spills, still gives states a cut can leave, but which ones depends
// on the timing.)

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

// kRename: a change of a name (the path matched is the name it had).
enum class FaultOp { kOpen, kRead, kWrite, kSync, kRename };
inline constexpr int kFaultOps = 5;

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
  // changes of names and flushes do nothing and report success. A file
  // written on another thread is cut after its own (n - count)-th step
  // (above); with a `seed`, up to two of its steps later, as the seed and
  // its name choose, so that files of one length are cut apart too.
  void CutAfterWrites(int n, uint64_t seed = 0);
  bool power_cut() const;
  // The writes and changes of names made with the power on so far, the
  // places a cut may come after.
  int steps() const;
  // Leaves in the files below what the disk kept of their unflushed writes
  // under `model` (`seed` chooses the subset), and forgets those writes.
  // Call it after the cut, before the files are opened again.
  void Crash(CrashModel model, uint64_t seed);

  // Calls seen so far, per kind (for choosing n in a test).
  int calls(FaultOp op) const;
  // Every call seen, in order: what and on which path (the directory for
  // a directory flush).
  struct Call {
    FaultOp op;
    std::string path;
  };
  // REQUIRES: no other thread uses the layer meanwhile.
  const std::vector<Call>& log() const { return log_; }
  void ClearLog();
  // Faults injected so far.
  int fired() const;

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
    // While other threads make calls: each file's matching calls since the
    // owner's last one, and the fired count then.
    std::map<std::string, int> seen_by_file;
    std::map<std::string, int> fired_by_file;
  };
  // The calls of other threads since the owner's last call, per file.
  struct SideCalls {
    bool open = false;
    int writes_before = 0;  // writes_ when they began
    std::map<std::string, int> steps;
    std::map<std::string, bool> off;  // the power went for that file
    std::map<std::string, int> counts[kFaultOps];
    int most_steps = 0;
    int most_counts[kFaultOps] = {};
    bool cut = false;  // some file's power went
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
  // (of `path`) otherwise, and turns the power off after it when it is the
  // planned one.
  bool Step(const std::string& path);
  // False when the power is off for `path`: for the owner, the power; for
  // another thread, that or the power of the file.
  bool PowerOff(const std::string& path);
  // The owner's call: the other threads' calls since its last one are
  // done, and it comes after the furthest of them (the power is off when
  // a cut came among them).
  void OwnerCalls();
  // Another thread's call: the owner's count so far is where the files'
  // own counts start from.
  void OtherThreadCalls();
  bool FromOwner() const { return std::this_thread::get_id() == owner_; }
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

  mutable std::recursive_mutex lock_;
  std::thread::id owner_ = std::this_thread::get_id();
  SideCalls side_;
  std::vector<Armed> rules_;
  std::vector<Call> log_;
  int counts_[kFaultOps] = {};
  int fired_ = 0;
  int cut_after_ = -1;  // < 0: no cut planned
  uint64_t cut_seed_ = 0;
  int writes_ = 0;
  int steps_ = 0;
  bool power_cut_ = false;
  std::map<FileId, Unflushed> unflushed_;
  FileId next_id_ = 1;
  std::map<std::string, FileId> ids_;                            // every name seen that is there below
  std::map<std::string, std::optional<FileId>> durable_;         // names changed since the flush, as it left them
  std::map<std::string, std::vector<NameChange>> name_changes_;  // by directory, in order
  std::map<FileId, std::vector<uint8_t>> unnamed_;               // files that lost their last name below
  // What a crash draws from for each file: the name it was first seen by
  // (without its folder), and how many files that path had led to before.
  std::map<FileId, std::string> identity_;
  std::map<std::string, int> files_named_;
};

}  // namespace storage
