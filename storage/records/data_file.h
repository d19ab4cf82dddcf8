#pragma once
// Data files (extension .DAT): an 85-byte header, the descriptor area that
// records the declaration the file was created with, and fixed-length record
// slots numbered from 1. docs/data_file_format.md has the byte tables.
//
// The header and the descriptor area: data_header.h.
//
// Slot n at slot1 + (n - 1) * slot length: status byte, a long (the first
// memo block of a live record, the next deleted slot of a deleted one) and
// the record, scrambled when the file scrambles its records. A deleted slot
// keeps its old record bytes.
//
// Everything read from disk is checked before it is used: a damaged file
// ends in the halt report (error 36, 60 for the memo), never in a crash, a
// hang or a write over good data.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/file/block_cache.h"
#include "storage/file/file_layer.h"
#include "storage/journal/journal.h"
#include "storage/keys/key_file.h"
#include "storage/records/data_header.h"
#include "storage/records/memo_file.h"
#include "storage/records/read_cache.h"
#include "storage/records/reading_position.h"
#include "storage/schema/declarations.h"

namespace storage {

inline constexpr size_t kSlotPrefixSize = 5;
// The longest full path the system takes (PATH_MAX without its NUL).
inline constexpr size_t kMaxPathLength = PATH_MAX - 1;
// The longest name the program keeps in a catalogue's directory, the dump
// file REELKPR.DMP; the data, memo, key and journal files have 9.
inline constexpr size_t kLongestNameInDirectory = 11;

// Empty when every file the program keeps in a directory whose absolute
// path has `length` characters has a full path the system takes; otherwise
// why not, naming the length and the limit.
std::string DirectoryTooLong(size_t length);

// Slot status bits.
inline constexpr uint8_t kSlotAdded = 0x01;
inline constexpr uint8_t kSlotRewritten = 0x04;
inline constexpr uint8_t kSlotDeleted = 0x10;
inline constexpr uint8_t kSlotHeld = 0x40;

// Which file an OPEN found missing (DOS error 2).
enum class MissingFile { kNone, kData, kMemo };

struct KeyState {
  std::unique_ptr<KeyFile> file;
  std::string path;
  // Key value of the current record as it was read or written; DELETE and
  // PUT remove old entries by it. Built from CurrentRecord::stored when
  // first asked for (SavedKeyValue): a NEXT compares only its own key's.
  std::vector<uint8_t> saved;
  bool built = false;  // saved holds the value of CurrentRecord::stored
};

// The open files of one declaration and what the data file's header says.
// Only CreateDataFile, OpenDataFile and CloseDataFile open and close them;
// the counters follow every change the statements write.
struct DataFiles {
  bool open = false;
  std::string path;  // full path of the data file
  std::unique_ptr<File> data;
  MemoFile memo_file;
  std::vector<KeyState> keys;  // keys[k - 1] is key k
  // The journal every writing statement goes through; the files above
  // are opened through it.
  std::shared_ptr<Journal> journal;
  MissingFile missing = MissingFile::kNone;  // what the last OPEN found missing
  std::string failed_path;                   // the file the last OPEN failed on: data, memo or key file

  // Header counters as last read or written.
  DataHeader header;
  std::optional<uint16_t> scramble;  // the word, when records are scrambled
  uint16_t header_word = 0;          // the word for the header (owner attribute)
  uint64_t data_size = 0;            // the data file's size as known
  ReadCache cache;                   // read-ahead for reading in record order
  BlockCache slots;                  // slots read or written lately, as on disk
  std::vector<uint8_t> slot_bytes;   // room for one slot as read
  std::vector<uint8_t> run_bytes;    // room for a run of slots as read

  uint32_t live_records() const { return header.slots - header.deleted; }
  uint64_t SlotOffset(uint32_t n) const { return header.slot1_offset + uint64_t{n - 1} * header.slot_length; }
};

// The record the buffers were last read from or written to.
struct CurrentRecord {
  uint32_t number = 0;
  bool valid = false;                                 // false: no current record (PUT and DELETE give 33)
  uint8_t prefix[kSlotPrefixSize] = {0, 0, 0, 0, 0};  // its slot's status and link
  // The record and memo as read or written. The caller may change the
  // buffers before a PUT or DELETE, which still remove the old key values
  // (built from `stored`); PUT rewrites the memo only when the buffer
  // differs from `memo_stored`.
  std::vector<uint8_t> stored;
  std::string memo_stored;
};

// The run-time state of one data file: its declaration, the application's
// record and memo buffers, the open files, the current record and the
// reading position of the file statements.
struct FileState {
  explicit FileState(const FileDeclaration& declaration, FileSystem& file_system = DefaultFileSystem(),
                     std::string directory = {});
  ~FileState();
  FileState(const FileState&) = delete;
  FileState& operator=(const FileState&) = delete;

