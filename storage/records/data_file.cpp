#include "storage/records/data_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "runtime/repair_hint.h"
#include "storage/file/checked_io.h"
#include "storage/file/memory_pressure.h"
#include "storage/file/scramble.h"
#include "storage/file/sync_policy.h"

namespace storage {

namespace le = runtime::le;
namespace {

// The slots a data file keeps: 512 KiB of them (over a thousand video
// records, a few list pages each way), and at least 64.
constexpr size_t kSlotCacheBytes = 512 * 1024;
constexpr size_t kSlotCacheLeast = 64;
// The most slots one read of a run takes (under 4 KiB of video records).
constexpr uint32_t kSlotsInARun = 16;

// Data files open now, for the "already open through another declaration"
// check.
// Never destroyed: a FileState that is a global closes its files after the
// other statics are gone.
std::vector<FileState*>& OpenFiles() {
  static auto* files = new std::vector<FileState*>;
  return *files;
}

int SetCode(int code) {
  runtime::SetErrorCode(code);
  return code;
}

int CodeForOpenFailure(const IoStatus& st) {
  return st.dos_error == kDosSharingViolation ? runtime::kSharingViolation : st.dos_error;
}

[[noreturn]] void Damaged(const DataFiles& files, const char* what) {
  runtime::Halt(runtime::kInvalidDataFile, files.path, 0, what);
}

// A stop inside OPEN: the file is not open yet, so the report names the
// statement; the path goes with the reason.
[[noreturn]] void OpenHalt(int code, const std::string& path, const char* what) {
  runtime::Halt(code, "ERROR IN OPEN", 0, path + ": " + what);
}

bool ValidDosChar(unsigned char c) {
  if (c >= 0x80) return true;
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// A DOS file name: 1 to 8 characters, optionally a dot and 0 to 3 more.
bool ValidDosName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base + ext) {
    if (!ValidDosChar(c)) return false;
  }
  return true;
}

void WriteHeader(DataFiles& files) {
  std::array<uint8_t, kHeaderSize> bytes{};
  EncodeHeader(files.header, bytes);
  if (files.header.attributes & kFileOwner) SealHeader(bytes, files.header_word);
  WriteOrHalt(*files.data, 0, bytes);
}

void StampHeader(DataFiles& files) {
  Stamp s = StampNow();
  files.header.time = s.time;
  files.header.date = s.date;
}

// Writes `bytes` at `offset` inside slot n, keeping the cached copies equal.
void WriteSlotBytes(DataFiles& files, uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
  WriteOrHalt(*files.data, files.SlotOffset(n) + offset, bytes);
  files.cache.Update(n, offset, bytes);
  if (offset == 0 && bytes.size() == files.header.slot_length) {
    files.slots.Put(n, bytes);
  } else {
    files.slots.Update(n, offset, bytes);
  }
  files.data_size = std::max<uint64_t>(files.data_size, files.SlotOffset(n) + offset + bytes.size());
}

void WriteSlot(FileState& f, uint32_t n, uint8_t status, uint32_t link) {
  std::vector<uint8_t> slot(f.files.header.slot_length);
  EncodeSlot(f.files, status, link, f.record, slot);
  WriteSlotBytes(f.files, n, 0, slot);
  f.current.prefix[0] = status;
  le::PutLong(f.current.prefix, 1, link);
}

// Every block the caches of the set hold.
void ForgetCaches(DataFiles& files) {
  files.slots.GiveBack();
  files.cache.Invalidate();
  files.memo_file.ForgetCachedBlocks();
  for (KeyState& k : files.keys) {
    if (k.file) k.file->ForgetCachedNodes();
  }
}

// True while a statement's writes are kept in memory: what is read then may
// be bytes that never reach the file, and is not cached.
bool InStatement(const DataFiles& files) { return files.journal && files.journal->active(); }

// Reads slot n and the slots beside it that `next` names, as one run of
// slots in one call, into the cache of slots; false when there is no such
// run or it was not read (the caller then reads slot n alone). A failed or
// short read is no error here: it belongs to the statement that reads those
// slots, and slot n is read again alone.
bool ReadSlotRun(DataFiles& files, uint32_t n, std::span<const uint32_t> next) {
  if (next.empty() || InStatement(files)) return false;
  auto named = [&](uint32_t m) { return std::find(next.begin(), next.end(), m) != next.end(); };
  uint32_t lo = n;
  uint32_t hi = n;
  while (hi - lo + 1 < kSlotsInARun) {
    if (hi < files.header.slots && named(hi + 1)) {
      ++hi;
    } else if (lo > 1 && named(lo - 1)) {
      --lo;
    } else {
      break;
    }
  }
  if (lo == hi) return false;
  const size_t len = files.header.slot_length;
  std::vector<uint8_t>& run = files.run_bytes;
  run.resize(size_t{hi - lo + 1} * len);
  size_t got = 0;
  if (!files.data->ReadAt(files.SlotOffset(lo), run, &got).ok() || got < run.size()) return false;
  for (uint32_t m = lo; m <= hi; ++m) files.slots.Put(m, std::span<const uint8_t>(run).subspan((m - lo) * len, len));
  return true;
}

// The raw bytes of slot n (prefix and record as on disk), through the
// read-ahead cache when reading in record order, else through the cache of
// slots read lately, which a run with the slots beside it that `next` names
// fills when n is not there.
std::span<const uint8_t> RawSlot(DataFiles& files, uint32_t n, ReadAhead ahead, std::span<const uint32_t> next,
                                 std::vector<uint8_t>* scratch) {
  if (n == 0 || n > files.header.slots) Damaged(files, "record number beyond the slot count");
  const size_t len = files.header.slot_length;
  if (const uint8_t* held = files.slots.Find(n)) return {held, len};
  if (ReadSlotRun(files, n, next)) {
    if (const uint8_t* held = files.slots.Find(n)) return {held, len};
  }
  if (ahead != ReadAhead::kNone && files.cache.active()) {
    std::span<const uint8_t> hit = files.cache.Find(n);
    if (!hit.empty()) return hit;
    uint32_t count = std::min(files.cache.capacity(), files.header.slots);
    uint32_t first = n;
    if (ahead == ReadAhead::kForward) {
      count = std::min(count, files.header.slots - n + 1);
    } else {
      count = std::min(count, n);
      first = n - count + 1;
    }
    std::span<uint8_t> room = files.cache.Load(first, count);
    size_t got = ReadOrHalt(*files.data, files.SlotOffset(first), room, runtime::kInvalidDataFile);
    if (got < room.size()) {
      files.cache.Invalidate();
      Damaged(files, "record slot cannot be read in full");
    }
    return files.cache.Find(n);
  }
  scratch->resize(len);
  size_t got = ReadOrHalt(*files.data, files.SlotOffset(n), *scratch, runtime::kInvalidDataFile);
  if (got < kSlotPrefixSize) Damaged(files, "record slot cannot be read in full");
  if ((*scratch)[0] & kSlotDeleted) return std::span<const uint8_t>(*scratch).first(kSlotPrefixSize);
  if (got < len) Damaged(files, "record slot cannot be read in full");
  if (!InStatement(files)) files.slots.Put(n, *scratch);
  return *scratch;
}

// Drops the caches of the set unless the statement committed: a statement
// that stopped half way may have put writes there that its files never got.
class CachesFollowStatement {
 public:
  explicit CachesFollowStatement(FileState& f) : f_(f) {}
  ~CachesFollowStatement() {
    if (!committed_) ForgetCaches(f_.files);
  }
  CachesFollowStatement(const CachesFollowStatement&) = delete;
  CachesFollowStatement& operator=(const CachesFollowStatement&) = delete;
  void Committed() { committed_ = true; }

