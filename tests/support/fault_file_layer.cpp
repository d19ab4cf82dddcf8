#include "support/fault_file_layer.h"

#include <algorithm>
#include <functional>
#include <random>

namespace storage {

namespace {

// A file's name without its folder: what its draws come from, so that a
// test in a new temporary folder each run still gets the same ones.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FNV-1a: the same on every run and every build, unlike std::hash.
uint64_t IdentityHash(const std::string& identity) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : identity) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

class FaultFile final : public ForwardingFile {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> base, FaultFileSystem::FileId id)
      : ForwardingFile(std::move(base)), fs_(fs), id_(id) {}

  IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    if (const FaultRule* r = fs_.Match(FaultOp::kRead, path())) {
      if (r->short_read && out.size() > 1) return base().ReadAt(offset, out.first(out.size() / 2), got);
      *got = 0;
      return IoStatus::FromErrno(r->sys_errno);
    }
    return base().ReadAt(offset, out, got);
  }

  IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    bool reached = false;
    return Write(offset, data, &reached);
  }

  IoStatus Sync() override {
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    if (fs_.PowerOff(path())) return {};
    if (const FaultRule* r = fs_.Match(FaultOp::kSync, path())) return IoStatus::FromErrno(r->sys_errno);
    IoStatus st = base().Sync();
    if (st.ok()) fs_.Flushed(id_);
    return st;
  }

  IoStatus Size(uint64_t* size) override {
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    return base().Size(size);
  }

  // A cut-back counts as a write: a fault rule on writes fails it, and a
  // power cut may keep or lose it like any write not flushed.
  IoStatus Truncate(uint64_t size) override {
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    if (fs_.PowerOff(path())) return {};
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
    const std::lock_guard<std::recursive_mutex> hold(fs_.lock_);
    bool reached = false;
    IoStatus st = Write(offset, data, &reached);
    if (!st.ok() || !reached || fs_.PowerOff(path())) return st;
    if (const FaultRule* r = fs_.Match(FaultOp::kSync, path())) return IoStatus::FromErrno(r->sys_errno);
    st = base().Sync();
    if (st.ok()) fs_.FlushedLastWrite(id_);
    return st;
  }

 private:
  // *reached: the write reached the layer below, with the power on.
  IoStatus Write(uint64_t offset, std::span<const uint8_t> data, bool* reached) {
    if (fs_.PowerOff(path())) return {};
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

void FaultFileSystem::AddRule(const FaultRule& rule) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OwnerCalls();
  Armed armed;
  armed.rule = rule;
  rules_.push_back(std::move(armed));
}

void FaultFileSystem::ClearRules() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OwnerCalls();
  rules_.clear();
}

void FaultFileSystem::ClearLog() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  log_.clear();
}

void FaultFileSystem::CutAfterWrites(int n, uint64_t seed) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OwnerCalls();
  cut_after_ = n;
  cut_seed_ = seed;
  writes_ = 0;
  power_cut_ = n == 0;
}

bool FaultFileSystem::power_cut() const {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return power_cut_ || side_.cut;
}

int FaultFileSystem::steps() const {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return steps_ + side_.most_steps;
}

int FaultFileSystem::calls(FaultOp op) const {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return counts_[static_cast<int>(op)] + side_.most_counts[static_cast<int>(op)];
}

int FaultFileSystem::fired() const {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return fired_;
}

void FaultFileSystem::OwnerCalls() {
  if (!side_.open) return;
  if (side_.cut) power_cut_ = true;
  writes_ = side_.writes_before + side_.most_steps;
  steps_ += side_.most_steps;
  for (int op = 0; op < kFaultOps; ++op) counts_[op] += side_.most_counts[op];
  for (Armed& a : rules_) {
    int most = 0;
    for (const auto& [path, seen] : a.seen_by_file) most = std::max(most, seen);
    for (const auto& [path, fired] : a.fired_by_file) a.fired += fired;
    a.seen += most;
    a.seen_by_file.clear();
    a.fired_by_file.clear();
  }
  side_ = SideCalls{};
}

void FaultFileSystem::OtherThreadCalls() {
  if (side_.open) return;
  side_.open = true;
  side_.writes_before = writes_;
}

bool FaultFileSystem::PowerOff(const std::string& path) {
  if (FromOwner()) OwnerCalls();
  if (power_cut_) return true;
  if (FromOwner()) return false;
  const auto it = side_.off.find(path);
  return it != side_.off.end() && it->second;
}

