#include "support/fault_file_layer.h"

#include <algorithm>
#include <random>

namespace storage {

class FaultFile final : public ForwardingFile {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> base) : ForwardingFile(std::move(base)), fs_(fs) {}

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    if (const FaultRule* r = fs_.Match(FaultOp::kRead, path())) {
      *got = 0;
      return IoStatus::FromErrno(r->sys_errno);
    }
    return base().ReadAt(offset, out, got);
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    bool reached = false;
    return Write(offset, data, &reached);
  }

  IoStatus Sync() override {
    if (fs_.power_cut()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kSync, path())) return IoStatus::FromErrno(r->sys_errno);
    IoStatus st = base().Sync();
    if (st.ok()) fs_.Flushed(path());
    return st;
  }

  // A cut-back counts as a write: a fault rule on writes fails it, and a
  // power cut may keep or lose it like any write not flushed.
  IoStatus Truncate(uint64_t size) override {
    if (fs_.power_cut()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kWrite, path())) return IoStatus::FromErrno(r->sys_errno);
    uint64_t now = 0;
    IoStatus st = base().Size(&now);
    if (!st.ok() || now <= size) return st;
    if (!fs_.PowerOnFor(base(), size, {}, true)) return {};
    return base().Truncate(size);
  }

  // A write and a flush of its bytes alone: the file's other unflushed
  // writes stay unflushed outside them, and a cut right after the write
  // leaves it unflushed too.
  IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
    bool reached = false;
    IoStatus st = Write(offset, data, &reached);
    if (!st.ok() || !reached || fs_.power_cut()) return st;
    if (const FaultRule* r = fs_.Match(FaultOp::kSync, path())) return IoStatus::FromErrno(r->sys_errno);
    st = base().Sync();
    if (st.ok()) fs_.FlushedLastWrite(path());
    return st;
  }

 private:
  // *reached: the write reached the layer below, with the power on.
  IoStatus Write(uint64_t offset, std::span<const uint8_t> data, bool* reached) {
    if (fs_.power_cut()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kWrite, path())) {
      if (r->short_write && data.size() > 1) {
        std::span<const uint8_t> half = data.first(data.size() / 2);
        if (fs_.PowerOnFor(base(), offset, half)) {
          IoStatus st = base().WriteAt(offset, half);
          if (!st.ok()) return st;
        }
      }
      return IoStatus::FromErrno(r->sys_errno);
    }
    if (!fs_.PowerOnFor(base(), offset, data)) return {};
    *reached = true;
    return base().WriteAt(offset, data);
  }

  FaultFileSystem& fs_;
};

// A file opened for creation after the power went: it is not there, and
// nothing written to it goes anywhere.
class Nowhere final : public File {
 public:
  explicit Nowhere(std::string path) : path_(std::move(path)) {}
  IoStatus ReadAt(uint64_t, std::span<uint8_t>, size_t* got) override {
    *got = 0;
    return {};
  }
  IoStatus WriteAt(uint64_t, std::span<const uint8_t>) override { return {}; }
  IoStatus Size(uint64_t* size) override {
    *size = 0;
    return {};
  }
  IoStatus Truncate(uint64_t) override { return {}; }
  IoStatus Sync() override { return {}; }
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
};

const char* CrashModelName(CrashModel model) {
  switch (model) {
    case CrashModel::kKeepAll: return "all kept";
    case CrashModel::kKeepNone: return "none kept";
    case CrashModel::kRandomWrites: return "random writes kept";
    case CrashModel::kTornSectors: return "random sectors kept";
  }
  return "?";
}

void FaultFileSystem::AddRule(const FaultRule& rule) { rules_.push_back(Armed{rule}); }

void FaultFileSystem::ClearRules() { rules_.clear(); }

void FaultFileSystem::CutAfterWrites(int n) {
  cut_after_ = n;
  writes_ = 0;
  power_cut_ = n == 0;
}

bool FaultFileSystem::PowerOnFor(File& below, uint64_t offset, std::span<const uint8_t> data, bool cut_back) {
  if (power_cut_) return false;
  if (cut_after_ >= 0 && writes_ >= cut_after_) {
    power_cut_ = true;
    return false;
  }
  // The cut comes right after this write: not even a flush follows it.
  if (++writes_ == cut_after_) power_cut_ = true;
  auto [it, fresh] = unflushed_.try_emplace(below.path());
  if (fresh) {
    // Nothing written since the last flush: what is there now is what the
    // disk holds.
    uint64_t size = 0;
    if (below.Size(&size).ok()) {
      it->second.flushed.resize(size);
      size_t got = 0;
      (void)below.ReadAt(0, it->second.flushed, &got);
      it->second.flushed.resize(got);
    }
  }
  it->second.writes.push_back({offset, std::vector<uint8_t>(data.begin(), data.end()), cut_back});
  return true;
}