 private:
  FileState& f_;
  bool committed_ = false;
};

// The buffers become the current record's stored copies; the saved key
// values are built from them when asked for.
void StoreCurrent(FileState& f) {
  f.current.stored.assign(f.record.begin(), f.record.end());
  f.current.memo_stored.assign(f.memo);
  for (KeyState& k : f.files.keys) k.built = false;
}

void CloseFiles(FileState& f) {
  // What cannot be flushed now stays in the journal for the next open.
  if (f.files.journal) (void)f.files.journal->Checkpoint();
  for (KeyState& k : f.files.keys) {
    if (!k.file) continue;
    // A flush that a bulk job left pending fails here or nowhere.
    IoStatus st = k.file->Close();
    if (!st.ok()) HaltForFile(k.path, st, runtime::ErrorCode());
  }
  f.files.keys.clear();
  f.files.memo_file.Close();
  if (f.files.data) {
    if (SyncPending(*f.files.data)) SyncOrHalt(*f.files.data);
    ForgetDeferred(*f.files.data);
  }
  f.files.data.reset();
  f.files.journal.reset();
  f.files.cache.Release();
  f.files.slots.GiveBack();
  if (f.files.open) {
    auto& open = OpenFiles();
    open.erase(std::remove(open.begin(), open.end(), &f), open.end());
  }
  f.files.open = false;
}

// Walks down from `from` (inclusive) to the first live slot; 0 when none.
uint32_t LiveAtOrBelow(FileState& f, uint32_t from) {
  for (uint32_t n = from; n >= 1; --n) {
    if (!(SlotStatus(f, n, ReadAhead::kBackward) & kSlotDeleted)) return n;
  }
  return 0;
}

uint32_t LiveAtOrAbove(FileState& f, uint32_t from) {
  for (uint32_t n = from; n <= f.files.header.slots; ++n) {
    if (!(SlotStatus(f, n, ReadAhead::kForward) & kSlotDeleted)) return n;
  }
  return 0;
}

// The counters of a header must fit each other and the file before any of
// them is used.
void CheckCounters(DataFiles& files) {
  const DataHeader& h = files.header;
  if (h.slot1_offset < kHeaderSize) OpenHalt(runtime::kInvalidDataFile, files.path, "slot 1 offset inside the header");
  if (h.slots > 0 && files.data_size < h.slot1_offset + uint64_t{h.slots} * h.slot_length) {
    OpenHalt(runtime::kInvalidDataFile, files.path, "slot count beyond the end of the file");
  }
  if (h.deleted > h.slots || h.highest > h.slots || h.lowest > h.highest || h.deleted_head > h.slots) {
    OpenHalt(runtime::kInvalidDataFile, files.path, "header counters out of range");
  }
  if ((h.deleted == 0) != (h.deleted_head == 0))
    OpenHalt(runtime::kInvalidDataFile, files.path, "deleted count and chain disagree");
  if ((h.highest == 0) != (h.lowest == 0) || ((h.slots > h.deleted) != (h.highest != 0))) {
    OpenHalt(runtime::kInvalidDataFile, files.path, "live record counters disagree");
  }
}

}  // namespace

