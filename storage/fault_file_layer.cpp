/*
 * Wraps another file system and makes chosen calls fail. Reads, writes and flushes on a wrapped
 * file ask its file system first: DropWrite decides about the power cut, Match looks for a rule
 * that fires, and with neither the call goes on to the real file. Rules, counts and log are shared
 * by the files opened here, so the file system must outlive them.
 */
#include "storage/fault_file_layer.h"

namespace storage {
namespace {

class FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> base) : fs_(fs), base_(std::move(base)) {}

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    if (const FaultRule* r = fs_.Match(FaultOp::kRead, path())) {
      *got = 0;
      return IoStatus::FromErrno(r->sys_errno);
    }
    return base_->ReadAt(offset, out, got);
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    // Asked before Match, so a write lost to the power cut is neither logged nor counted against a
    // rule.
    if (fs_.DropWrite()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kWrite, path())) {
      // Half is rounded down: of 5 bytes, 2 reach the file, and a single byte is not written at
      // all.
      if (r->short_write && data.size() > 1) {
        IoStatus st = base_->WriteAt(offset, data.first(data.size() / 2));
        if (!st.ok()) return st;
      }
      return IoStatus::FromErrno(r->sys_errno);
    }
    return base_->WriteAt(offset, data);
  }

  IoStatus Size(uint64_t* size) override { return base_->Size(size); }

  IoStatus Sync() override {
    if (fs_.power_cut()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kSync, path())) return IoStatus::FromErrno(r->sys_errno);
    return base_->Sync();
  }

  const std::string& path() const override { return base_->path(); }

 private:
  FaultFileSystem& fs_;
  std::unique_ptr<File> base_;
};

}  // namespace

void FaultFileSystem::AddRule(const FaultRule& rule) { rules_.push_back(Armed{rule}); }

void FaultFileSystem::ClearRules() { rules_.clear(); }

void FaultFileSystem::CutPowerAfterWrites(int n) {
  cut_after_ = n;
  writes_ = 0;
  power_cut_ = false;
}

// Counts only while a cut is set. With n = 3 the first two writes or renames pass, and the third
// and those after it are lost.
bool FaultFileSystem::DropWrite() {
  if (cut_after_ <= 0) return false;
  if (!power_cut_ && ++writes_ >= cut_after_) power_cut_ = true;
  return power_cut_;
}

// The first rule that fires ends the search, so later rules do not count that call. The pointer
// leads into rules_ and is good only until AddRule or ClearRules.
const FaultRule* FaultFileSystem::Match(FaultOp op, const std::string& path) {
  ++counts_[static_cast<int>(op)];
  log_.push_back({op, path});
  for (Armed& a : rules_) {
    if (a.rule.op != op) continue;
    if (!a.rule.path_contains.empty() && path.find(a.rule.path_contains) == std::string::npos) continue;
    ++a.seen;
    // With nth = 3 and times = 2 the rule fires on its third and fourth matching calls, then is
    // spent.
    const bool reached = a.rule.nth == 0 || a.seen >= a.rule.nth;
    const bool spent = a.rule.times != 0 && a.fired >= a.rule.times;
    if (reached && !spent) {
      ++a.fired;
      ++fired_;
      return &a.rule;
    }
  }
  return nullptr;
}

IoStatus FaultFileSystem::Open(const std::string& path, OpenKind kind, bool lock,
                               std::unique_ptr<File>* file) {
  if (const FaultRule* r = Match(FaultOp::kOpen, path)) return IoStatus::FromErrno(r->sys_errno);
  std::unique_ptr<File> base;
  IoStatus st = base_.Open(path, kind, lock, &base);
  if (!st.ok()) return st;
  *file = std::make_unique<FaultFile>(*this, std::move(base));
  return {};
}

IoStatus FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (DropWrite()) return {};
  if (const FaultRule* r = Match(FaultOp::kWrite, to)) return IoStatus::FromErrno(r->sys_errno);
  return base_.Rename(from, to);
}

IoStatus FaultFileSystem::SyncDirectory(const std::string& dir) {
  if (power_cut_) return {};
  if (const FaultRule* r = Match(FaultOp::kSync, dir)) return IoStatus::FromErrno(r->sys_errno);
  return base_.SyncDirectory(dir);
}

}  // namespace storage