void FaultFileSystem::FlushedLastWrite(const std::string& path) {
  auto it = unflushed_.find(path);
  if (it == unflushed_.end() || it->second.writes.empty()) return;
  Unflushed& u = it->second;
  const Write last = std::move(u.writes.back());
  u.writes.pop_back();
  const uint64_t from = last.offset, to = last.offset + last.bytes.size();
  if (u.flushed.size() < to) u.flushed.resize(to, 0);
  std::copy(last.bytes.begin(), last.bytes.end(), u.flushed.begin() + static_cast<ptrdiff_t>(from));
  // Earlier writes are overwritten where these bytes lie; what they left
  // outside them is still unflushed.
  std::vector<Write> rest;
  for (Write& w : u.writes) {
    const uint64_t end = w.offset + w.bytes.size();
    if (w.cut_back || end <= from || w.offset >= to) {
      rest.push_back(std::move(w));
      continue;
    }
    if (w.offset < from) {
      rest.push_back(
          {w.offset, std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + static_cast<ptrdiff_t>(from - w.offset))});
    }
    if (end > to) {
      rest.push_back(
          {to, std::vector<uint8_t>(w.bytes.begin() + static_cast<ptrdiff_t>(to - w.offset), w.bytes.end())});
    }
  }
  u.writes = std::move(rest);
  if (u.writes.empty()) unflushed_.erase(it);
}

void FaultFileSystem::Crash(CrashModel model, uint64_t seed) {
  std::mt19937_64 random(seed);
  auto keep = [&] { return (random() & 1) != 0; };
  for (auto& [path, u] : unflushed_) {
    std::vector<uint8_t> image = u.flushed;
    auto put = [&image](uint64_t at, std::span<const uint8_t> bytes) {
      if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(at));
    };
    for (const Write& w : u.writes) {
      if (w.cut_back) {
        if (model == CrashModel::kKeepAll || (model != CrashModel::kKeepNone && keep())) {
          image.resize(std::min<uint64_t>(image.size(), w.offset));
        }
        continue;
      }
      switch (model) {
        case CrashModel::kKeepAll: put(w.offset, w.bytes); break;
        case CrashModel::kKeepNone: break;
        case CrashModel::kRandomWrites:
          if (keep()) put(w.offset, w.bytes);
          break;
        case CrashModel::kTornSectors: {
          uint64_t at = w.offset;
          const uint64_t end = w.offset + w.bytes.size();
          while (at < end) {
            const uint64_t sector_end = std::min(end, (at / kSectorSize + 1) * kSectorSize);
            // A lost sector before a kept one past the old end reads as
            // zero bytes.
            if (keep()) put(at, std::span(w.bytes).subspan(at - w.offset, sector_end - at));
            at = sector_end;
          }
          break;
        }
      }
    }
    std::unique_ptr<File> file;
    if (!base().Open(path, OpenKind::kCreate, false, &file).ok()) continue;
    if (!image.empty()) (void)file->WriteAt(0, image);
    (void)file->Sync();
  }
  unflushed_.clear();
}

const FaultRule* FaultFileSystem::Match(FaultOp op, const std::string& path) {
  ++counts_[static_cast<int>(op)];
  log_.push_back({op, path});
  for (Armed& a : rules_) {
    if (a.rule.op != op) continue;
    if (!a.rule.path_contains.empty() && path.find(a.rule.path_contains) == std::string::npos) continue;
    ++a.seen;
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

IoStatus FaultFileSystem::Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) {
  if (const FaultRule* r = Match(FaultOp::kOpen, path)) return IoStatus::FromErrno(r->sys_errno);
  // With the power off no file comes into being and none is cut to
  // nothing: what the program opens so is a file of nowhere.
  if (power_cut_ && (kind == OpenKind::kCreate || kind == OpenKind::kCreateNew)) {
    if (kind == OpenKind::kCreateNew && base().Exists(path)) return IoStatus::FromErrno(EEXIST);
    if (!base().Exists(path)) {
      *file = std::make_unique<FaultFile>(*this, std::make_unique<Nowhere>(path));
      return {};
    }
    kind = OpenKind::kExisting;
  }
  std::unique_ptr<File> below;
  IoStatus st = base().Open(path, kind, lock, &below);
  if (!st.ok()) return st;
  *file = std::make_unique<FaultFile>(*this, std::move(below));
  return {};
}

IoStatus FaultFileSystem::SyncDirectory(const std::string& dir) {
  if (power_cut_) return {};
  if (const FaultRule* r = Match(FaultOp::kSync, dir)) return IoStatus::FromErrno(r->sys_errno);
  return base().SyncDirectory(dir);
}

IoStatus FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (power_cut_) return {};
  IoStatus st = base().Rename(from, to);
  if (st.ok()) {
    auto it = unflushed_.find(from);
    if (it != unflushed_.end()) {
      unflushed_[to] = std::move(it->second);
      unflushed_.erase(from);
    }
  }
  return st;
}

IoStatus FaultFileSystem::Remove(const std::string& path) {
  if (power_cut_) return {};
  IoStatus st = base().Remove(path);
  if (st.ok()) unflushed_.erase(path);
  return st;
}

}  // namespace storage