void EncodeSlot(const DataFiles& files, uint8_t status, uint32_t link, std::span<const uint8_t> record,
                std::span<uint8_t> slot) {
  slot[0] = status;
  le::PutLong(slot, 1, link);
  std::copy(record.begin(), record.end(), slot.begin() + kSlotPrefixSize);
  if (files.scramble) Scramble(slot.subspan(kSlotPrefixSize), *files.scramble);
}

FileState::FileState(const FileDeclaration& declaration, FileSystem& file_system, std::string dir)
    : decl(declaration),
      fs(file_system),
      directory(std::move(dir)),
      record(declaration.record_length, 0),
      memo(declaration.memo_length, ' ') {}

FileState::~FileState() { CloseFiles(*this); }

bool FullDataPath(const FileState& f, std::string* path) {
  std::string name = f.decl.name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.find('.') == std::string::npos) name += ".DAT";
  if (!ValidDosName(name)) return false;
  std::string dir = f.directory.empty() ? f.fs.CurrentDirectory() : f.directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  *path = dir == "/" ? "/" + name : dir + "/" + name;
  return true;
}

std::string DirectoryTooLong(size_t length) {
  if (length + 1 + kLongestNameInDirectory <= kMaxPathLength) return {};
  return "the directory's path is " + std::to_string(length) + " characters long; with a file name (up to " +
         std::to_string(1 + kLongestNameInDirectory) + " more) it passes the system's limit of " +
         std::to_string(kMaxPathLength) + " characters for a full path";
}

std::vector<std::string> FilesOfTheSet(const FileState& f, const std::string& path) {
  std::vector<std::string> names;
  if (f.decl.has_memo()) names.push_back(WithExtension(path, "MEM"));
  for (size_t k = 0; k < f.decl.keys.size(); ++k) names.push_back(KeyFilePath(path, static_cast<int>(k + 1)));
  names.push_back(WithExtension(path, "JNL"));
  names.push_back(WithExtension(path, kCreateTempExtension));
  return names;
}

std::vector<std::string> FilesOfTheSetPresent(const FileState& f, const std::string& path) {
  std::vector<std::string> present;
  for (const std::string& name : FilesOfTheSet(f, path)) {
    if (f.fs.Exists(name)) present.push_back(name);
  }
  return present;
}

