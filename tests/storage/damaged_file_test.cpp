// Good files damaged at chosen offsets: each damage must end in a clear
// error code or a halt with the right code, never in a crash, a hang or a
// write over what was stored; what the damage did not touch stays readable.

#include <gtest/gtest.h>

#include <functional>

#include "runtime/error_codes.h"
#include "storage/statements/file_statements.h"
#include "storage/file/scramble.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// The word that scrambles the header of NOTES.DAT. PatchHeader needs it to change one header field
// and still leave a header that OPEN can unseal, so that the field itself is what OPEN objects to.
const uint16_t kWord = ExpectedWord("Secret", kScrambleStart);
const size_t kSlot1 = Slot1Offset(NotesFile());
// Records count from 1. A slot is 14 bytes: a status byte, a 4-byte number and the 9 bytes of the
// record. The number, at Slot(n) + 1, is the first memo block of a live record, or the next
// deleted slot of a deleted one.
size_t Slot(uint32_t n) { return kSlot1 + (n - 1) * 14; }
// Blocks count from 1 behind a 6-byte header, which holds a 2-byte signature and the number of the
// first free block. Each block is a 4-byte link and 252 characters, so block 3 starts at 6 + 2 *
// 256 = 518 and its link is the first thing there.
size_t MemoBlock(uint32_t b) { return 6 + (b - 1) * 256; }

