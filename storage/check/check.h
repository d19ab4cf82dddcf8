#pragma once
// The check of a catalogue's files, and the plan that mends them. It reads
// the bytes of a data file, its memo file and its key files without writing
// anything and without ever stopping the program: every fault becomes one
// problem (file, offset, what is wrong, what the repair does about it).
//
// The data file is the truth. What the check holds against it:
//   - the header: signature, checksum, the declaration's record layout,
//     names and counts, the in-use and transaction marks, and its counters
//     against a scan of the slots (slots, deleted, highest and lowest live
//     record, the head of the deleted chain);
//   - every slot's status byte, and the deleted chain: in range, through
//     deleted slots only, no loop, every deleted slot on it exactly once;
//   - the memo file: its header, each live record's chain (in range, no
//     loop, no block of another record, no longer than the memo), the free
//     chain (in range, no loop, no block of a live record) and blocks that
//     are neither (leaked);
//   - every key file: its structure (key_check.h) and its entries against
//     the live records: each record that the key does not leave out has
//     exactly one entry with its value, and no entry names another slot.
//
// The walks are bounded by the file sizes and by marks of what was seen, so
// a looping chain or a hostile file never makes the check hang.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/check/check_journal.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"

namespace storage {

struct CheckProblem {
  std::string file;     // the file's name: "VIDEO.MEM"
  int64_t offset = -1;  // byte offset in that file; -1 when none applies
  std::string what;     // what is wrong
  std::string repair;   // what the repair does about it
};

// One change the repair makes to a file of the catalogue.
struct FilePatch {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// How to mend one data file and its companions, worked out by the check.
struct RepairPlan {
  bool needed = false;   // something is to be changed
  bool possible = true;  // false: the files are not this program's (see refusal)
  std::string refusal;
  std::vector<FilePatch> data;     // the data file: slot prefixes, then its header
  uint64_t data_length = 0;        // when not 0: the data file is cut back to it
  uint64_t memo_length = 0;        // when not 0: the memo file is cut back to it
  bool create_memo = false;        // the memo file is missing: a new empty one
  std::vector<FilePatch> memo;     // the memo file: block links, then its header
  std::vector<int> keys;           // keys (from 1) whose file is rebuilt
  std::vector<std::string> notes;  // what the user loses or gets back, in plain words
};

// A stage of the check for the progress line: what is being read and how
// far along it is.
using CheckProgress = std::function<void(const std::string& what, uint64_t done, uint64_t total)>;

// The open files of one data file, as the check and the repair use them.
// The data and memo files carry the lock the program takes, so that a
// program running on the same files refuses them (and they refuse it).
struct CatalogueFiles {
  std::string data_path;
  std::string memo_path;
  std::unique_ptr<File> data;  // null when missing
  std::unique_ptr<File> memo;  // null when missing or without memo
  bool data_missing = false;
  bool memo_missing = false;
  // The data file's journal, as the next OPEN will read it.
  PendingJournal journal;
};

// Opens the data file named by `decl` in `directory` (and its memo file)
// with the program's lock, for reading only or for writing, and reads its
// journal. Returns false with `*why` when a file is there but cannot be
// opened: in use by another program (the lock), unreadable, a name too long.
bool OpenCatalogueFiles(FileSystem& fs, const FileDeclaration& decl, const std::string& directory, bool for_writing,
                        CatalogueFiles* files, std::string* why);

struct DataFileCheck {
  std::vector<CheckProblem> problems;
  std::vector<std::string> notes;  // what the check saw that is not wrong
  bool cannot_read = false;        // a read failed: `why` says which and how
  std::string why;
  uint32_t slots = 0;  // slots judged
  uint32_t live = 0;   // live records among them
  RepairPlan plan;
};

// Checks the files of `decl` opened in `files`, with the owner password of
// the declaration (its setting or default). With `with_journal`, as the
// next start will see them once it has applied the journal's statements
// (those before any damage); the journal's damage is a problem then.
DataFileCheck CheckDataFile(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files,
                            const CheckProgress& progress = {}, bool with_journal = true);

// One line of plain words for a problem: "VIDEO.MEM, offset 2: ... --repair
// ...".
std::string DescribeProblem(const CheckProblem& p);

}  // namespace storage