bool FaultFileSystem::PowerOnFor(FileId id, File& below, uint64_t offset, std::span<const uint8_t> data,
                                 bool cut_back) {
  if (!Step(below.path())) return false;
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

bool FaultFileSystem::Step(const std::string& path) {
  if (PowerOff(path)) return false;
  if (FromOwner()) {
    if (cut_after_ >= 0 && writes_ >= cut_after_) {
      power_cut_ = true;
      return false;
    }
    ++steps_;
    // The cut comes right after this step: not even a flush follows it.
    if (++writes_ == cut_after_) power_cut_ = true;
    return true;
  }
  // Another thread's: the file's own k-th step since the owner's last
  // call, the power going for that file right after the planned one.
  OtherThreadCalls();
  const int k = ++side_.steps[path];
  side_.most_steps = std::max(side_.most_steps, k);
  // With a seed, each file's power goes up to two of its steps later.
  const int later = cut_seed_ == 0 ? 0 : static_cast<int>(IdentityHash(std::to_string(cut_seed_) + NameOf(path)) % 3);
  if (cut_after_ >= 0 && side_.writes_before + k >= cut_after_ + later) {
    side_.off[path] = true;
    side_.cut = true;
  }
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
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OwnerCalls();
  // Each file's and each change's draws come from the seed and its own
  // identity, whatever the order the threads made them in.
  std::mt19937_64 random;
  const std::function<bool()> keep = [&] { return (random() & 1) != 0; };
  auto draw_for = [&](const std::string& identity) { random.seed(seed ^ IdentityHash(identity)); };
  std::map<FileId, std::vector<uint8_t>> settled;
  for (auto& [id, u] : unflushed_) {
    draw_for(identity_[id]);
    settled[id] = Settle(u.flushed, u.writes, model, keep);
  }

  // The names changed since their directory's flush: from what the flush
  // left, each change kept or lost as a whole, in order.
  std::map<std::string, std::optional<FileId>> names = durable_;
  std::map<std::string, int> made;  // each change by what it is, counted
  for (auto& [dir, changes] : name_changes_) {
    for (const NameChange& c : changes) {
      const std::string change = std::to_string(static_cast<int>(c.kind)) + NameOf(c.from) + "\n" + NameOf(c.to);
      draw_for(change + "#" + std::to_string(made[change]++));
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
  identity_.clear();
  files_named_.clear();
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
  if (fresh) {
    identity_[next_id_] = NameOf(path) + "#" + std::to_string(files_named_[path]++);
    ++next_id_;
  }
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
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  auto it = name_changes_.find(dir);
  return it == name_changes_.end() ? 0 : it->second.size();
}

const FaultRule* FaultFileSystem::Match(FaultOp op, const std::string& path) {
  const bool owner = FromOwner();
  if (owner) {
    OwnerCalls();
    ++counts_[static_cast<int>(op)];
  } else {
    OtherThreadCalls();
    const int k = ++side_.counts[static_cast<int>(op)][path];
    side_.most_counts[static_cast<int>(op)] = std::max(side_.most_counts[static_cast<int>(op)], k);
  }
  log_.push_back({op, path});
  for (Armed& a : rules_) {
    if (a.rule.op != op) continue;
    if (!a.rule.path_contains.empty() && path.find(a.rule.path_contains) == std::string::npos) continue;
    // Another thread's call is the file's own k-th since the owner's last
    // one, and fires in that file as the owner's would.
    const int seen = owner ? ++a.seen : a.seen + ++a.seen_by_file[path];
    const int fired = owner ? a.fired : a.fired + a.fired_by_file[path];
    const bool reached = a.rule.nth == 0 || seen >= a.rule.nth;
    const bool spent = a.rule.times != 0 && fired >= a.rule.times;
    if (reached && !spent) {
      ++(owner ? a.fired : a.fired_by_file[path]);
      ++fired_;
      return &a.rule;
    }
  }
  return nullptr;
}

IoStatus FaultFileSystem::Open(const std::string& path, OpenKind kind, bool lock, std::unique_ptr<File>* file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (const FaultRule* r = Match(FaultOp::kOpen, path)) return IoStatus::FromErrno(r->sys_errno);
  const bool creating = kind == OpenKind::kCreate || kind == OpenKind::kCreateNew;
  // With the power off no file comes into being and none is cut to
  // nothing: what the program opens so is a file of nowhere.
  if (creating && PowerOff(path)) {
    if (kind == OpenKind::kCreateNew && base().Exists(path)) return IoStatus::FromErrno(EEXIST);
    if (!base().Exists(path)) {
      *file = std::make_unique<FaultFile>(*this, std::make_unique<Nowhere>(path), 0);
      return {};
    }
    kind = OpenKind::kExisting;
  }
  const bool there = base().Exists(path);
  if (creating && !there && !Step(path)) {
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
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (PowerOff(dir)) return {};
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
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (PowerOff(from)) return {};
  if (const FaultRule* r = Match(FaultOp::kRename, from)) return IoStatus::FromErrno(r->sys_errno);
  if (!base().Exists(from)) return base().Rename(from, to);
  const bool replaces = base().Exists(to);
  if (!Step(from)) return {};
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
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (PowerOff(path)) return {};
  if (!base().Exists(path)) return base().Remove(path);
  if (!Step(path)) return {};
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