  const FileDeclaration& decl;
  FileSystem& fs;
  std::string directory;  // where the files live; empty: the current directory

  // The application's buffers: the record (record length bytes) and the
  // memo (memo length characters).
  std::vector<uint8_t> record;
  std::string memo;

  DataFiles files;
  CurrentRecord current;
  ReadingPosition position;
};

// Expands the declared name: trailing blanks removed, ".DAT" added without
// an extension, upper case, against the file's directory. Returns false
// (error 45) only for a name that is not a valid DOS file name: a directory
// of any depth is taken (a full path beyond kMaxPathLength then fails where
// the file is opened, with the system's error).
bool FullDataPath(const FileState& f, std::string* path);

// The extension of the name CREATE writes the data file under before it
// renames it into place.
inline constexpr char kCreateTempExtension[] = "$$$";

// The files of the set of the data file at `path` other than itself: memo,
// key files, journal and CREATE's temporary name; and those of them that
// are there (a symbolic link counts).
std::vector<std::string> FilesOfTheSet(const FileState& f, const std::string& path);
std::vector<std::string> FilesOfTheSetPresent(const FileState& f, const std::string& path);

// CREATE: writes a new, empty data file (with memo and key files) and opens
// it. Returns the error code (also set): 0, 45, 54, 80 when the data file
// or any other file of its set is there already (nothing is written), a DOS
// error, or what the OPEN that follows reports. Every file is created new
// (O_EXCL | O_NOFOLLOW); the key and memo files are written and flushed
// first, the data file under its temporary name, flushed and renamed into
// place last, then the directory is flushed: a cut at any moment leaves
// no data file or a complete set.
int CreateDataFile(FileState& f);

// OPEN with every check in order. Returns the error code (also set): 0, 51,
// 45, a DOS error (2 missing: f.files.missing says whether the data or the
// memo file), 64 locked by another program, 8, 60, 46, 38. Damaged or
// mismatched files halt (36, 47).
int OpenDataFile(FileState& f);

// Closes every file of the declaration after a checkpoint of its journal
// (a failed flush asks about a device error); nothing else is written.
void CloseDataFile(FileState& f);

// How a slot read may use the read-ahead cache.
enum class ReadAhead { kNone, kForward, kBackward };

// The status byte of slot n (1 <= n <= slots).
uint8_t SlotStatus(FileState& f, uint32_t n, ReadAhead ahead = ReadAhead::kNone);

// Reads slot n (1 <= n <= slots): its prefix into f.current.prefix; for a
// live slot the record and memo buffers and their stored copies (the saved
// key values are built from those when asked for). Returns false for a
// deleted slot (the buffers are left as they were). `next` names the
// records a walk in key order reads after this one: when slot n is not held
// in the cache of slots, those of them that lie beside it in the file are
// read with it, in one call.
bool ReadSlot(FileState& f, uint32_t n, ReadAhead ahead = ReadAhead::kNone, std::span<const uint32_t> next = {});

// The saved value of key k + 1 for the current record, built first when the
// record was read since it was last asked for.
const std::vector<uint8_t>& SavedKeyValue(FileState& f, size_t k);

// The bytes of a slot (`slot` is the slot length): the status, the link
// and `record`, scrambled when the file scrambles its records.
void EncodeSlot(const DataFiles& files, uint8_t status, uint32_t link, std::span<const uint8_t> record,
                std::span<uint8_t> slot);

// Adds the record and memo buffers as a new record, which becomes current,
// with an entry in every key. Its writes make one journal record, flushed
// before they reach the files (journal.h); the files are flushed at the next
// checkpoint. So do PUT's and DELETE's below.
void AddRecord(FileState& f);

// REQUIRES: a current record. Rewrites it (the memo only when its CRC
// changed) and moves the entries of the keys whose value changed; their
// saved values become the new ones.
void RewriteRecord(FileState& f);

// REQUIRES: a current record that is not deleted. Deletes it, frees its
// memo and removes its key entries; afterwards there is no current record.
void DeleteRecord(FileState& f);

// The writing statements on `f` while it lives make one journal record,
// durable and all or nothing together (Journal::BeginGroup): a bulk job's
// batch, one flush for all of it. Destroyed without Commit() (the job
// stopped half way), it forgets the batch's writes and the caches of the
// set, which hold some of them.
// REQUIRES: f is open; no statement is running on it.
class StatementGroup {
 public:
  explicit StatementGroup(FileState& f);
  ~StatementGroup();
  StatementGroup(const StatementGroup&) = delete;
  StatementGroup& operator=(const StatementGroup&) = delete;
  // Writes the batch's record, flushes the journal, then writes the files.
  void Commit();

 private:
  FileState& f_;
  bool done_ = false;
};

}  // namespace storage
