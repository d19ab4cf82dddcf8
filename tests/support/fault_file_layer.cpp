#include "support/fault_file_layer.h"

#include <algorithm>
#include <functional>
#include <random>

namespace storage {

class FaultFile final : public ForwardingFile {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> base, FaultFileSystem::FileId id)
      : ForwardingFile(std::move(base)), fs_(fs), id_(id) {}

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    if (const FaultRule* r = fs_.Match(FaultOp::kRead, path())) {
      if (r->short_read && out.size() > 1) return base().ReadAt(offset, out.first(out.size() / 2), got);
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
    if (st.ok()) fs_.Flushed(id_);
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
    if (!fs_.PowerOnFor(id_, base(), size, {}, true)) return {};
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
    if (st.ok()) fs_.FlushedLastWrite(id_);
    return st;
  }

 private:
  // *reached: the write reached the layer below, with the power on.
  IoStatus Write(uint64_t offset, std::span<const uint8_t> data, bool* reached) {
    if (fs_.power_cut()) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kWrite, path())) {
      if (r->short_write && data.size() > 1) {
        std::span<const uint8_t> half = data.first(data.size() / 2);
        if (fs_.PowerOnFor(id_, base(), offset, half)) {
          IoStatus st = base().WriteAt(offset, half);
          if (!st.ok()) return st;
        }
      }
      return IoStatus::FromErrno(r->sys_errno);
    }
    if (!fs_.PowerOnFor(id_, base(), offset, data)) return {};
    *reached = true;
    return base().WriteAt(offset, data);
  }

  FaultFileSystem& fs_;
  FaultFileSystem::FileId id_;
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