int CreateDataFile(FileState& f) {
  runtime::SetErrorCode(0);
  std::string path;
  if (!FullDataPath(f, &path)) return SetCode(runtime::kInvalidFilename);
  if (!(f.decl.attributes & kFileCreate)) return SetCode(runtime::kNoCreateAttribute);
  const std::string log = WithExtension(path, "LOG");
  if (f.fs.Exists(log)) runtime::Halt(runtime::kLogoutAlreadyActive, log);
  if (f.files.open) CloseFiles(f);
  // A file of the set that is there already is never truncated or written
  // through: it may hold records, comments or a journal to replay.
  if (f.fs.Exists(path) || !FilesOfTheSetPresent(f, path).empty()) return SetCode(kDosFileExists);

  const FileDeclaration& d = f.decl;
  // The key files and the memo file first, each flushed; the data file last
  // under another name, renamed into place once it is flushed. A cut at any
  // moment leaves no data file or a complete set.
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const std::string key_path = KeyFilePath(path, static_cast<int>(k + 1));
    IoStatus ks = KeyFile::Create(f.fs, key_path, d, static_cast<int>(k + 1));
    if (!ks.ok()) HaltForCreate(key_path, ks);
  }
  if (d.has_memo()) MemoFile::Create(f.fs, WithExtension(path, "MEM"));

  const std::string temp = WithExtension(path, kCreateTempExtension);
  std::unique_ptr<File> file;
  IoStatus st = f.fs.Open(temp, OpenKind::kCreateNew, false, &file);
  if (!st.ok()) HaltForCreate(path, st);
  const bool owner = (d.attributes & kFileOwner) != 0;
  const uint16_t word = ScrambleWord(d.OwnerPassword());
  DataHeader h;
  h.attributes = d.attributes;
  h.key_count = static_cast<uint8_t>(d.keys.size());
  h.field_count = static_cast<uint16_t>(d.fields.size());
  h.slot_length = static_cast<uint16_t>(d.record_length + kSlotPrefixSize);
  h.slot1_offset = Slot1Offset(d);
  h.record_name = d.record_name;
  h.memo_name = d.memo_name;
  h.prefix = d.prefix;
  h.memo_length = d.has_memo() ? d.memo_length : 0;
  Stamp s = StampNow();
  h.time = s.time;
  h.date = s.date;
  std::array<uint8_t, kHeaderSize> bytes{};
  EncodeHeader(h, bytes);
  if (owner) SealHeader(bytes, word);
  WriteOrHalt(*file, 0, bytes);
  std::vector<size_t> key_ends;
  std::vector<uint8_t> area = DescriptorArea(d, word, owner, &key_ends);
  WriteOrHalt(*file, kHeaderSize, area);
  SyncOrHalt(*file);
  file.reset();
  // The names of the key and memo files are durable before the data file
  // takes its name: a cut then leaves no data file or every file of the set.
  const std::string dir = DirectoryOf(path);
  SyncDirectoryOrHalt(f.fs, dir);
  for (;;) {
    IoStatus rs = f.fs.Rename(temp, path);
    if (rs.ok()) break;
    if (IsDeviceError(rs.sys_errno) &&
        runtime::AskDeviceError({path, true, rs.sys_errno}) == runtime::DeviceAnswer::kRetry) {
      continue;
    }
    HaltForFile(path, rs, runtime::ErrorCode());
  }
  SyncDirectoryOrHalt(f.fs, dir);
  return OpenDataFile(f);
}

