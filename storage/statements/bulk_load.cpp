#include "storage/statements/bulk_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "storage/file/checked_io.h"
#include "storage/file/scramble.h"
#include "storage/journal/bulk_journal.h"
#include "storage/keys/key_build.h"
#include "storage/records/memo_file.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Bytes gathered before one write of a run.
constexpr size_t kRunBytes = 1 << 20;
// The memory each key's entries take before they go to a run beside the
// key file (storage/file/run_sorter.h; about three times this while a run
// is written, with the vectors' room to grow): the eight keys of a load
// stay in about 50 MB whatever its size.
constexpr size_t kKeyMemory = size_t{2} << 20;
// Slots read at once when the old records' key entries are gathered.
constexpr uint32_t kSlotsPerRead = 4096;

[[noreturn]] void Damaged(const std::string& path, const char* what, int code = runtime::kInvalidDataFile) {
  runtime::Halt(code, path, 0, what);
}

std::string TagOf(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// Appends to a file from `offset` on, written in runs of kRunBytes.
class RunWriter {
 public:
  RunWriter(File& file, uint64_t offset) : file_(file), offset_(offset) { buffer_.reserve(kRunBytes); }

  void Put(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() >= kRunBytes) Drain();
  }
  void Drain() {
    if (buffer_.empty()) return;
    WriteOrHalt(file_, offset_, buffer_);
    offset_ += buffer_.size();
    buffer_.clear();
    written_ = true;
  }
  bool written() const { return written_; }

 private:
  File& file_;
  uint64_t offset_;
  std::vector<uint8_t> buffer_;
  bool written_ = false;
};

// A write the load makes only once it is done: to what the old catalogue
// still uses (a reused slot or memo block, a header).
struct LateWrite {
  bool memo;  // to the memo file, else to the data file
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// The files of the set as the load writes them: opened a second time,
// past the journal, which holds the load's records meanwhile.
struct RawFiles {
  std::unique_ptr<File> data;
  std::unique_ptr<File> memo;
};

RawFiles OpenRaw(FileState& f) {
  RawFiles raw;
  IoStatus st = f.fs.Open(f.files.path, OpenKind::kExisting, false, &raw.data);
  if (!st.ok()) HaltForFile(f.files.path, st, runtime::ErrorCode());
  if (f.decl.has_memo()) {
    const std::string path = f.files.memo_file.path();
    st = f.fs.Open(path, OpenKind::kExisting, false, &raw.memo);
    if (!st.ok()) HaltForFile(path, st, runtime::ErrorCode());
  }
  return raw;
}

// Places the records as ADD would: deleted slots first (when the file
// reuses them) and the memo's free blocks first, the rest appended.
class Placer {
 public:
  Placer(FileState& f, RawFiles& raw)
      : f_(f),
        raw_(raw),
        h_(f.files.header),
        slot_(f.files.header.slot_length),
        data_run_(*raw.data, f.files.SlotOffset(f.files.header.slots + 1)) {
    if (f.decl.has_memo()) {
      free_head_ = f.files.memo_file.free_head();
      blocks_ = f.files.memo_file.blocks();
      memo_run_ = std::make_unique<RunWriter>(*raw.memo, MemoBlockOffset(blocks_ + 1));
      if (free_head_ != 0) taken_.assign(size_t{blocks_} + 1, false);
    }
  }

  // Returns the slot the record went to.
  uint32_t Place(const LoadRecord& r) {
    uint32_t n = TakeDeletedSlot();
    const bool reused = n != 0;
    if (!reused) n = NextSlot();
    const uint32_t memo = f_.decl.has_memo() ? PlaceMemo(r.memo) : 0;
    EncodeSlot(f_.files, kSlotAdded, memo, r.record, slot_);
    if (reused) {
      late_.push_back({false, f_.files.SlotOffset(n), slot_});
    } else {
      data_run_.Put(slot_);
    }
    h_.highest = std::max(h_.highest, n);
    if (h_.lowest == 0 || h_.lowest > n) h_.lowest = n;
    return n;
  }

  // Writes what is gathered and flushes what was written.
  void Finish() {
    data_run_.Drain();
    if (data_run_.written()) SyncOrHalt(*raw_.data);
    if (memo_run_) {
      memo_run_->Drain();
      if (memo_run_->written()) SyncOrHalt(*raw_.memo);
    }
  }

