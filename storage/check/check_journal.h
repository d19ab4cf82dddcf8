#pragma once
// The redo journal beside a data file (VIDEO.JNL), read the way the next
// OPEN reads it but without writing anything, so that the check can judge
// the files as that start will see them, and the repair can apply what it
// holds. docs/journal_format.md has the format: a 512-byte header with the
// generation, then the records of that generation, each a list of physical
// writes to the files of the set with a CRC-32C over the record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

struct JournalWrite {
  std::string path;  // the file of the set it changes
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
  // A step of a bulk load instead (bulk_journal.h): kCutBackMark (the
  // file goes back to `offset` bytes) or kReplaceMark (the file built
  // beside it, of `offset` bytes with the CRC-32C `crc`, takes its place);
  // 0 for a write.
  uint64_t mark = 0;
  uint32_t crc = 0;
};

struct PendingJournal {
  std::string path;
  bool present = false;
  // The statements the next start applies: the writes of every complete
  // record of the current generation, in order, with the steps of a bulk
  // load that stand (a cut-back only when no replace follows it).
  uint64_t records = 0;
  std::vector<JournalWrite> writes;
  // Damage that makes the start refuse the journal (nothing is applied
  // then): in plain words, and the offset in the journal where it was seen.
  bool damaged = false;
  std::string damage;
  int64_t damage_offset = -1;
  // With damage after good records: how many came before it (their writes
  // are in `writes`) and how many good ones after it are lost.
  uint64_t lost_after_damage = 0;
};

// Reads the journal of the data file at `data_path`. Returns false with
// `*why` when it is there but cannot be read.
bool ReadPendingJournal(FileSystem& fs, const std::string& data_path, PendingJournal* out, std::string* why);

// The journal's path: the data file's with the extension JNL.
std::string JournalPathOf(const std::string& data_path);

// A file system that shows the files named in `writes` as they are once
// the writes are applied (reads only; the files below are not changed): a
// file replaced by a bulk load's built file reads as that file, a file cut
// back reads as its first bytes.
class JournalOverlay final : public ForwardingFileSystem {
 public:
  JournalOverlay(FileSystem& base, const std::vector<JournalWrite>& writes)
      : ForwardingFileSystem(base), writes_(writes) {}

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override;

 private:
  const std::vector<JournalWrite>& writes_;
};

// Puts the overlay's writes over an open file of the set, for reading.
std::unique_ptr<File> OverlayFile(std::unique_ptr<File> file, const std::vector<JournalWrite>& writes);
// The same over a file that stays the caller's.
std::unique_ptr<File> OverlayFile(File& file, const std::vector<JournalWrite>& writes);

}  // namespace storage