namespace {

// Reads, unseals and checks the header of a data file being opened, and
// writes its signature back as a sign of life of the file (its time of
// change moves; a file that cannot be written stops the start). The two
// bytes are those the file holds already, read just now, so the write is
// not flushed: whether a cut keeps it or not, the file holds the same
// bytes, and a flush would make nothing more durable. A device that fails
// to write the page back shows at the next statement's journal write or
// checkpoint, which ask about it.
DataHeader ReadHeaderForOpen(File& file, const std::string& path, uint16_t word, const FileDeclaration& decl) {
  std::array<uint8_t, kHeaderSize> bytes{};
  if (ReadOrHalt(file, 0, bytes, runtime::kInvalidDataFile) < kHeaderSize || le::Word(bytes, 0) != kDataSignature) {
    OpenHalt(runtime::kInvalidDataFile, path, "header too short or wrong signature");
  }
  const bool owner = (le::Word(bytes, kHeaderAttributesAt) & kFileOwner) != 0;
  const std::array<uint8_t, kHeaderSize> sealed = bytes;
  if (owner && !UnsealHeader(bytes, word)) {
    // Another owner password seals a sound header too: then the files are
    // sound, and the setting that gives the password is what to look at.
    if (SealedUnderAnotherWord(sealed, decl)) {
      const std::string what =
          std::string("the header is ") + runtime::kOtherOwnerPassword + " than the one in use" +
          (decl.owner_setting.empty() ? std::string()
                                      : "; set " + decl.owner_setting + " to the password the files were written with");
      OpenHalt(runtime::kInvalidDataFile, path, what.c_str());
    }
    OpenHalt(runtime::kInvalidDataFile, path, "header checksum does not match");
  }
  DataHeader h = DecodeHeader(bytes);
  if ((h.attributes & (kFileInUse | kFileForeign)) || h.transaction != 0) {
    // Only another program leaves these; waiting would never end, since
    // this one holds the file's lock.
    OpenHalt(runtime::kInvalidDataFile, path, "file in use or inside an unfinished transaction");
  }
  WriteOrHalt(file, 0, std::span(sealed).first(2));
  return h;
}

// The rest of OPEN once the data file is open: the memo file and the key
// files. A failure closes every file again.
int OpenMemoAndKeys(FileState& f) {
  const FileDeclaration& d = f.decl;
  const std::string path = f.files.path;
  if (d.has_memo()) {
    if (f.files.header.memo_length != d.memo_length)
      OpenHalt(runtime::kInvalidRecordDeclaration, path, "declaration and file disagree");
    int rc = f.files.memo_file.Open(f.files.journal->files(), WithExtension(path, "MEM"), f.files.scramble);
    if (rc != 0) {
      CloseFiles(f);
      f.files.failed_path = WithExtension(path, "MEM");
      if (rc == runtime::kFileNotFound) f.files.missing = MissingFile::kMemo;
      return SetCode(rc);
    }
  }
  try {
    f.files.keys.resize(d.keys.size());
  } catch (const std::bad_alloc&) {
    ReleaseCacheMemory();
    try {
      f.files.keys.resize(d.keys.size());
    } catch (const std::bad_alloc&) {
      runtime::Halt(runtime::kInsufficientMemory, path);
    }
  }
  for (size_t k = 0; k < d.keys.size(); ++k) {
    KeyState& ks = f.files.keys[k];
    ks.path = KeyFilePath(path, static_cast<int>(k + 1));
    int rc =
        KeyFile::Open(f.files.journal->files(), ks.path, d, static_cast<int>(k + 1), &ks.file, KeyFlushes::kByJournal);
    if (rc != 0) {
      f.files.failed_path = ks.path;
      CloseFiles(f);
      return SetCode(rc);
    }
    ks.saved.assign(d.keys[k].key_length, 0);
    ks.built = true;
  }
  f.files.failed_path.clear();
  return 0;
}

}  // namespace

int OpenDataFile(FileState& f) {
  runtime::SetErrorCode(0);
  f.files.missing = MissingFile::kNone;
  f.files.failed_path.clear();
  if (f.files.open) return SetCode(runtime::kFileAlreadyOpen);
  std::string path;
  if (!FullDataPath(f, &path)) return SetCode(runtime::kInvalidFilename);
  f.files.failed_path = path;

  // Checked before the open: the lock that the open takes would refuse a
  // second handle of this program as if another program held it.
  for (const FileState* other : OpenFiles()) {
    if (other->files.path == path) return SetCode(runtime::kFileAlreadyOpen);
  }
  std::unique_ptr<File> file;
  IoStatus st = f.fs.Open(path, OpenKind::kExisting, true, &file);
  if (!st.ok()) {
    if (st.dos_error == kDosFileNotFound) f.files.missing = MissingFile::kData;
    return SetCode(CodeForOpenFailure(st));
  }
  const FileDeclaration& d = f.decl;
  const uint16_t word = ScrambleWord(d.OwnerPassword());
  f.files.journal = Journal::Open(f.fs, path, *file);
  file = f.files.journal->Wrap(std::move(file));
  f.files.path = path;
  const DataHeader h = ReadHeaderForOpen(*file, path, word, f.decl);
  if (h.slot_length != d.record_length + kSlotPrefixSize || h.key_count != d.keys.size()) {
    OpenHalt(runtime::kInvalidRecordDeclaration, path, "declaration and file disagree");
  }
  f.files.data = std::move(file);
  f.files.header = h;
  f.files.slots.Reset(h.slot_length, std::max<size_t>(kSlotCacheBytes / h.slot_length, kSlotCacheLeast));
  f.files.header_word = word;
  f.files.scramble.reset();
  if (d.attributes & kFileScrambled) f.files.scramble = word;
  f.files.data_size = SizeOrHalt(*f.files.data, runtime::kInvalidDataFile);
  CheckCounters(f.files);
  f.current.number = 0;
  f.current.valid = false;
  f.position = ReadingPosition{};
  f.files.open = true;
  OpenFiles().push_back(&f);
  return OpenMemoAndKeys(f);
}

