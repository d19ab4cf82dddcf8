#pragma once
// A FileSystem that passes every call to another one and injects faults:
// a short write, a failed write or flush with a chosen errno (EIO, ENOSPC,
// ...), a failed read or open, on the n-th matching call or on every one,
// optionally only for paths that contain a given text. A "power cut" mode
// drops every write from the n-th on, as a crash would, so that tests can
// reopen what really reached the disk.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "storage/file_layer.h"

namespace storage {

enum class FaultOp { kOpen, kRead, kWrite, kSync };

struct FaultRule {
  FaultOp op = FaultOp::kWrite;
  std::string path_contains;  // empty: every file
  int nth = 1;                // 1-based count of matching calls; 0: every matching call
  int sys_errno = EIO;
  bool short_write = false;   // write the first half of the data before failing
  int times = 1;              // how often the rule fires once reached (0: for ever)
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  void AddRule(const FaultRule& rule);
  void ClearRules();
  // From the n-th write on (counting every file), writes and flushes do
  // nothing and report success: what is on disk is what a crash left.
  void CutPowerAfterWrites(int n);
  bool power_cut() const { return power_cut_; }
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

  IoStatus Open(const std::string& path, OpenKind kind, bool lock,
                std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  IoStatus SyncDirectory(const std::string& dir) override;
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  // A rename after a power cut does nothing, as a write would.
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus Remove(const std::string& path) override { return base_.Remove(path); }
  IoStatus CreateDirectory(const std::string& path) override {
    return base_.CreateDirectory(path);
  }

  // For the wrapped files: the fault for this call, or nullptr.
  const FaultRule* Match(FaultOp op, const std::string& path);
  bool DropWrite();

 private:
  struct Armed {
    FaultRule rule;
    int seen = 0;
    int fired = 0;
  };
  FileSystem& base_;
  std::vector<Armed> rules_;
  std::vector<Call> log_;
  int counts_[4] = {0, 0, 0, 0};
  int fired_ = 0;
  int cut_after_ = 0;
  int writes_ = 0;
  bool power_cut_ = false;
};

}  // namespace storage