  // The header and the reused slots and blocks, for the record that
  // completes the load.
  std::vector<LateWrite> LateWrites() {
    std::vector<LateWrite> writes;
    const Stamp stamp = StampNow();
    h_.time = stamp.time;
    h_.date = stamp.date;
    std::vector<uint8_t> header(kHeaderSize);
    EncodeHeader(h_, header);
    if (h_.attributes & kFileOwner) SealHeader(header, f_.files.header_word);
    writes.push_back({false, 0, std::move(header)});
    if (f_.decl.has_memo() && free_head_ != f_.files.memo_file.free_head()) {
      std::vector<uint8_t> memo_header(kMemoHeaderSize);
      le::PutWord(memo_header, 0, kMemoSignature);
      le::PutLong(memo_header, 2, free_head_);
      writes.push_back({true, 0, std::move(memo_header)});
    }
    for (LateWrite& w : late_) writes.push_back(std::move(w));
    late_.clear();
    return writes;
  }

 private:
  uint32_t NextSlot() {
    if (h_.slots == UINT32_MAX) Damaged(f_.files.path, "slot count overflow");
    return ++h_.slots;
  }

  // The head of the deleted chain, checked as ADD checks it; 0 when the
  // file does not reuse slots or has none to reuse (a head that is not a
  // deleted slot, as ADD takes it, gives none).
  uint32_t TakeDeletedSlot() {
    if (!(h_.attributes & kFileReuse) || h_.deleted_head == 0 || !chain_usable_) return 0;
    const uint32_t n = h_.deleted_head;
    std::array<uint8_t, kSlotPrefixSize> prefix{};
    if (ReadOrHalt(*raw_.data, f_.files.SlotOffset(n), prefix, runtime::kInvalidDataFile) < prefix.size()) {
      Damaged(f_.files.path, "record slot cannot be read in full");
    }
    if (!(prefix[0] & kSlotDeleted)) {
      chain_usable_ = false;
      return 0;
    }
    const uint32_t next = le::Long(prefix, 1);
    // A chain that leaves the file, loops on itself, or runs on after the
    // count of deleted slots is damaged: stop before anything is written.
    if (next > f_.files.header.slots || next == n || h_.deleted == 0 || (h_.deleted == 1) != (next == 0)) {
      Damaged(f_.files.path, "chain of deleted slots is damaged");
    }
    h_.deleted_head = next;
    h_.deleted -= 1;
    return n;
  }

  uint32_t TakeBlock() {
    if (free_head_ == 0) {
      if (blocks_ == UINT32_MAX)
        Damaged(f_.files.memo_file.path(), "memo block count overflow", runtime::kInvalidMemoFile);
      return ++blocks_;
    }
    const uint32_t b = free_head_;
    const std::string& path = f_.files.memo_file.path();
    if (b > f_.files.memo_file.blocks())
      Damaged(path, "free chain points beyond the end of the file", runtime::kInvalidMemoFile);
    if (taken_[b]) Damaged(path, "free chain loops", runtime::kInvalidMemoFile);
    taken_[b] = true;
    std::array<uint8_t, 4> next{};
    if (ReadOrHalt(*raw_.memo, MemoBlockOffset(b), next, runtime::kInvalidMemoFile) < next.size()) {
      Damaged(path, "memo block cannot be read in full", runtime::kInvalidMemoFile);
    }
    free_head_ = le::Long(next, 0);
    return b;
  }

  // Returns the memo's first block, 0 for a blank memo.
  uint32_t PlaceMemo(std::string_view memo) {
    const std::string_view text = memo.substr(0, MemoFile::TextLength(memo));
    const size_t count = MemoFile::BlocksFor(text);
    if (count == 0) return 0;
    chain_.clear();
    for (size_t i = 0; i < count; ++i) chain_.push_back(TakeBlock());
    std::array<uint8_t, kMemoBlockSize> block;
    for (size_t i = 0; i < count; ++i) {
      MemoFile::EncodeBlock(i + 1 < count ? chain_[i + 1] : 0, text, i, f_.files.scramble, block);
      if (chain_[i] > f_.files.memo_file.blocks()) {
        memo_run_->Put(block);
      } else {
        late_.push_back({true, MemoBlockOffset(chain_[i]), std::vector<uint8_t>(block.begin(), block.end())});
      }
    }
    return chain_.front();
  }

