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

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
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

  // The first `n` writes from now on (counting every file) still reach the
  // layer below; right after the n-th the power is off: later writes and
  // flushes do nothing and report success.
  void CutAfterWrites(int n);
  bool power_cut() const { return power_cut_; }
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
  IoStatus SyncDirectory(const std::string& dir) override;
  // After the cut these do nothing either, and an Open that would create
  // or truncate a file leaves the files below as they are.
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus Remove(const std::string& path) override;

 private:
  friend class FaultFile;
  struct Armed {
    FaultRule rule;
    int seen = 0;
    int fired = 0;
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
  // False when the power is off; counts the write (or the cut-back to
  // `offset` bytes) otherwise.
  bool PowerOnFor(File& below, uint64_t offset, std::span<const uint8_t> data, bool cut_back = false);
  void Flushed(const std::string& path) { unflushed_.erase(path); }
  // The latest write to `path` was flushed on its own (a write-through).
  void FlushedLastWrite(const std::string& path);

  std::vector<Armed> rules_;
  std::vector<Call> log_;
  int counts_[4] = {0, 0, 0, 0};
  int fired_ = 0;
  int cut_after_ = -1;  // < 0: no cut planned
  int writes_ = 0;
  bool power_cut_ = false;
  std::map<std::string, Unflushed> unflushed_;
};

}  // namespace storage
