/*
 * Pins down which bytes CREATE, ADD, PUT and DELETE leave on disk, and which code or halt OPEN and
 * CREATE give when a name, directory, lock, file or declaration does not fit. The statements work
 * through a FileState on real files in a temporary directory. The tests then read those files
 * directly, undo the scrambling with the word made from the owner password, and compare fixed
 * offsets. Statements may leave writes pending in a journal, so record data is read only after
 * CheckpointJournals. A file must be released by one FileState before another can open it, hence
 * the inner scopes and the calls of CloseDataFile.
 */
#include "storage/records/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "runtime/error_codes.h"
#include "runtime/halt_report.h"
#include "storage/file/scramble.h"
#include "storage/journal/journal.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// Makes CREATE stamp a fixed date and time for as long as the object lives. The destructor puts
// the former source back, also when a failed ASSERT leaves the test early, so the tests that
// follow are not affected.
class StampFixed {
 public:
  StampFixed() : previous_(SetStampSource(&FixedStamp)) {}
  ~StampFixed() { SetStampSource(previous_); }

 private:
  StampSource previous_;
};

// `s` must not be longer than `n`: the difference is unsigned and would wrap around to a huge
// count.
std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The expected number comes from the calendar of the standard library, plus 4: 1801-01-01 is 0 + 4
// and the next day 5. The other dates cross 1900, which has no 29 February, and hit the one in
// 2000.
TEST(DayNumber, FirstOfJanuary1801IsDay4) {
  using namespace std::chrono;
  const auto base = sys_days{year{1801} / January / 1};
  struct Case {
    int y, m, d;
  };
  const Case cases[] = {{1801, 1, 1}, {1801, 1, 2}, {1900, 3, 1}, {1992, 3, 15}, {2000, 2, 29}, {2026, 12, 20}};
  for (const auto& c : cases) {
    const auto day = sys_days{year{c.y} / c.m / c.d};
    EXPECT_EQ(DayNumber(c.y, c.m, c.d), uint32_t((day - base).count() + 4)) << c.y << "-" << c.m << "-" << c.d;
  }
}

// `slot1` is both the offset of the first slot and the size of a new, empty data file. It is the
// sum of 85 header bytes, 27 for a field, 19 for a key and 6 for a key component; three fields and
// one key of one component make 85 + 81 + 19 + 6 = 191.
struct CreateCase {
  const FileDeclaration* decl;
  size_t slot1;
  uint16_t attributes;
  std::string prefix;
  uint16_t memo_length;
};

