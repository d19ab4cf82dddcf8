// Two records that claim one memo block: the block goes to the record whose
// chain and length agree with the blocks' contents (every block but the
// last full, the last holding text, the whole within the memo's length);
// when the contents tell neither, each record keeps a copy of the text.
// Either way no comment is lost and no block has two owners afterwards.

#include <gtest/gtest.h>

#include <string>

#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "storage/check/check.h"
#include "storage/check/repair.h"
#include "storage/records/data_header.h"
#include "storage/statements/file_statements.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

constexpr char kMemo[] = "/mem/NOTES.MEM";

std::string Text(char c, size_t length) {
  std::string memo(600, ' ');
  for (size_t i = 0; i < length; ++i) memo[i] = static_cast<char>(c + i % 7);
  return memo;
}

void PutLong(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Checks the catalogue in `mem` and repairs what the check found; a second
// check must find nothing. Returns what the first found, a line a problem.
std::string CheckRepairAndCheckAgain(MemoryFileSystem& mem) {
  CatalogueFiles opened;
  std::string why;
  if (!OpenCatalogueFiles(mem, NotesFile(), "", true, &opened, &why)) return "cannot open: " + why;
  const DataFileCheck check = CheckDataFile(mem, NotesFile(), opened);
  std::string problems;
  for (const CheckProblem& p : check.problems) problems += DescribeProblem(p) + "\n";
  std::vector<std::string> changed;
  if (!ApplyRepairPlan(mem, NotesFile(), opened, check.plan, {}, &changed, &why)) return "cannot repair: " + why;
  opened = CatalogueFiles{};
  if (!OpenCatalogueFiles(mem, NotesFile(), "", false, &opened, &why)) return "cannot open again: " + why;
  const DataFileCheck after = CheckDataFile(mem, NotesFile(), opened);
  for (const CheckProblem& p : after.problems) ADD_FAILURE() << "after the repair: " << DescribeProblem(p);
  return problems;
}

TEST(CheckMemo, ABlockTwoRecordsClaimGoesToTheChainItsContentsAgreeWithOrIsCopied) {
  struct Case {
    const char* name;
    // Damage, on the files as bytes: record 1's comment fills blocks 1 and
    // 2 (252 and 48 characters), record 2's block 3 (100 characters).
    void (*damage)(MemoryFileSystem::Contents&);
    const char* says;
    std::string memo1, memo2;  // the comments after the repair
  };
  const std::string one = Text('a', 300), two = Text('K', 100);
  auto padded = [](const std::string& text) { return text + std::string(600 - text.size(), ' '); };
  const Case cases[] = {
      {"record 1's last block links on to record 2's block",
       [](MemoryFileSystem::Contents& files) { PutLong(files.at(kMemo), 6 + 256, 3); },
       "its contents agree with record 2's comment", one, two},
      {"record 1's full first block links to record 2's block",
       [](MemoryFileSystem::Contents& files) { PutLong(files.at(kMemo), 6, 3); }, "and its contents agree with both",
       padded(one.substr(0, 252) + two.substr(0, 100)), two},
      {"record 2's pointer names record 1's last block",
       [](MemoryFileSystem::Contents& files) {
         const size_t slot2 = Slot1Offset(NotesFile()) + NotesFile().record_length + 5;
         PutLong(files.at("/mem/NOTES.DAT"), slot2 + 1, 2);
       },
       "and its contents agree with both", one, padded(one.substr(252, 48))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem mem;
    ThrowOnHalt halts;
    {
      FileState f(NotesFile(), mem);
      ASSERT_EQ(Create(f), 0);
      SetNote(f, "one", 1);
      f.memo = one;
      Add(f);
      SetNote(f, "two", 2);
      f.memo = two;
      Add(f);
      ASSERT_EQ(runtime::ErrorCode(), 0);
    }
    MemoryFileSystem::Contents files = mem.Snapshot();
    c.damage(files);
    mem.Restore(files);
    const std::string problems = CheckRepairAndCheckAgain(mem);
    EXPECT_NE(problems.find(c.says), std::string::npos) << problems;
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Open(f), 0);
    Get(f, 1);
    EXPECT_EQ(f.memo, c.memo1);
    Get(f, 2);
    EXPECT_EQ(f.memo, c.memo2);
  }
}

// A comment fills at most three blocks (600 characters, 252 a block). A
// chain that runs on into a fourth, a free block, is cut where it runs on,
// naming that block; after the repair the block is free again, and the next
// comment takes it instead of growing the file.
TEST(CheckMemo, AChainOneBlockTooLongIsCutAtTheBlockItNamesAndTheBlockFreedAgain) {
  MemoryFileSystem mem;
  ThrowOnHalt halts;
  const std::string full = Text('a', 600);
  {
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Create(f), 0);
    SetNote(f, "full", 1);
    f.memo = full;
    Add(f);  // blocks 1, 2 and 3
    SetNote(f, "gone", 2);
    f.memo = Text('K', 100);
    Add(f);     // block 4
    Delete(f);  // block 4 on the free chain
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  MemoryFileSystem::Contents files = mem.Snapshot();
  const size_t memo_size = files.at(kMemo).size();
  PutLong(files.at(kMemo), 6 + 2 * 256, 4);  // block 3 links on to block 4
  mem.Restore(files);

  const std::string problems = CheckRepairAndCheckAgain(mem);
  EXPECT_NE(problems.find("record 1's comment chain runs on into block 4, past the 3 block(s) a comment fills"),
            std::string::npos)
      << problems;

  {
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Open(f), 0);
    Get(f, 1);
    EXPECT_EQ(f.memo, full);
    SetNote(f, "new", 3);
    f.memo = Text('N', 200);
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  EXPECT_EQ(mem.Snapshot().at(kMemo).size(), memo_size) << "the freed block was not reused";
  EXPECT_EQ(CheckRepairAndCheckAgain(mem), "");
}

}  // namespace
}  // namespace storage