void CloseDataFile(FileState& f) {
  // While the program halts, a failure here could only halt again: the
  // journal then keeps what it holds for the next open.
  if (f.files.journal && !runtime::Halting()) f.files.journal->CheckpointOrHalt();
  CloseFiles(f);
  f.current.valid = false;
  f.current.number = 0;
  f.position = ReadingPosition{};
}

uint8_t SlotStatus(FileState& f, uint32_t n, ReadAhead ahead) {
  std::vector<uint8_t> scratch;
  if (ahead == ReadAhead::kNone || !f.files.cache.active()) {
    if (n == 0 || n > f.files.header.slots) Damaged(f.files, "record number beyond the slot count");
    std::array<uint8_t, 1> status{};
    if (ReadOrHalt(*f.files.data, f.files.SlotOffset(n), status, runtime::kInvalidDataFile) < 1) {
      Damaged(f.files, "record slot cannot be read in full");
    }
    return status[0];
  }
  return RawSlot(f.files, n, ahead, {}, &scratch)[0];
}

bool ReadSlot(FileState& f, uint32_t n, ReadAhead ahead, std::span<const uint32_t> next) {
  std::span<const uint8_t> raw = RawSlot(f.files, n, ahead, next, &f.files.slot_bytes);
  std::copy(raw.begin(), raw.begin() + kSlotPrefixSize, f.current.prefix);
  if (f.current.prefix[0] & kSlotDeleted) return false;
  std::copy(raw.begin() + kSlotPrefixSize, raw.begin() + f.files.header.slot_length, f.record.begin());
  if (f.files.scramble) Scramble(f.record, *f.files.scramble);
  if (f.decl.has_memo()) f.files.memo_file.Read(le::Long(f.current.prefix, 1), &f.memo, !InStatement(f.files));
  StoreCurrent(f);
  return true;
}

const std::vector<uint8_t>& SavedKeyValue(FileState& f, size_t k) {
  KeyState& ks = f.files.keys[k];
  if (!ks.built) {
    ks.file->BuildValue(f.current.stored, &ks.saved);
    ks.built = true;
  }
  return ks.saved;
}

namespace {

void AddSlot(FileState& f) {
  CachesFollowStatement caches(f);
  JournalStatement statement(f.files.journal.get());
  DataHeader& h = f.files.header;
  // A damaged chain of deleted slots stops the statement before it puts the
  // record into a slot that another record may hold.
  uint32_t n = h.slots + 1;
  bool reuse = false;
  uint32_t next_head = 0;
  if ((h.attributes & kFileReuse) && h.deleted_head != 0) {
    std::array<uint8_t, kSlotPrefixSize> prefix{};
    if (ReadOrHalt(*f.files.data, f.files.SlotOffset(h.deleted_head), prefix, runtime::kInvalidDataFile) <
        prefix.size()) {
      Damaged(f.files, "record slot cannot be read in full");
    }
    if (prefix[0] & kSlotDeleted) {
      next_head = le::Long(prefix, 1);
      // A chain that leaves the file, loops on itself, or runs on after the
      // count of deleted slots is damaged: stop before anything is written.
      if (next_head > h.slots || next_head == h.deleted_head || h.deleted == 0 ||
          (h.deleted == 1) != (next_head == 0)) {
        Damaged(f.files, "chain of deleted slots is damaged");
      }
      n = h.deleted_head;
      reuse = true;
    }
  }
  if (!reuse && n == 0) Damaged(f.files, "slot count overflow");
  uint32_t memo_block = 0;
  if (f.decl.has_memo()) memo_block = f.files.memo_file.Write(f.memo);
  if (reuse) {
    h.deleted_head = next_head;
    h.deleted -= 1;
  } else {
    h.slots = n;
  }
  WriteSlot(f, n, kSlotAdded, memo_block);
  h.highest = std::max(h.highest, n);
  if (h.lowest == 0 || h.lowest > n) h.lowest = n;
  StampHeader(f.files);
  WriteHeader(f.files);

  StoreCurrent(f);
  for (size_t k = 0; k < f.files.keys.size(); ++k) {
    KeyState& ks = f.files.keys[k];
    ks.file->BuildValue(f.record, &ks.saved);
    ks.built = true;
    ks.file->Insert(ks.saved, n);
  }
  statement.Commit();
  caches.Committed();
  f.current.number = n;
  f.current.valid = true;
}

}  // namespace