  FileState& f_;
  RawFiles& raw_;
  DataHeader h_;
  std::vector<uint8_t> slot_;
  RunWriter data_run_;
  std::unique_ptr<RunWriter> memo_run_;
  bool chain_usable_ = true;
  uint32_t free_head_ = 0;
  uint32_t blocks_ = 0;
  std::vector<bool> taken_;
  std::vector<uint32_t> chain_;
  std::vector<LateWrite> late_;
};

// Adds the entries of every live record the file holds now.
void GatherOldEntries(FileState& f, File& data, std::vector<KeyEntries>& entries) {
  const uint32_t slots = f.files.header.slots;
  const size_t len = f.files.header.slot_length;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> record(f.decl.record_length);
  for (uint64_t first = 1; first <= slots; first += kSlotsPerRead) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kSlotsPerRead, slots - first + 1));
    buffer.resize(size_t{count} * len);
    if (ReadOrHalt(data, f.files.SlotOffset(static_cast<uint32_t>(first)), buffer, runtime::kInvalidDataFile) <
        buffer.size()) {
      Damaged(f.files.path, "record slot cannot be read in full");
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = buffer.data() + size_t{i} * len;
      if (slot[0] & kSlotDeleted) continue;
      std::copy_n(slot + kSlotPrefixSize, record.size(), record.begin());
      if (f.files.scramble) Scramble(record, *f.files.scramble);
      for (size_t k = 0; k < entries.size(); ++k) {
        entries[k].AddRecord(f.decl, static_cast<int>(k + 1), record, static_cast<uint32_t>(first + i));
      }
    }
  }
}

std::vector<std::string> KeyPaths(const FileState& f) {
  std::vector<std::string> paths;
  for (size_t k = 0; k < f.decl.keys.size(); ++k) paths.push_back(KeyFilePath(f.files.path, static_cast<int>(k + 1)));
  return paths;
}

// The first record: the lengths the files go back to unless the load is done.
std::vector<BulkStep> CutBackSteps(FileState& f, RawFiles& raw) {
  std::vector<BulkStep> steps;
  steps.push_back({f.files.path, kCutBackMark, SizeOrHalt(*raw.data, runtime::kInvalidDataFile)});
  if (raw.memo) steps.push_back({raw.memo->path(), kCutBackMark, SizeOrHalt(*raw.memo, runtime::kInvalidMemoFile)});
  for (const std::string& path : KeyPaths(f)) {
    uint64_t size = 0;
    std::unique_ptr<File> key;
    if (f.fs.Open(path, OpenKind::kReadOnly, false, &key).ok()) size = SizeOrHalt(*key, runtime::kInvalidKeyFile);
    steps.push_back({path, kCutBackMark, size});
  }
  return steps;
}

void WriteCutBackRecord(Journal& journal, const std::vector<BulkStep>& steps) {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<JournalEntry> entries;
  bytes.reserve(steps.size());
  for (const BulkStep& s : steps) {
    bytes.push_back(CutBackBytes(s.length));
    entries.push_back({TagOf(s.path), kCutBackMark, bytes.back()});
  }
  journal.WriteBulkRecord(entries);
}

// Carries out `steps` as the next OPEN would, asking about a device error.
void FinishOrHalt(FileSystem& fs, File& data, const std::vector<BulkStep>& steps) {
  for (;;) {
    std::string failed, why;
    IoStatus st = FinishBulkSteps(fs, data, steps, &failed, &why);
    if (!why.empty()) runtime::Halt(runtime::kInvalidKeyFile, data.path(), 0, why);
    if (st.ok()) return;
    if (!IsDeviceError(st.sys_errno) ||
        runtime::AskDeviceError({failed, true, st.sys_errno}) != runtime::DeviceAnswer::kRetry) {
      HaltForFile(failed, st, runtime::ErrorCode());
    }
  }
}

std::string Describe(const KeyBuildFailure& failure) {
  return "cannot " + failure.what + " " + failure.path +
         (failure.status.sys_errno != 0 ? ": " + std::string(std::strerror(failure.status.sys_errno)) : "");
}

}  // namespace

struct BulkLoader::State {
  State(FileState& file) : f(file), journal(*file.files.journal) {}

  FileState& f;
  Journal& journal;
  RawFiles raw;
  std::vector<BulkStep> cut_back;
  std::vector<std::string> keys;
  std::vector<KeyEntries> entries;
  std::unique_ptr<Placer> placer;
  size_t loaded = 0;
  bool ended = false;
};

