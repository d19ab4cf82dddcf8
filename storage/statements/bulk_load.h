#pragma once
// Loading many records into a data file in one batch, all or nothing for a
// crash: the import of a CSV file into an empty or small catalogue.
//
// The order of writes and flushes (docs/journal_format.md, "Bulk load"):
//   1. the journal is checkpointed, then one record of cut-back entries
//      (bulk_journal.h) naming the lengths of the data, memo and key files
//      now is written and flushed; no checkpoint comes until the load ends;
//   2. the new slots are written past the last one the header counts, and
//      the new comments' blocks past the end of the memo file, in large
//      runs; a deleted slot or a free memo block that the load reuses, as
//      ADD would, is still the old catalogue's and is not written yet; the
//      data and memo files are flushed;
//   3. every key file is built whole from the live records, old and new,
//      beside the old one (key_build.h), and flushed;
//   4. one record holds the data file's header, the reused slots and memo
//      blocks, the memo file's header and a replace entry per key file; its
//      flush is the moment the load is done;
//   5. its writes are made, the built key files renamed into place, the
//      directory, data and memo files flushed and the journal checkpointed.
// A cut before 4's flush leaves the cut-back record: the next OPEN cuts the
// files back to their old lengths and removes the built key files, which
// gives the catalogue as it was. A cut after it: the next OPEN makes the
// record's writes again and finishes the renames.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "storage/records/data_file.h"

namespace storage {

// One record to load: its bytes (the record length) and its memo (the memo
// length; empty for a file without memo).
struct LoadRecord {
  std::span<const uint8_t> record;
  std::string_view memo;
};

struct BulkLoadResult {
  size_t loaded = 0;
  // Empty when the load is done; otherwise why nothing was loaded (a key
  // file that cannot be built), and the catalogue is as it was.
  std::string failure;
};

// A load fed one record at a time, so that records made as they are read
// need not all be held (the import of a large file). Making it is step 1
// and the gathering of the old records' key entries; Add() places each
// record as ADD would and notes its key entries; Finish() is steps 2 to 5.
// Abandon() instead gives the catalogue as it was at once (the files cut
// back, the built files removed, data, memo and key files byte for byte
// as before): nothing was visible before the record that completes the
// load. A loader left with neither (an exception on the way) abandons the
// load. Either way `f` is closed afterwards, since its key files may be
// new. Failed writes and flushes ask about a device error and halt as a
// statement does; the next OPEN then gives the catalogue as it was.
// REQUIRES: f is open; no statement is running on it while the loader lives.
class BulkLoader {
 public:
  explicit BulkLoader(FileState& f);
  ~BulkLoader();
  BulkLoader(const BulkLoader&) = delete;
  BulkLoader& operator=(const BulkLoader&) = delete;

  // REQUIRES: neither Finish() nor Abandon() has run.
  void Add(const LoadRecord& r);
  size_t loaded() const;

  // Builds every key file and completes the load. `on_commit`, when given,
  // is called with false right before the record that completes the load
  // is written (a halt from then on leaves the next OPEN to tell whether
  // it got to the disk whole) and with true once it is durable: from then
  // on the load is done, whatever fails after it. A key file that cannot
  // be built abandons the load and says why in the result.
  BulkLoadResult Finish(const std::function<void(bool durable)>& on_commit = {});
  void Abandon();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Loads `records`, in order, through a BulkLoader. `go_on(done)` is asked
// before each record; when it says no, the records before it are loaded
// and the rest are not. `on_commit` as Finish() takes it.
// REQUIRES: f is open; no statement is running on it.
BulkLoadResult BulkLoad(FileState& f, std::span<const LoadRecord> records,
                        const std::function<bool(size_t done)>& go_on,
                        const std::function<void(bool durable)>& on_commit = {});

}  // namespace storage