// Walks the new file from front to back: the header first, then the descriptors, with `at` moving
// past each one. Only when `at` ends exactly on the first slot is every byte accounted for.
TEST(CreateDataFile, WritesEveryHeaderAndDescriptorByte) {
  StampFixed stamp;
  const CreateCase cases[] = {
      {&VideoFile(), 924, 0xAE, "VID", 210},
      {&TypesFile(), 191, 0xA6, "TYP", 0},
  };
  for (const auto& c : cases) {
    const FileDeclaration& d = *c.decl;
    SCOPED_TRACE(d.name);
    TempDir dir;
    FileState f(d, DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    EXPECT_TRUE(f.files.open);
    const std::string file = ReadAll(dir.File(d.name));
    // Must hold before anything below indexes into the file.
    ASSERT_EQ(file.size(), c.slot1);
    // Each file is scrambled with the word of its own owner password, so the word is worked out
    // anew for each declaration.
    const uint16_t word = ExpectedWord(d.OwnerPassword(), kScrambleStart);

    EXPECT_EQ(WordAt(file, 0), 0x3343);
    EXPECT_EQ(WordAt(file, 2), c.attributes);  // bytes 0-3 plain
    const std::string h = PlainHeader(file, word);
    EXPECT_EQ(uint8_t(h[4]), d.keys.size());
    // A new file has no slots (5), none deleted (9), no highest live record (25) and no deleted
    // chain (33).
    for (size_t at : {5, 9, 25, 29, 33, 71}) EXPECT_EQ(LongAt(h, at), 0u) << "offset " << at;
    EXPECT_EQ(WordAt(h, 13), d.fields.size());
    EXPECT_EQ(WordAt(h, 15), 0);
    EXPECT_EQ(WordAt(h, 17), 0);
    EXPECT_EQ(WordAt(h, 19), d.record_length + 5);
    EXPECT_EQ(LongAt(h, 21), c.slot1);
    EXPECT_EQ(h.substr(37, 12), "RECORD      ");
    EXPECT_EQ(h.substr(49, 12), "COMMENTS    ");
    EXPECT_EQ(h.substr(61, 3), c.prefix);
    EXPECT_EQ(h.substr(64, 3), "   ");
    EXPECT_EQ(WordAt(h, 67), c.memo_length);
    EXPECT_EQ(WordAt(h, 69), 0);
    EXPECT_EQ(LongAt(h, 75), kFixedTime);
    using namespace std::chrono;
    // The fixed stamp's date, 1992-03-15, is 69835 days after 1801-01-01, so 69839 is stored.
    EXPECT_EQ(LongAt(h, 79),
              uint32_t((sys_days{year{1992} / March / 15} - sys_days{year{1801} / January / 1}).count() + 4));
    // The checksum is the plain 16-bit sum of the 83 bytes before it, taken after unscrambling.
    uint16_t sum = 0;
    for (size_t i = 0; i < 83; ++i) sum = uint16_t(sum + uint8_t(h[i]));
    EXPECT_EQ(WordAt(h, 83), sum);
    EXPECT_EQ(uint8_t(file[84]), sum >> 8);  // the checksum's high byte stays plain

    // Field descriptors: 27 bytes, 13 words scrambled, the last byte plain.
    size_t at = 85;
    for (const FieldDeclaration& fd : d.fields) {
      SCOPED_TRACE(fd.name);
      // Read from the raw file: with 27 bytes there is one left over after 13 words, and it is not
      // scrambled.
      EXPECT_EQ(file[at + 26], '\0');
      // Unscramble gives back the whole file with only the named range made plain, so the
      // descriptor still has to be cut out at `at`. The cut takes 27 bytes, to include the last
      // one that was plain already.
      const std::string p = Unscramble(file, at, 26, word).substr(at, 27);
      EXPECT_EQ(uint8_t(p[0]), static_cast<uint8_t>(fd.type));
      EXPECT_EQ(p.substr(1, 16), Pad(d.prefix + ":" + fd.name, 16));
      EXPECT_EQ(WordAt(p, 17), fd.offset);
      EXPECT_EQ(WordAt(p, 19), fd.width);
      EXPECT_EQ(uint8_t(p[21]), fd.digits);
      EXPECT_EQ(p.substr(22, 5), std::string(5, '\0'));
      at += 27;
    }
    // Key descriptors: 19-byte head (9 words scrambled, key length plain),
    // then 6-byte components (3 words scrambled).
    for (const KeyDeclaration& kd : d.keys) {
      SCOPED_TRACE(kd.name);
      // Byte 18 is the odd one out of 19, so the key length is read straight from the file.
      EXPECT_EQ(uint8_t(file[at + 18]), kd.key_length);
      const std::string p = Unscramble(file, at, 18, word).substr(at, 19);
      EXPECT_EQ(uint8_t(p[0]), kd.components.size());
      EXPECT_EQ(p.substr(1, 16), Pad(kd.name, 16));
      EXPECT_EQ(uint8_t(p[17]), 0x30);
      at += 19;
      for (int field : kd.components) {
        // Six bytes are three whole words, so here nothing stays plain.
        const std::string q = Unscramble(file, at, 6, word).substr(at, 6);
        EXPECT_EQ(uint8_t(q[0]), static_cast<uint8_t>(d.field(field).type));
        // The component stores the field's number and then repeats its type, offset and width from
        // the field's declaration. The width has a single byte here, against two in the field
        // descriptor.
        EXPECT_EQ(WordAt(q, 1), field);
        EXPECT_EQ(WordAt(q, 3), d.field(field).offset);
        EXPECT_EQ(uint8_t(q[5]), d.field(field).width);
        at += 6;
      }
    }
    EXPECT_EQ(at, c.slot1);
    for (size_t k = 1; k <= d.keys.size(); ++k) {
      // Key files take the base name of the data file and a number counted from 1. The fixed "K0"
      // is enough for up to nine keys.
      std::string key_name = d.name.substr(0, d.name.find('.')) + ".K0" + std::to_string(k);
      EXPECT_EQ(ReadAll(dir.File(key_name)).size(), 1024u) << key_name;
    }
    if (d.has_memo()) {
      // The length is given because the literal contains zero bytes, at which a plain C string
      // would end. The name is fixed too: another case with a memo would need its own.
      EXPECT_EQ(ReadAll(dir.File("VIDEO.MEM")), std::string("\x4D\x33\0\0\0\0", 6));
    }
    EXPECT_EQ(Records(f), 0);
    // With no records the position is at both ends at once.
    EXPECT_EQ(Eof(f), 1);
    EXPECT_EQ(Bof(f), 1);
  }
}

TEST(DataFile, TypesRecordScramblesFirst32BytesAndLeavesThe33rdPlain) {
  TempDir dir;
  FileState f(TypesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  const std::string row = "AGNGenre description padded to 30";
  ASSERT_EQ(row.size(), 33u);
  // The record buffer is at least as long as the row; the copy itself checks nothing.
  std::copy(row.begin(), row.end(), f.record.begin());
  Add(f);
  ASSERT_EQ(runtime::ErrorCode(), 0);
  // ADD may leave its writes pending; without this the file could still lack the slot.
  CheckpointJournals();
  const std::string file = ReadAll(dir.File("TYPES.DAT"));
  // One slot is 5 bytes of head and 33 of record, 38 in all.
  ASSERT_EQ(file.size(), 191u + 38);
  EXPECT_EQ(uint8_t(file[191]), 0x01);
  EXPECT_EQ(LongAt(file, 192), 0u);
  // The record starts at 191 + 5 = 196. Its 33 bytes are 16 words and one byte over, so the final
  // '0' of the row is there to read.
  EXPECT_EQ(file[191 + 5 + 32], '0');
  const uint16_t word = ExpectedWord("quiltbox", kScrambleStart);
  EXPECT_EQ(Unscramble(file, 196, 32, word).substr(196, 33), row);
  // Guards against a record stored plain.
  EXPECT_NE(file.substr(196, 32), row.substr(0, 32));
}

// Gives each test a fresh, empty NOTES file that is already open, with helpers that add and delete
// records and read the result from disk.
class NotesTest : public ::testing::Test {
 protected:
  NotesTest() : f_(NotesFile(), DefaultFileSystem(), dir_.path()) {}
  void SetUp() override { ASSERT_EQ(Create(f_), 0); }
  // The files as they stand once the statements' pending writes are in
  // them.
  std::string File() { return OnDisk("NOTES.DAT"); }
  // The checkpoint has to come first: it brings pending writes into the files, and a direct read
  // would otherwise miss them.
  std::string OnDisk(const std::string& name) {
    CheckpointJournals();
    return ReadAll(dir_.File(name));
  }
  std::string Header() { return PlainHeader(File(), ExpectedWord("Secret", kScrambleStart)); }
  size_t Slot(uint32_t n) { return Slot1Offset(NotesFile()) + (n - 1) * 14; }
  // Adds a record whose memo is filled up with blanks to its full 600 characters. An empty memo
  // stays all blank and takes no block. The new record is current afterwards, so Pointer tells
  // which slot it got.
  void AddNote(const std::string& name, const std::string& memo = "") {
    SetNote(f_, name, 0);
    f_.memo.assign(600, ' ');
    f_.memo.replace(0, memo.size(), memo);
    Add(f_);
    ASSERT_EQ(runtime::ErrorCode(), 0) << name;
  }
  // DELETE acts on the current record, so GET has to make record `n` current first.
  void DeleteRecordNumber(uint32_t n) {
    Get(f_, static_cast<int32_t>(n));
    ASSERT_EQ(runtime::ErrorCode(), 0) << "GET " << n;
    Delete(f_);
    ASSERT_EQ(runtime::ErrorCode(), 0) << "DELETE " << n;
  }

  // The order of these three matters: `f_` is built from the path of `dir_`, and it is destroyed
  // first, while the directory is still there and halts are still caught.
  ThrowOnHalt halts_;
  TempDir dir_;
  FileState f_;
};

TEST_F(NotesTest, DeletedSlotsAreReusedLastDeletedFirst) {
  for (const char* n : {"a", "b", "c", "d", "e"}) AddNote(n);
  // Slot 3 becomes the head of the chain with link 0. Deleting 5 then puts slot 5 in front with
  // link 3, so the chain runs 5, 3, and the highest live record falls back to 4.
  DeleteRecordNumber(3);
  DeleteRecordNumber(5);
  std::string h = Header();
  EXPECT_EQ(LongAt(h, 9), 2u);   // deleted
  EXPECT_EQ(LongAt(h, 33), 5u);  // chain head
  EXPECT_EQ(LongAt(h, 25), 4u);  // highest live
  std::string file = File();
  EXPECT_EQ(uint8_t(file[Slot(5)]), 0x11);
  EXPECT_EQ(LongAt(file, Slot(5) + 1), 3u);
  EXPECT_EQ(LongAt(file, Slot(3) + 1), 0u);

  // ADD takes slots from the head of the chain: "f" gets 5 and "g" gets 3. The chain is then
  // empty, so "h" grows the file to slot 6.
  AddNote("f");
  EXPECT_EQ(Pointer(f_), 5);
  AddNote("g");
  EXPECT_EQ(Pointer(f_), 3);
  AddNote("h");
  EXPECT_EQ(Pointer(f_), 6);
  h = Header();
  EXPECT_EQ(LongAt(h, 5), 6u);
  EXPECT_EQ(LongAt(h, 9), 0u);
  EXPECT_EQ(LongAt(h, 33), 0u);
  EXPECT_EQ(LongAt(h, 25), 6u);
  EXPECT_EQ(LongAt(h, 29), 1u);
  Get(f_, 3);
  EXPECT_EQ(NoteName(f_), "g");
}

// Without the reuse attribute in the header a deleted slot stays deleted:
// ADD grows the file, whatever the declaration says.
TEST_F(NotesTest, AddWithoutTheReuseAttributeGrowsTheFile) {
  for (const char* n : {"a", "b", "c"}) AddNote(n);
  DeleteRecordNumber(2);
  // The header is changed while the file is closed, so that the next OPEN reads the new
  // attributes.
  CloseDataFile(f_);
  const uint16_t word = ExpectedWord("Secret", kScrambleStart);
  // Bytes 2 and 3 lie before the scrambled part and can be read from the file as they are.
  const uint16_t attributes = WordAt(File(), 2);
  ASSERT_NE(attributes & kFileReuse, 0);
  const uint16_t without = static_cast<uint16_t>(attributes & ~kFileReuse);
  // The word is stored low byte first.
  PatchHeader(dir_.File("NOTES.DAT"), word, 2,
              std::string{static_cast<char>(without & 0xFF), static_cast<char>(without >> 8)});
  ASSERT_EQ(Open(f_), 0);
  const size_t size = File().size();

  AddNote("d");
  EXPECT_EQ(Pointer(f_), 4);
  EXPECT_EQ(File().size(), size + 14);
  const std::string h = Header();
  EXPECT_EQ(LongAt(h, 5), 4u);   // slots
  EXPECT_EQ(LongAt(h, 9), 1u);   // deleted
  EXPECT_EQ(LongAt(h, 33), 2u);  // chain head
  // Tests the one bit only, since a deleted slot has others set as well: 0x11 in the tests around
  // this one.
  EXPECT_EQ(uint8_t(File()[Slot(2)]) & kSlotDeleted, kSlotDeleted);
}

TEST_F(NotesTest, DeletingTheOnlyRecordLeavesNoLiveRecordAndAChainOfOne) {
  AddNote("only", "some text");
  // With no live record left, the highest live record goes back to 0, while the slot itself stays
  // in the file as a chain of one.
  DeleteRecordNumber(1);
  std::string h = Header();
  EXPECT_EQ(LongAt(h, 25), 0u);
  EXPECT_EQ(LongAt(h, 29), 0u);
  EXPECT_EQ(LongAt(h, 33), 1u);
  EXPECT_EQ(LongAt(h, 9), 1u);
  std::string file = File();
  EXPECT_EQ(uint8_t(file[Slot(1)]), 0x11);
  EXPECT_EQ(LongAt(file, Slot(1) + 1), 0u);
  // A deleted slot keeps its old record bytes.
  EXPECT_EQ(file.size(), Slot(2));
  EXPECT_EQ(Records(f_), 0);
  EXPECT_EQ(Pointer(f_), 0);
  Get(f_, 1);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotFound);
  // The slot is taken again: the chain is empty afterwards and the file still ends where slot 2
  // would begin.
  AddNote("next");
  EXPECT_EQ(Pointer(f_), 1);
  EXPECT_EQ(LongAt(Header(), 33), 0u);
  EXPECT_EQ(File().size(), Slot(2));
}

TEST_F(NotesTest, PutSetsTheRewrittenBitAndRewritesTheMemoOnlyWhenItChanged) {
  AddNote("x", std::string(300, 'm'));  // memo blocks 1, 2
  Get(f_, 1);
  SetNote(f_, "y", 7);
  Put(f_);
  ASSERT_EQ(runtime::ErrorCode(), 0);
  std::string file = File();
  // 0x01 is what a slot has after ADD; the rewrite adds 0x04.
  EXPECT_EQ(uint8_t(file[Slot(1)]), 0x05);
  // Only the name changed, so the record still points to memo block 1.
  EXPECT_EQ(LongAt(file, Slot(1) + 1), 1u);
  // The memo grows: its chain keeps block 1 and 2 and gains block 3.
  f_.memo.assign(600, 'n');
  Put(f_);
  // 600 characters fill 252 + 252 + 96, which is three blocks.
  EXPECT_EQ(OnDisk("NOTES.MEM").size(), 6u + 3 * 256);
  // Shrinks: blocks 2 and 3 are freed and the next memo takes them.
  f_.memo.assign(600, ' ');
  f_.memo.replace(0, 10, "short memo");
  Put(f_);
  AddNote("z", std::string(400, 'q'));
  // The 400 characters need two blocks (252 + 148), just the two that were freed, so the file does
  // not grow.
  EXPECT_EQ(OnDisk("NOTES.MEM").size(), 6u + 3 * 256);
  Get(f_, 1);
  EXPECT_EQ(f_.memo.substr(0, 11), "short memo ");
  EXPECT_EQ(NoteName(f_), "y");
  Get(f_, 2);
  EXPECT_EQ(f_.memo, std::string(400, 'q') + std::string(200, ' '));
}

TEST_F(NotesTest, OpenReportsAndChecksInOrder) {
  AddNote("a", "memo");
  EXPECT_EQ(Open(f_), runtime::kFileAlreadyOpen);
  // A second FileState of the same program gets the same answer as the one that has the file open.
  FileState other(NotesFile(), DefaultFileSystem(), dir_.path());
  EXPECT_EQ(Open(other), runtime::kFileAlreadyOpen);
  CloseDataFile(f_);

  // Another program holds the lock.
  int fd = ::open(dir_.File("NOTES.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file and not to the process, so this second descriptor stands
  // in for another program.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Open(f_), runtime::kSharingViolation);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kSharingViolation);
  {
    // A statement that opens the closed file itself stops with the
    // sharing violation and its DOS error.
    ThrowOnHalt throw_on_halt;
    // SetFile has no result to hand an error back through, so it halts where OPEN returns a code.
    const runtime::HaltInfo halt = ExpectHalt([&] { SetFile(f_); });
    EXPECT_EQ(halt.error_code, runtime::kSharingViolation);
    EXPECT_EQ(halt.dos_error, kDosSharingViolation);
    EXPECT_NE(runtime::HaltReportText(halt, {}).find("\r\nDOS ERROR :32 SHARING VIOLATION\r\n"), std::string::npos);
  }
  ::close(fd);

  // The lock went with the descriptor closed above, so OPEN succeeds now.
  ASSERT_EQ(Open(f_), 0);
  EXPECT_EQ(Records(f_), 1);
  EXPECT_EQ(Eof(f_), 1);  // OPEN leaves EOF and BOF true, even with live records
  EXPECT_EQ(Bof(f_), 1);
  CloseDataFile(f_);

  FileState other_dir(NotesFile(), DefaultFileSystem(), dir_.path() + "/none");
  EXPECT_EQ(Open(other_dir), runtime::kFileNotFound);
  // Besides the code, OPEN notes which file of the set was not found.
  EXPECT_EQ(other_dir.files.missing, MissingFile::kData);
}

TEST_F(NotesTest, MissingMemoFileIsReportedAsMissingWithoutTouchingTheData) {
  AddNote("keep", "memo text");
  CloseDataFile(f_);
  std::remove(dir_.File("NOTES.MEM").c_str());
  // Taken after the memo file is gone, so any difference below is the work of OPEN.
  const std::string before = File();
  EXPECT_EQ(Open(f_), runtime::kFileNotFound);
  EXPECT_EQ(f_.files.missing, MissingFile::kMemo);
  EXPECT_FALSE(f_.files.open);
  EXPECT_EQ(File(), before);
}

TEST_F(NotesTest, MissingKeyFileGives46AndClosesEverything) {
  CloseDataFile(f_);
  std::rename(dir_.File("NOTES.K01").c_str(), dir_.File("SAVED.K01").c_str());
  EXPECT_EQ(Open(f_), runtime::kKeyFileMustBeRebuilt);
  EXPECT_FALSE(f_.files.open);
  std::rename(dir_.File("SAVED.K01").c_str(), dir_.File("NOTES.K01").c_str());
  // With the key file back OPEN succeeds, which shows that the failed try gave up everything it
  // had opened; otherwise this would report the file as already open.
  EXPECT_EQ(Open(f_), 0);
}

// A base name longer than eight characters, an extension longer than three, a '*' or a blank
// inside makes a name invalid. A name that is well formed but has no file gives "not found", also
// in a directory that does not exist.
TEST(DataFileNames, OnlyInvalidNamesGive45) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string directory;
    int code;
  };
  const std::string deep = dir.path() + "/" + std::string(70, 'd');
  const Case cases[] = {
      {"TOOLONGNAME.DAT", dir.path(), runtime::kInvalidFilename},
      {"A.DATA", dir.path(), runtime::kInvalidFilename},
      {"BAD*.DAT", dir.path(), runtime::kInvalidFilename},
      {"A B.DAT", dir.path(), runtime::kInvalidFilename},
      {"NOTES", deep, runtime::kFileNotFound},  // a full path beyond 79 characters is a path like any other
      {"notes", dir.path(), runtime::kFileNotFound},
  };
  for (const auto& c : cases) {
    FileDeclaration d = NotesFile();
    d.name = c.name;
    FileState f(d, DefaultFileSystem(), c.directory);
    EXPECT_EQ(Open(f), c.code) << c.name;
    EXPECT_EQ(runtime::ErrorCode(), c.code) << c.name;
  }
  FileDeclaration no_create = NotesFile();
  // Without this attribute CREATE refuses before it makes the data file.
  no_create.attributes &= ~kFileCreate;
  FileState f(no_create, DefaultFileSystem(), dir.path());
  EXPECT_EQ(Create(f), runtime::kNoCreateAttribute);
  EXPECT_FALSE(DefaultFileSystem().Exists(dir.File("NOTES.DAT")));
}

// A directory that refuses new files is an access problem, whichever file
// of the set comes first: error 5 with the directory named, never 45.
TEST(DataFileNames, ADirectoryThatRefusesNewFilesIsAccessDenied) {
  struct Case {
    int sys_errno;
    const char* why;
  };
  const Case cases[] = {
      {EACCES, ": no permission to write there (Permission denied)"},
      {EPERM, ": no permission to write there (Operation not permitted)"},
      {EROFS, ": it is on a read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    FaultFileSystem fs(DefaultFileSystem());
    // Makes opening files fail with the errno of the case, so no directory with real restrictions
    // is needed.
    fs.AddRule({FaultOp::kOpen, "", 0, c.sys_errno, false, 0});
    FileState f(NotesFile(), fs, dir.path());
    ThrowOnHalt throw_on_halt;
    const runtime::HaltInfo halt = ExpectHalt([&] { Create(f); });
    EXPECT_EQ(halt.error_code, runtime::kAccessDenied);
    // The place is the file at which CREATE stopped, and the detail names the directory that is
    // the real cause.
    EXPECT_EQ(halt.place, dir.File("NOTES.K01"));
    EXPECT_EQ(halt.detail, "nothing can be created in " + dir.path() + c.why);
    EXPECT_EQ(runtime::HaltReportText(halt, {}).find("INVALID FILENAME"), std::string::npos);
  }
}

// Nested folders of 200-character names under `base` until the path has at
// least `length` characters; returns it.
std::string DeepDirectory(const std::string& base, size_t length) {
  std::string path = base;
  for (char letter = 'a'; path.size() < length; ++letter) {
    // Each turn adds a slash and up to 200 letters. With 5 characters to go it adds the slash and
    // 4 letters and ends exactly on the length. With 1 to go the max() still leaves one letter, so
    // the name is not empty and the path ends one character over. A `base` that is long enough
    // gets no folder.
    path += "/" + std::string(std::min<size_t>(200, std::max<size_t>(length - path.size(), 2) - 1), letter);
    if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
  }
  return path;
}

TEST(DataFileNames, ACatalogueInADirectoryOfAnyDepthWorksLikeAnyOther) {
  // 4083 is the longest directory that DirectoryTooLong accepts.
  for (size_t depth : {200u, 4000u, 4083u}) {
    TempDir dir;
    const std::string deep = DeepDirectory(dir.path(), depth);
    ASSERT_EQ(deep.size(), std::max(depth, dir.path().size())) << depth;
    {
      FileState f(NotesFile(), DefaultFileSystem(), deep);
      ASSERT_EQ(Create(f), 0) << depth;
      EXPECT_EQ(f.files.path, deep + "/NOTES.DAT");
      SetNote(f, "deep", 0);
      Add(f);
      ASSERT_EQ(runtime::ErrorCode(), 0) << depth;
    }
    // A second FileState has to find and read what the first one wrote, now that the first is
    // gone.
    FileState again(NotesFile(), DefaultFileSystem(), deep);
    ASSERT_EQ(Open(again), 0) << depth;
    EXPECT_EQ(Records(again), 1) << depth;
    EXPECT_EQ(DirectoryTooLong(deep.size()), "") << depth;
  }
}

// A slash and the 11 characters of REELKPR.DMP come on top of the directory: 4083 + 1 + 11 = 4095
// just fits the limit, and 4084 is one too many.
TEST(DataFileNames, ADirectoryTooLongForTheSystemIsNamedWithItsLengthAndTheLimit) {
  struct Case {
    size_t length;
    bool too_long;
  };
  // The longest name kept beside the data files, REELKPR.DMP, must fit too.
  const Case cases[] = {{1, false}, {4083, false}, {4084, true}, {5000, true}};
  for (const Case& c : cases) {
    const std::string why = DirectoryTooLong(c.length);
    EXPECT_EQ(!why.empty(), c.too_long) << c.length;
    if (c.too_long) {
      EXPECT_NE(why.find(std::to_string(c.length) + " characters long"), std::string::npos) << why;
      EXPECT_NE(why.find("limit of 4095 characters"), std::string::npos) << why;
    }
  }
}

TEST(DataFileNames, LowerCaseNameWithoutExtensionBecomesUpperCaseDat) {
  TempDir dir;
  FileDeclaration d = NotesFile();
  // The trailing blanks are dropped, the rest is put in upper case and .DAT is added. The memo and
  // key files take their names from the same base.
  d.name = "notes  ";
  FileState f(d, DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  EXPECT_EQ(f.files.path, dir.File("NOTES.DAT"));
  EXPECT_TRUE(DefaultFileSystem().Exists(dir.File("NOTES.MEM")));
  EXPECT_TRUE(DefaultFileSystem().Exists(dir.File("NOTES.K01")));
}

TEST(DataFileCreate, LogFileBesideTheDataFileStopsWith59) {
  TempDir dir;
  ThrowOnHalt halts;
  // CREATE stops because this file exists; its contents are not a real log.
  WriteAll(dir.File("NOTES.LOG"), "x");
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  try {
    Create(f);
    ADD_FAILURE() << "no halt";
  } catch (const HaltThrown& h) {
    EXPECT_EQ(h.halt.error_code, runtime::kLogoutAlreadyActive);
    EXPECT_EQ(h.halt.place, dir.File("NOTES.LOG"));
  }
  // The check comes before the data file is made, so the halt leaves none behind.
  EXPECT_FALSE(DefaultFileSystem().Exists(dir.File("NOTES.DAT")));
}

// The file is created with the good declaration and released at the end of the inner scope. It is
// then opened with a changed copy, which must halt and not merely return a code.
TEST(DataFileOpen, DeclarationThatDisagreesWithTheFileStopsWith47) {
  struct Case {
    const char* name;
    void (*change)(FileDeclaration&);
  };
  const Case cases[] = {
      {"record length",
       [](FileDeclaration& d) {
         // The length and a field's width change together, so the declaration disagrees with the
         // file and not with itself.
         d.record_length = 10;
         d.fields[0].width = 7;
       }},
      {"key count", [](FileDeclaration& d) { d.keys.push_back(d.keys[0]); }},
      {"memo length", [](FileDeclaration& d) { d.memo_length = 500; }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ThrowOnHalt halts;
    {
      FileState f(NotesFile(), DefaultFileSystem(), dir.path());
      ASSERT_EQ(Create(f), 0);
    }
    FileDeclaration d = NotesFile();
    c.change(d);
    FileState f(d, DefaultFileSystem(), dir.path());
    try {
      Open(f);
      ADD_FAILURE() << c.name << ": no halt";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.error_code, runtime::kInvalidRecordDeclaration) << c.name;
      EXPECT_EQ(h.halt.place, "ERROR IN OPEN") << c.name;
      // The detail has to begin with the path of the data file.
      EXPECT_EQ(h.halt.detail.rfind(dir.File("NOTES.DAT"), 0), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace storage