// NOTES.DAT with record 1 "alpha" (memo of 300 characters: blocks 1, 2),
// 2 "beta" (memo of 10: block 3), 3 "gamma" (no memo) and a deleted
// record 4, the head of the deleted chain.
void BuildGoodFile(const TempDir& dir) {
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  struct Row {
    const char* name;
    size_t memo;
  };
  for (Row r : {Row{"alpha", 300}, Row{"beta", 10}, Row{"gamma", 0}, Row{"delta", 0}}) {
    SetNote(f, r.name, 1);
    f.memo.assign(600, ' ');
    // Replaces as many characters as it puts in, so the memo stays 600 long: "alpha" gets 300
    // times 'a' and 300 blanks. With a length of 0 it stays blank and takes no block.
    f.memo.replace(0, r.memo, std::string(r.memo, r.name[0]));
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  // Acts on the record the last ADD left current, "delta". Its slot becomes the only one in the
  // deleted chain, with a link of 0.
  Delete(f);
  ASSERT_EQ(runtime::ErrorCode(), 0);
}

// Where a damage comes to light: OPEN halts, OPEN returns an error code, or OPEN succeeds and a
// later statement that meets the damage halts.
enum class Found { kNotAtOpen, kOpenHalts, kOpenCode };

// One damage and what must follow from it. `later` and `readable` are used with kNotAtOpen only;
// the other cases leave them empty.
struct DamageCase {
  const char* name;
  std::function<void(const TempDir&)> damage;
  Found found;
  int code;                               // the halt or error code
  std::function<void(FileState&)> later;  // with kNotAtOpen: the statement that halts
  std::vector<uint32_t> readable;         // records GET still reads after the damage
};

// Overwrites bytes as they lie in the file and mends no checksum. In the header of NOTES.DAT that
// alone breaks the seal; in slot heads and memo links, which are stored plain, it sets the value
// itself.
void Patch(const TempDir& d, const char* file, size_t at, const std::string& bytes) {
  PatchBytes(d.File(file), at, bytes);
}

// Each case builds a fresh good file, damages it while it is closed, and keeps a copy of the
// damaged bytes. It then opens the file, checks where and how the damage is reported, and compares
// the three files with the copies, so that even a statement that got halfway must have written
// nothing.
TEST(DamagedFiles, EveryDamageEndsInAClearErrorAndNothingIsWritten) {
  // clang-format off
  const DamageCase cases[] = {
      {"data signature", [](const TempDir& d) { Patch(d, "NOTES.DAT", 0, "XY"); }, Found::kOpenHalts, 36, {}, {}},
      {"header checksum", [](const TempDir& d) { Patch(d, "NOTES.DAT", 10, "\x77"); }, Found::kOpenHalts, 36, {}, {}},
      {"header cut short", [](const TempDir& d) { Truncate(d.File("NOTES.DAT"), 50); }, Found::kOpenHalts, 36, {}, {}},
      {"empty data file", [](const TempDir& d) { Truncate(d.File("NOTES.DAT"), 0); }, Found::kOpenHalts, 36, {}, {}},
      {"slot count beyond the file",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 5, Le32(99)); }, Found::kOpenHalts, 36, {}, {}},
      {"last slot cut short",
       [](const TempDir& d) { Truncate(d.File("NOTES.DAT"), Slot(5) - 3); }, Found::kOpenHalts, 36, {}, {}},
      {"highest live beyond the slots",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 25, Le32(7)); }, Found::kOpenHalts, 36, {}, {}},
      {"deleted count without a chain",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 33, Le32(0)); }, Found::kOpenHalts, 36, {}, {}},
      {"deleted chain head beyond the slots",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 33, Le32(12)); }, Found::kOpenHalts, 36, {}, {}},
      {"slot 1 offset inside the header",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 21, Le32(20)); }, Found::kOpenHalts, 36, {}, {}},
      {"in use by another station",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 2, std::string("\xAF\x00", 2)); },
       Found::kOpenHalts, 36, {}, {}},
      {"inside a logged transaction",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 71, Le32(1)); }, Found::kOpenHalts, 36, {}, {}},
      {"slot length of another declaration",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 19, std::string("\x0F\x00", 2)); },
       Found::kOpenHalts, 47, {}, {}},
      {"key count of another declaration",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 4, "\x02"); }, Found::kOpenHalts, 47, {}, {}},
      {"memo length of another declaration",
       [](const TempDir& d) { PatchHeader(d.File("NOTES.DAT"), kWord, 67, std::string("\x10\x00", 2)); },
       Found::kOpenHalts, 47, {}, {}},
      {"memo signature", [](const TempDir& d) { Patch(d, "NOTES.MEM", 0, "ZZ"); }, Found::kOpenCode, 60, {}, {}},
      {"memo header cut short", [](const TempDir& d) { Truncate(d.File("NOTES.MEM"), 4); }, Found::kOpenCode, 60, {}, {}},
      {"memo free head beyond the file", [](const TempDir& d) { Patch(d, "NOTES.MEM", 2, Le32(40)); },
       Found::kOpenCode, 60, {}, {}},
      {"key file header cut short", [](const TempDir& d) { Truncate(d.File("NOTES.K01"), 100); },
       Found::kOpenCode, 38, {}, {}},
      {"memo pointer beyond the memo file",
       [](const TempDir& d) { Patch(d, "NOTES.DAT", Slot(2) + 1, Le32(50)); }, Found::kNotAtOpen, 60,
       [](FileState& f) { Get(f, 2); }, {1, 3}},
      {"memo block cut short",
       [](const TempDir& d) { Truncate(d.File("NOTES.MEM"), MemoBlock(3) + 100); }, Found::kNotAtOpen, 60,
       [](FileState& f) { Get(f, 2); }, {1, 3}},
      {"memo chain that loops: DELETE",
       [](const TempDir& d) { Patch(d, "NOTES.MEM", MemoBlock(2), Le32(1)); }, Found::kNotAtOpen, 60,
       [](FileState& f) { Get(f, 1); Delete(f); }, {2, 3}},
      {"memo chain that loops: PUT of a changed memo",
       [](const TempDir& d) { Patch(d, "NOTES.MEM", MemoBlock(2), Le32(1)); }, Found::kNotAtOpen, 60,
       [](FileState& f) { Get(f, 1); f.memo[0] = '!'; Put(f); }, {2, 3}},
      {"memo chain past the end: DELETE",
       [](const TempDir& d) { Patch(d, "NOTES.MEM", MemoBlock(2), Le32(77)); }, Found::kNotAtOpen, 60,
       [](FileState& f) { Get(f, 1); Delete(f); }, {2, 3}},
      {"free chain of the memo loops: ADD",
       [](const TempDir& d) {
         // Block 1 and 2 become free, the chain 2 -> 1 -> 2 ...
         Patch(d, "NOTES.MEM", 2, Le32(2));
         // A block's link is its first four bytes. The new memo of 600 characters needs three
         // blocks, so ADD takes 2, then 1, and is led back to 2.
         Patch(d, "NOTES.MEM", MemoBlock(2), Le32(1));
         // Closes the loop. Both blocks also belong to record 1, which is why that record is not
         // in the readable list.
         Patch(d, "NOTES.MEM", MemoBlock(1), Le32(2));
       },
       Found::kNotAtOpen, 60,
       [](FileState& f) { SetNote(f, "new", 5); f.memo.assign(600, 'n'); Add(f); }, {2, 3}},
      {"deleted chain loops on itself: ADD",
       [](const TempDir& d) { Patch(d, "NOTES.DAT", Slot(4) + 1, Le32(4)); }, Found::kNotAtOpen, 36,
       [](FileState& f) { SetNote(f, "new", 5); Add(f); }, {1, 2, 3}},
      {"deleted chain loops on itself: ADD with a memo",
       [](const TempDir& d) { Patch(d, "NOTES.DAT", Slot(4) + 1, Le32(4)); }, Found::kNotAtOpen, 36,
       [](FileState& f) { SetNote(f, "new", 5); f.memo.assign(600, 'n'); Add(f); }, {1, 2, 3}},
      {"deleted count larger than its chain: ADD",
       [](const TempDir& d) {
         // The chain holds slot 4 alone, but the count now says 2. Taking slot 4 would leave a
         // count of 1 with no chain behind it, the contradiction that OPEN refuses in an earlier
         // case.
         PatchHeader(d.File("NOTES.DAT"), kWord, 9, Le32(2));
       },
       Found::kNotAtOpen, 36, [](FileState& f) { SetNote(f, "new", 5); Add(f); }, {1, 2, 3}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Turns a halt into a HaltThrown that the test can catch. It has to be in force before the
    // first statement runs.
    ThrowOnHalt halts;
    BuildGoodFile(dir);
    c.damage(dir);
    // Read after the damage and before OPEN: the damaged bytes are what must survive, not the good
    // ones.
    const std::string data = ReadAll(dir.File("NOTES.DAT"));
    const std::string memo = ReadAll(dir.File("NOTES.MEM"));
    const std::string key = ReadAll(dir.File("NOTES.K01"));
    FileState f(NotesFile(), DefaultFileSystem(), dir.path());
    // -1 stands for an OPEN that did not return, and 0 in `halted` for no halt, so the checks
    // below can tell the two ways of failing apart.
    int open_result = -1;
    int halted = 0;
    try {
      open_result = Open(f);
    } catch (const HaltThrown& h) {
      halted = h.halt.error_code;
      EXPECT_EQ(h.halt.place, "ERROR IN OPEN");
      // rfind with position 0 matches at the very start only, so the detail must begin with the
      // path of the data file, whichever file is damaged.
      EXPECT_EQ(h.halt.detail.rfind(dir.File("NOTES.DAT") + ": ", 0), 0u) << h.halt.detail;
    }
    switch (c.found) {
      case Found::kOpenHalts: EXPECT_EQ(halted, c.code); break;
      case Found::kOpenCode:
        EXPECT_EQ(halted, 0);
        EXPECT_EQ(open_result, c.code);
        EXPECT_EQ(runtime::ErrorCode(), c.code);
        // An OPEN that returns a code must leave nothing half open.
        EXPECT_FALSE(f.files.open);
        break;
      case Found::kNotAtOpen: {
        // The later statement needs an open file, so the test stops here if OPEN failed.
        ASSERT_EQ(open_result, 0);
        try {
          c.later(f);
          ADD_FAILURE() << "no halt";
        } catch (const HaltThrown& h) {
          EXPECT_EQ(h.halt.error_code, c.code);
        }
        // Reads through the same FileState that has just halted: one damaged record must not cost
        // the others.
        for (uint32_t n : c.readable) {
          Get(f, static_cast<int32_t>(n));
          EXPECT_EQ(runtime::ErrorCode(), 0) << "record " << n;
        }
        break;
      }
    }
    EXPECT_EQ(ReadAll(dir.File("NOTES.DAT")), data) << "data file written";
    EXPECT_EQ(ReadAll(dir.File("NOTES.MEM")), memo) << "memo file written";
    EXPECT_EQ(ReadAll(dir.File("NOTES.K01")), key) << "key file written";
  }
}

// The counterpart of the damage table: it shows that the file BuildGoodFile leaves is sound, so an
// error in the table comes from the damage. The deleted slot 4 is not counted among the records,
// and GET does not find it.
TEST(DamagedFiles, UndamagedFileReadsBackCompletely) {
  TempDir dir;
  ThrowOnHalt halts;
  BuildGoodFile(dir);
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Open(f), 0);
  EXPECT_EQ(Records(f), 3);
  Get(f, 1);
  EXPECT_EQ(NoteName(f), "alpha");
  EXPECT_EQ(f.memo, std::string(300, 'a') + std::string(300, ' '));
  Get(f, 2);
  EXPECT_EQ(f.memo, std::string(10, 'b') + std::string(590, ' '));
  Get(f, 4);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotFound);
}

}  // namespace
}  // namespace storage