void AddRecord(FileState& f) { AddSlot(f); }

void RewriteRecord(FileState& f) {
  CachesFollowStatement caches(f);
  JournalStatement statement(f.files.journal.get());
  const uint32_t n = f.current.number;
  uint32_t memo_block = le::Long(f.current.prefix, 1);
  uint32_t blanked = 0;  // the chain of a memo that became blank
  if (f.decl.has_memo()) {
    if (f.memo != f.current.memo_stored) {
      if (MemoFile::TextLength(f.memo) == 0) {
        blanked = memo_block;
        memo_block = 0;
      } else {
        memo_block = f.files.memo_file.Rewrite(memo_block, f.memo);
      }
    }
  }
  WriteSlot(f, n, static_cast<uint8_t>(f.current.prefix[0] | kSlotRewritten), memo_block);
  if (blanked != 0) f.files.memo_file.Free(blanked);
  StampHeader(f.files);
  WriteHeader(f.files);
  std::vector<uint8_t> value;
  for (size_t k = 0; k < f.files.keys.size(); ++k) {
    KeyState& ks = f.files.keys[k];
    ks.file->BuildValue(f.record, &value);
    if (value == SavedKeyValue(f, k)) continue;
    ks.file->Delete(ks.saved, n);
    ks.file->Insert(value, n);
    ks.saved = value;
  }
  // Every saved value is now the buffer's.
  f.current.stored.assign(f.record.begin(), f.record.end());
  f.current.memo_stored.assign(f.memo);
  statement.Commit();
  caches.Committed();
}

void DeleteRecord(FileState& f) {
  CachesFollowStatement caches(f);
  JournalStatement statement(f.files.journal.get());
  DataHeader& h = f.files.header;
  const uint32_t n = f.current.number;
  const uint32_t memo_block = le::Long(f.current.prefix, 1);
  std::array<uint8_t, kSlotPrefixSize> prefix{};
  prefix[0] = static_cast<uint8_t>((f.current.prefix[0] ^ kSlotDeleted) & ~kSlotHeld);
  le::PutLong(prefix, 1, h.deleted_head);
  WriteSlotBytes(f.files, n, 0, prefix);
  std::copy(prefix.begin(), prefix.end(), f.current.prefix);
  h.deleted_head = n;
  h.deleted += 1;
  if (n == h.highest) h.highest = n > 1 ? LiveAtOrBelow(f, n - 1) : 0;
  if (n == h.lowest) h.lowest = h.highest == 0 ? 0 : LiveAtOrAbove(f, n + 1);
  StampHeader(f.files);
  WriteHeader(f.files);
  if (f.decl.has_memo()) f.files.memo_file.Free(memo_block);
  for (size_t k = 0; k < f.files.keys.size(); ++k) {
    f.files.keys[k].file->Delete(SavedKeyValue(f, k), n);
  }
  statement.Commit();
  caches.Committed();
  f.current.valid = false;
}

StatementGroup::StatementGroup(FileState& f) : f_(f) {
  if (f_.files.journal) f_.files.journal->BeginGroup();
}

StatementGroup::~StatementGroup() {
  if (done_ || !f_.files.journal) return;
  f_.files.journal->AbortGroup();
  ForgetCaches(f_.files);
}

void StatementGroup::Commit() {
  if (done_) return;
  done_ = true;
  if (f_.files.journal) f_.files.journal->CommitGroup();
}

}  // namespace storage
