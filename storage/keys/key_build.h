#pragma once
// Building a whole key file at once from the entries of one key, for the
// repair command and for an import: the entries are sorted once, and the
// leaves and every level of inner nodes are written side by side as the
// entries come, each level into its own stretch of a new file beside the
// old one (so that no level is held whole), which is flushed and renamed
// over the old one; the directory is flushed last. A reader sees the old file or the new
// one, never a mix.
//
// The tree is of the format key_file.h describes, so that the statements
// insert into it and delete from it as usual afterwards:
//   - nodes 1 .. L are the leaves from left to right, each holding
//     BuiltNodeFill entries (about three quarters of the most a node
//     holds) but the last, so that the statements' inserts afterwards find
//     room in the leaf and split none at first;
//   - each level above follows the one below it in node order, its node j
//     holding the entries for children j * fill .. j * fill + fill - 1,
//     each carrying the greatest value of its child; the root is the last
//     node;
//   - an empty key is what CREATE writes: root 1, an empty leaf, depth 1.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"
#include "storage/file/run_sorter.h"
#include "storage/schema/declarations.h"

namespace storage {

// The entries of one key: key values packed end to end, record numbers
// beside them, all in memory; or, once SpillTo() is called, gathered by a
// RunSorter (storage/file/run_sorter.h) in bounded memory, for a build:
// past the bound, sorted runs go to files of their own, which the build
// merges as it writes the leaves.
class KeyEntries {
 public:
  explicit KeyEntries(int key_length) : key_length_(key_length) {}

  // From now on the entries are gathered for a build in at most about
  // `memory_bytes`, each run in a new file named `run_prefix` and its
  // number, in the folder of the key file built, its name removed at once.
  // REQUIRES: no entries yet.
  void SpillTo(FileSystem& fs, const std::string& run_prefix, size_t memory_bytes);
  // SpillTo() with the runs named after the key file at `key_path`
  // ("VIDEO.K02.RUN0" ...), in kKeyEntriesMemory.
  void SpillBeside(FileSystem& fs, const std::string& key_path);
  bool spilling() const { return sorter_ != nullptr; }

  // Does nothing while spilling: the bound holds the memory.
  void Reserve(size_t count);
  // REQUIRES: value.size() == key_length().
  void Add(std::span<const uint8_t> value, uint32_t record);
  // Adds the entry that a record of `file` has in key `key_number` (from 1):
  // its key value, or nothing when the value is blank-or-zero and the key
  // leaves such records out.
  // REQUIRES: record.size() >= file.record_length.
  void AddRecord(const FileDeclaration& file, int key_number, std::span<const uint8_t> record, uint32_t record_number);

  // Orders the entries by value (unsigned bytes), equal values by record
  // number, as the leaves of a key file hold them. Nothing to do when no
  // entry came since the last sort, or while spilling (the runs are sorted
  // as they are written, the rest as they are read).
  void Sort();

  size_t size() const { return spilling() ? spilled_ : records_.size(); }
  int key_length() const { return key_length_; }
  // REQUIRES: not spilling.
  std::span<const uint8_t> value(size_t i) const {
    return {values_.data() + i * static_cast<size_t>(key_length_), static_cast<size_t>(key_length_)};
  }
  uint32_t record(size_t i) const { return records_[i]; }

  // Reading the entries once, in leaf order, for a build: after Sort() when
  // not spilling. False at the end, or when a run cannot be written or read
  // back (failure()).
  bool Next(std::span<const uint8_t>* value, uint32_t* record);
  // The last entry in leaf order (the greatest), known before reading.
  // REQUIRES: size() > 0.
  uint32_t last_record() const;
  const RunSorter* sorter() const { return sorter_.get(); }