BulkLoader::BulkLoader(FileState& f) : s_(std::make_unique<State>(f)) {
  State& s = *s_;
  s.journal.CheckpointOrHalt();
  s.raw = OpenRaw(f);
  s.cut_back = CutBackSteps(f, s.raw);
  s.journal.Hold();
  WriteCutBackRecord(s.journal, s.cut_back);

  // Each key's entries in bounded memory, sorted runs beside its file past
  // it.
  s.keys = KeyPaths(f);
  for (size_t k = 0; k < s.keys.size(); ++k) {
    s.entries.emplace_back(f.decl.keys[k].key_length);
    s.entries.back().SpillTo(f.fs, s.keys[k] + ".RUN", kKeyMemory);
  }
  GatherOldEntries(f, *s.raw.data, s.entries);
  s.placer = std::make_unique<Placer>(f, s.raw);
}

BulkLoader::~BulkLoader() {
  if (s_->ended) return;
  // Left without an end (an exception on the way): the catalogue as it was,
  // as far as that can be done here; what cannot, the next OPEN does.
  try {
    Abandon();
  } catch (...) {}
}

void BulkLoader::Add(const LoadRecord& r) {
  State& s = *s_;
  const uint32_t n = s.placer->Place(r);
  for (size_t k = 0; k < s.entries.size(); ++k) s.entries[k].AddRecord(s.f.decl, static_cast<int>(k + 1), r.record, n);
  ++s.loaded;
}

size_t BulkLoader::loaded() const { return s_->loaded; }

void BulkLoader::Abandon() {
  State& s = *s_;
  s.ended = true;
  s.entries.clear();
  FinishOrHalt(s.f.fs, *s.raw.data, s.cut_back);
  s.journal.Release();
  CloseDataFile(s.f);
}

BulkLoadResult BulkLoader::Finish(const std::function<void(bool durable)>& on_commit) {
  State& s = *s_;
  FileState& f = s.f;
  Journal& journal = s.journal;
  const std::vector<std::string>& keys = s.keys;
  std::vector<KeyEntries>& entries = s.entries;
  BulkLoadResult result;
  result.loaded = s.loaded;
  s.placer->Finish();

  // The eight key files side by side; one refused or failed, none kept.
  std::vector<KeyBuildJob> jobs(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) jobs[k] = {keys[k], static_cast<int>(k + 1), &entries[k], {}, {}};
  KeyBuildFailure failure;
  if (!WriteKeyFilesBeside(f.fs, f.decl, jobs, &failure)) {
    // The catalogue as it was, at once, as the next OPEN would give it.
    Abandon();
    return {0, Describe(failure)};
  }
  entries.clear();
  std::vector<BuiltFile> built(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) built[k] = jobs[k].built;
  s.ended = true;

  // The built files' names are durable before the record that relies on
  // them: a cut after it finds every one, or the file it was renamed over.
  SyncDirectoryOrHalt(f.fs, DirectoryOf(f.files.path));

  // The record that completes the load.
  const std::vector<LateWrite> late = s.placer->LateWrites();
  std::vector<JournalEntry> done;
  for (const LateWrite& w : late) {
    done.push_back({TagOf(w.memo ? s.raw.memo->path() : f.files.path), w.offset, w.bytes});
  }
  std::vector<std::vector<uint8_t>> replace_bytes;
  replace_bytes.reserve(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    replace_bytes.push_back(ReplaceBytes(built[k].length, built[k].crc));
    done.push_back({TagOf(keys[k]), kReplaceMark, replace_bytes.back()});
  }
  if (on_commit) on_commit(false);
  journal.WriteBulkRecord(done);
  if (on_commit) on_commit(true);

  bool memo_written = false;
  for (const LateWrite& w : late) {
    WriteOrHalt(w.memo ? *s.raw.memo : *s.raw.data, w.offset, w.bytes);
    memo_written = memo_written || w.memo;
  }
  std::vector<BulkStep> replace;
  for (size_t k = 0; k < keys.size(); ++k) replace.push_back({keys[k], kReplaceMark, built[k].length, built[k].crc});
  FinishOrHalt(f.fs, *s.raw.data, replace);
  SyncOrHalt(*s.raw.data);
  if (memo_written) SyncOrHalt(*s.raw.memo);
  journal.Release();
  journal.CheckpointOrHalt();
  CloseDataFile(f);
  return result;
}

BulkLoadResult BulkLoad(FileState& f, std::span<const LoadRecord> records,
                        const std::function<bool(size_t done)>& go_on,
                        const std::function<void(bool durable)>& on_commit) {
  BulkLoader load(f);
  for (const LoadRecord& r : records) {
    if (!go_on(load.loaded())) break;
    load.Add(r);
  }
  return load.Finish(on_commit);
}

}  // namespace storage