bool FaultFileSystem::PowerOnFor(FileId id, File& below, uint64_t offset, std::span<const uint8_t> data,
                                 bool cut_back) {
  if (!Step()) return false;
  auto [it, fresh] = unflushed_.try_emplace(id);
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

bool FaultFileSystem::Step() {
  if (power_cut_) return false;
  if (cut_after_ >= 0 && writes_ >= cut_after_) {
    power_cut_ = true;
    return false;
  }
  ++steps_;
  // The cut comes right after this step: not even a flush follows it.
  if (++writes_ == cut_after_) power_cut_ = true;
  return true;
}

void FaultFileSystem::FlushedLastWrite(FileId id) {
  auto it = unflushed_.find(id);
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

namespace {

// What the disk kept of `u` under `model`: its flushed bytes, then each
// write kept or lost as the model says.
std::vector<uint8_t> Settle(const std::vector<uint8_t>& flushed, const auto& writes, CrashModel model,
                            const std::function<bool()>& keep) {
  std::vector<uint8_t> image = flushed;
  auto put = [&image](uint64_t at, std::span<const uint8_t> bytes) {
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(at));
  };
  for (const auto& w : writes) {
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
  return image;
}

std::vector<uint8_t> ReadWhole(FileSystem& fs, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::unique_ptr<File> file;
  uint64_t size = 0;
  if (!fs.Open(path, OpenKind::kReadOnly, false, &file).ok() || !file->Size(&size).ok()) return bytes;
  bytes.resize(size);
  size_t got = 0;
  (void)file->ReadAt(0, bytes, &got);
  bytes.resize(got);
  return bytes;
}

}  // namespace

void FaultFileSystem::Crash(CrashModel model, uint64_t seed) {
  std::mt19937_64 random(seed);
  const std::function<bool()> keep = [&] { return (random() & 1) != 0; };
  std::map<FileId, std::vector<uint8_t>> settled;
  for (auto& [id, u] : unflushed_) settled[id] = Settle(u.flushed, u.writes, model, keep);

  // The names changed since their directory's flush: from what the flush
  // left, each change kept or lost as a whole, in order.
  std::map<std::string, std::optional<FileId>> names = durable_;
  for (auto& [dir, changes] : name_changes_) {
    for (const NameChange& c : changes) {
      if (!(model == CrashModel::kKeepAll || (model != CrashModel::kKeepNone && keep()))) continue;
      if (c.kind == NameChange::kCreate) {
        names[c.to] = c.id;
      } else if (c.kind == NameChange::kRename) {
        names[c.to] = c.id;
        if (names[c.from] == c.id) names[c.from] = std::nullopt;
      } else {
        names[c.from] = std::nullopt;
      }
    }
  }
  std::map<std::string, std::vector<uint8_t>> contents;
  for (const auto& [path, id] : names) {
    if (id) contents[path] = ContentAfterCut(*id, settled);
  }
  // The other files with writes the cut settled keep their names.
  for (const auto& [path, id] : ids_) {
    if (!names.count(path) && settled.count(id)) contents[path] = settled[id];
  }
  for (const auto& [path, id] : names) {
    if (base().Exists(path)) (void)base().Remove(path);
  }
  for (const auto& [path, bytes] : contents) {
    std::unique_ptr<File> file;
    if (!base().Open(path, OpenKind::kCreate, false, &file).ok()) continue;
    if (!bytes.empty()) (void)file->WriteAt(0, bytes);
    (void)file->Sync();
  }
  unflushed_.clear();
  ids_.clear();
  durable_.clear();
  name_changes_.clear();
  unnamed_.clear();
}

std::vector<uint8_t> FaultFileSystem::ContentAfterCut(FileId id,
                                                      const std::map<FileId, std::vector<uint8_t>>& settled) {
  if (auto it = settled.find(id); it != settled.end()) return it->second;
  for (const auto& [path, named] : ids_) {
    if (named == id) return ReadWhole(base(), path);
  }
  if (auto it = unnamed_.find(id); it != unnamed_.end()) return it->second;
  return {};
}

FaultFileSystem::FileId FaultFileSystem::IdOf(const std::string& path) {
  auto [it, fresh] = ids_.try_emplace(path, next_id_);
  if (fresh) ++next_id_;
  return it->second;
}

void FaultFileSystem::Changing(const std::string& path) {
  if (durable_.count(path)) return;
  durable_[path] = base().Exists(path) ? std::optional<FileId>(IdOf(path)) : std::nullopt;
}

void FaultFileSystem::Unnaming(FileId id, const std::string& path) {
  for (const auto& [other, named] : ids_) {
    if (named == id && other != path) return;
  }
  // With writes not flushed, the cut settles what the disk holds of it.
  if (!unflushed_.count(id) && !unnamed_.count(id)) unnamed_[id] = ReadWhole(base(), path);
}

size_t FaultFileSystem::unflushed_names(const std::string& dir) const {
  auto it = name_changes_.find(dir);
  return it == name_changes_.end() ? 0 : it->second.size();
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
  const bool creating = kind == OpenKind::kCreate || kind == OpenKind::kCreateNew;
  // With the power off no file comes into being and none is cut to
  // nothing: what the program opens so is a file of nowhere.
  if (power_cut_ && creating) {
    if (kind == OpenKind::kCreateNew && base().Exists(path)) return IoStatus::FromErrno(EEXIST);
    if (!base().Exists(path)) {
      *file = std::make_unique<FaultFile>(*this, std::make_unique<Nowhere>(path), 0);
      return {};
    }
    kind = OpenKind::kExisting;
  }
  const bool there = base().Exists(path);
  if (creating && !there && !Step()) {
    *file = std::make_unique<FaultFile>(*this, std::make_unique<Nowhere>(path), 0);
    return {};
  }
  // Emptying a file that is there is a cut-back of its own, which a cut
  // keeps or loses as any write.
  const bool empty_it = kind == OpenKind::kCreate && there;
  if (creating && !there) Changing(path);
  std::unique_ptr<File> below;
  IoStatus st = base().Open(path, empty_it ? OpenKind::kExisting : kind, lock, &below);
  if (!st.ok()) return st;
  if (creating && !there) {
    ids_.erase(path);
    const FileId id = IdOf(path);
    name_changes_[DirectoryOf(path)].push_back({NameChange::kCreate, "", path, id});
  }
  *file = std::make_unique<FaultFile>(*this, std::move(below), IdOf(path));
  if (empty_it) return (*file)->Truncate(0);
  return {};
}

IoStatus FaultFileSystem::SyncDirectory(const std::string& dir) {
  if (power_cut_) return {};
  if (const FaultRule* r = Match(FaultOp::kSync, dir)) return IoStatus::FromErrno(r->sys_errno);
  IoStatus st = base().SyncDirectory(dir);
  if (!st.ok()) return st;
  name_changes_.erase(dir);
  for (auto it = durable_.begin(); it != durable_.end();) {
    it = DirectoryOf(it->first) == dir ? durable_.erase(it) : std::next(it);
  }
  return {};
}

IoStatus FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (power_cut_) return {};
  if (!base().Exists(from)) return base().Rename(from, to);
  const bool replaces = base().Exists(to);
  if (!Step()) return {};
  const FileId id = IdOf(from);
  Changing(from);
  Changing(to);
  if (replaces) Unnaming(IdOf(to), to);
  IoStatus st = base().Rename(from, to);
  if (!st.ok()) return st;
  ids_.erase(from);
  ids_[to] = id;
  name_changes_[DirectoryOf(to)].push_back({NameChange::kRename, from, to, id});
  return {};
}

IoStatus FaultFileSystem::Remove(const std::string& path) {
  if (power_cut_) return {};
  if (!base().Exists(path)) return base().Remove(path);
  if (!Step()) return {};
  const FileId id = IdOf(path);
  Changing(path);
  Unnaming(id, path);
  IoStatus st = base().Remove(path);
  if (!st.ok()) return st;
  ids_.erase(path);
  name_changes_[DirectoryOf(path)].push_back({NameChange::kRemove, path, "", id});
  return {};
}

}  // namespace storage