 private:
  int key_length_;
  std::vector<uint8_t> values_;
  std::vector<uint32_t> records_;
  std::vector<uint8_t> value_scratch_;  // AddRecord's value
  // Spilling: each entry a sort key of its value and its record number,
  // big-endian (scratch_); the greatest so far.
  std::vector<uint8_t> scratch_;
  std::unique_ptr<RunSorter> sorter_;
  size_t spilled_ = 0;
  std::vector<uint8_t> greatest_;
  size_t next_ = 0;  // reading without spilling
  bool sorted_ = true;
};

// The memory the entries of one key take in a build before they go to a run
// (twice that while a run is written beside the next entries).
inline constexpr size_t kKeyEntriesMemory = size_t{4} << 20;

// Why a build failed: the file-layer status and the file it concerned.
struct KeyBuildFailure {
  IoStatus status;
  std::string path;
  std::string what;  // "create", "write", "flush", "rename", "flush the directory", or a refusal
};

// Writes the key file of key `key_number` of `file` at `path` holding
// exactly `entries` (in any order: they are sorted here; spilled entries are
// merged from their runs). Returns true when the new file is in place and
// durable. On false `*failure` says why and the old file at `path` is as it
// was (the half-written new file is removed). Refused: an entry with a
// blank-or-zero value in a key that leaves such records out, equal values in
// a key without duplicates, or record number 0.
bool BuildKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                  KeyEntries& entries, KeyBuildFailure* failure);

// What a build wrote: the new file's length and the CRC-32C of its bytes,
// by which it is told apart from any other file once renamed.
struct BuiltFile {
  uint64_t length = 0;
  uint32_t crc = 0;
};

// The two halves of BuildKeyFile, for a job that replaces several files at
// one moment of its own (bulk_load.h). WriteKeyFileBeside writes the new
// file at KeyBuildTempPath(path) and flushes it, leaving `path` alone; on
// false the half-written file is removed. A regular file at that name
// already is a leftover of a build cut short and is removed first; anything
// else there (a symbolic link) is refused. The new name is not flushed:
// the caller flushes the directory before it relies on it.
// PutBuiltKeyFileInPlace renames it over `path` and flushes the directory.
// With `stop`, the build gives up, removing what it wrote, once another
// thread sets it (failure->what is then "stopped"), and sets it when it
// fails itself, before it removes its file.
bool WriteKeyFileBeside(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                        KeyEntries& entries, KeyBuildFailure* failure, BuiltFile* built = nullptr,
                        std::atomic<bool>* stop = nullptr);
bool PutBuiltKeyFileInPlace(FileSystem& fs, const std::string& path, KeyBuildFailure* failure);

// One key file of a build on threads: where it goes, which key, its
// entries (gathered by `gather` first, on the build's thread, when given),
// and what was written.
struct KeyBuildJob {
  std::string path;
  int key_number = 0;
  KeyEntries* entries = nullptr;
  // Adds the key's entries; false with `*failure` set when they cannot be
  // had (a read of the records failed). Runs on the job's thread: it may
  // share nothing with the other jobs but what is safe to share.
  std::function<bool(KeyEntries&, KeyBuildFailure*)> gather;
  BuiltFile built;
};

// The threads a build of `jobs` key files runs on: one a job, at most as
// many as the machine has CPUs, at least one.
size_t KeyBuildThreads(size_t jobs);

// WriteKeyFileBeside for every job, side by side on KeyBuildThreads()
// threads (in this one where no thread can be started). Each job's
// entries take kKeyEntriesMemory in memory at most (twice that while a run
// is written), so that the build's memory is bounded by the number of jobs
// whatever the number of records. When one job fails, the others stop at
// their next node, and no new file is kept: every one written is removed.
// `*failure` is the first failure, in time. Returns true when every new
// file is written and flushed beside its path; nothing is renamed.
bool WriteKeyFilesBeside(FileSystem& fs, const FileDeclaration& file, std::span<KeyBuildJob> jobs,
                         KeyBuildFailure* failure);

// The entries a built node holds when the key's nodes hold at most
// `max_entries`: three quarters of it, rounded down, and at least two, so
// that each level is smaller than the one below it.
int BuiltNodeFill(int max_entries);

// The file a build writes before it is renamed over `path`.
std::string KeyBuildTempPath(const std::string& path);

}  // namespace storage
