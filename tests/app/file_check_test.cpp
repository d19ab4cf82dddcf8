// --check and --repair on damaged catalogues: a table of damage (which file,
// what was damaged), what the check says, and that the repair leaves files
// the check finds sound with every live record as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "../storage/temp_dir.h"
#include "../storage/test_files.h"
#include "app/commands.h"
#include "app/file_check.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "runtime/repair_hint.h"
#include "runtime/run.h"
#include "storage/file/crc32c.h"
#include "storage/file/scramble.h"
#include "storage/journal/journal.h"
#include "storage/keys/key_file.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "video_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using storage::testing::LongAt;
using storage::testing::PatchBytes;
using storage::testing::ReadAll;
using storage::testing::TempDir;
using storage::testing::ThrowOnHalt;
using testing::Video;

// Layout of VIDEO.DAT as the tests patch it: slot 1 begins at byte 924 and slots follow each other
// every 225 bytes. Inside a slot, byte 0 is the status, bytes 1 to 4 are a little-endian number,
// and the record's fields start at byte 5. The number has two meanings: in a live slot it names
// the first block of the comment, in a deleted slot it names the next deleted slot.
constexpr size_t kSlot1 = 924;
constexpr size_t kSlotLength = 225;
// The same two measures for TYPES.DAT. Its second slot, the deleted code-table row, therefore has
// its status byte at 191 + 38 = 229, which is the byte one damage case turns back to live.
constexpr size_t kTypesSlot1 = 191;
constexpr size_t kTypesSlotLength = 38;
// Slots count from 1: Slot(3) is 924 + 2 * 225 = 1374 and Slot(14), the first byte after the 13
// slots of the catalogue, is 3849. Passing 0 would wrap around, because the subtraction is
// unsigned.
size_t Slot(uint32_t n) { return kSlot1 + (n - 1) * kSlotLength; }
// Blocks of VIDEO.MEM also count from 1, after a header of 6 bytes: Block(1) is 6 and Block(2) is
// 262. The first four bytes of a block hold the number of the next block in its chain, and the
// header keeps the head of the free chain at offset 2.
size_t Block(uint32_t b) { return 6 + (b - 1) * 256; }
// The word is worked out anew at each call from the declaration's owner password. PatchHeader
// needs it to write a header that still passes its checksum, so that the check has to find the
// wrong value itself; PatchBytes changes raw bytes and leaves a header's checksum broken.
uint16_t VideoWord() { return storage::ScrambleWord(storage::VideoFile().OwnerPassword()); }
uint16_t TypesWord() { return storage::ScrambleWord(storage::TypesFile().OwnerPassword()); }
std::string Le32(uint32_t v) { return storage::testing::Le32(v); }

// What a command printed and returned.
struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs RunCheck or RunRepair on the real file system with temporary files in place of stdout and
// stderr, then reads both back into the Outcome. Since the command opens the catalogue itself, the
// program's own files must be closed first, or the lock makes it return 2.
Outcome Command(int (*run)(storage::FileSystem&, const std::string&, std::FILE*, std::FILE*), const std::string& dir) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome o;
  o.code = run(storage::DefaultFileSystem(), dir, out, err);
  // The pairs hold pointers to the strings, so the text lands in the Outcome although the list
  // itself is a temporary. The rewind is needed because the command left the position at the end
  // of what it wrote.
  for (auto [file, text] : {std::pair{out, &o.out}, std::pair{err, &o.err}}) {
    std::fflush(file);
    std::rewind(file);
    // The character is kept in an int so that a byte 0xFF in the output is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return o;
}

// The catalogue every case damages: videos 1 to 12 with comments (each one
// block), records 4 and 9 deleted and the last slot deleted too, so that
// the deleted chain and the free chain hold three entries each; four
// code-table rows, one deleted.
class FileCheckTest : public ::testing::Test {
 protected:
  // Builds the catalogue once for the whole suite, through the same statements the program uses,
  // and leaves it closed. Tests work on copies, so this directory has to stay untouched from here
  // on.
  static void SetUpTestSuite() {
    pristine_ = new TempDir;
    ThrowOnHalt halts;
    ResetProgramState(storage::DefaultFileSystem(), pristine_->path());
    testing::CreateCatalogue();
    // Star and costar values repeat on purpose of the modulus: videos 1, 5 and 9 share "Star 1",
    // and 1, 4 and 7 share "Costar 1". Orders such as BYCOSTARRING therefore hold equal values,
    // which a rebuilt key file has to carry for different records.
    for (int i = 1; i <= 13; ++i) {
      Video v{.index = i,
              .segment = 1,
              .title = "Title " + std::to_string(i),
              .mpaa = "PG",
              .genre = "DR",
              .starring = "Star " + std::to_string(i % 4),
              .costarring = "Costar " + std::to_string(i % 3),
              .producer = "Prod",
              .director = "Dir",
              .comments = "Comment of video " + std::to_string(i)};
      testing::AddVideo(v);
    }
    // The order of the deletes fixes the chain that later cases cut: each deleted slot links to
    // the one deleted before it, so the chain runs 13, 9, 4. Writing 0 into slot 9's link is what
    // leaves slot 4 off the chain.
    for (int n : {4, 9, 13}) {
      storage::Get(VideoFile(), n);
      storage::Delete(VideoFile());
    }
    storage::FileState& t = TypesFile();
    for (const char* row : {"ADRDrama", "ACOComedy", "BVHVHS tape", "CSTStereo"}) {
      // A row fills just the front of the record, 8 bytes for "ADRDrama", so the buffer is cleared
      // first; otherwise the rest of the previous row could be added along with a shorter one.
      storage::Clear(t);
      std::string r(row);
      std::copy(r.begin(), r.end(), t.record.begin());
      storage::Add(t);
    }
    storage::Get(t, 2);
    storage::Delete(t);
    // The files are closed before the state is reset, so that the copies the tests take are of
    // finished files and no lock is left to refuse the commands.
    CloseProgramFiles();
    ResetProgramState();
  }
  // The pointer is set back to null because the suite derived from this fixture inherits both
  // functions: the catalogue is built again for that suite and freed again after it.
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }

  // Gives each test its own copy of the catalogue in dir_, so damage done by one test can't reach
  // the next.
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(pristine_->path())) {
      fs::copy_file(e.path(), fs::path(dir_.path()) / e.path().filename());
    }
  }
  // The open files and the program state are global to the process. Cleaning up here rather than
  // at the end of a test also covers a test that an ASSERT ended early.
  void TearDown() override {
    CloseProgramFiles();
    ResetProgramState();
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  // Every live record of VIDEO.DAT and TYPES.DAT, by record number, read
  // through the statements (a halt fails the test).
  std::map<int32_t, Video> Videos(const std::string& dir) {
    // A halt becomes an exception here, so files the program refuses to open are reported as a
    // failure with the halt's code, place and detail, and the caller gets the records read so far.
    ThrowOnHalt halts;
    std::map<int32_t, Video> out;
    try {
      ResetProgramState(storage::DefaultFileSystem(), dir);
      storage::FileState& f = VideoFile();
      // Thirteen is enough even after an ADD, because a new record takes the place of a deleted
      // one: the file stays at 13 slots while its live records go from 10 to 11.
      for (int32_t n = 1; n <= 13; ++n) {
        storage::Get(f, n);
        // A Get on a deleted slot sets an error code and is passed over, so the map's keys are the
        // live record numbers: 1 to 12 without 4 and 9 for the undamaged catalogue.
        if (runtime::ErrorCode() == 0) out[n] = testing::ReadVideo(n);
      }
    } catch (const storage::testing::HaltThrown& h) {
      ADD_FAILURE() << "halt " << h.halt.error_code << " " << h.halt.place << " " << h.halt.detail;
    }
    // Closing gives up the lock, which lets a caller run a command on the same directory straight
    // afterwards.
    CloseProgramFiles();
    return out;
  }

  static TempDir* pristine_;
  TempDir dir_;
};

TempDir* FileCheckTest::pristine_ = nullptr;

// The counts follow from the fixture: 13 videos less 3 deleted leave 10, and 4 code-table rows
// less 1 leave 3. The data file and one key file are compared byte by byte around the repair,
// since a report of "Nothing to repair" alone would not show that nothing was written.
TEST_F(FileCheckTest, SoundCatalogueChecksCleanAndRepairChangesNothing) {
  Outcome check = Command(RunCheck, dir_.path());
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("VIDEO.DAT: 13 slots, 10 live records"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("TYPES.DAT: 4 slots, 3 live records"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("No problems found."), std::string::npos);
  const std::string before = ReadAll(File("VIDEO.DAT")) + ReadAll(File("VIDEO.K02"));
  Outcome repair = Command(RunRepair, dir_.path());
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("Nothing to repair"), std::string::npos) << repair.out;
  EXPECT_EQ(ReadAll(File("VIDEO.DAT")) + ReadAll(File("VIDEO.K02")), before);
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().find("BACKUP"), std::string::npos) << "no backup when sound";
  }
}

// The catalogue open in a program (here, this one through the statements):
// both commands are refused by the program's lock and write nothing.
TEST_F(FileCheckTest, FilesOpenInAProgramAreRefusedByTheLock) {
  ThrowOnHalt halts;
  // Damaged, so that a repair that got through would write.
  storage::testing::PatchHeader(File("VIDEO.DAT"), VideoWord(), 9, Le32(7));
  // The files are held one at a time, so the lock on TYPES.DAT has to stop the commands by itself,
  // even though the damage is in VIDEO.DAT.
  for (const char* held : {"VIDEO.DAT", "TYPES.DAT"}) {
    SCOPED_TRACE(held);
    ResetProgramState(storage::DefaultFileSystem(), dir_.path());
    ASSERT_EQ(storage::Open(std::string(held) == "VIDEO.DAT" ? VideoFile() : TypesFile()), 0);
    const std::string before = ReadAll(File("VIDEO.DAT"));
    for (auto run : {RunCheck, RunRepair}) {
      Outcome o = Command(run, dir_.path());
      EXPECT_EQ(o.code, 2);
      EXPECT_NE(o.err.find(File(held) + " is in use by another program"), std::string::npos) << o.err;
      // Nothing on stdout means the command stopped before it reported on any file, including the
      // damage planted in the header.
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(ReadAll(File("VIDEO.DAT")), before);
    CloseProgramFiles();
  }
  // The same damaged directory is repaired once the lock is gone. This shows that the lock caused
  // the refusals above, and not the wrong deleted count.
  EXPECT_EQ(Command(RunRepair, dir_.path()).code, 0) << "once the program has ended";
}

TEST(FileCheckCommands, HelpListsBothCommands) {
  const std::string help = runtime::UsageText(kLongCommands);
  EXPECT_NE(help.find("  --check [DIR]\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  --repair [DIR]\n"), std::string::npos) << help;
}

// Three kinds of bad argument end with code 2 before any catalogue is looked at: two directories,
// a path that doesn't exist, and a path that is a plain file. The final count of one directory
// entry also shows that "nowhere" was not created.
TEST(FileCheckCommands, MoreThanOneDirectoryOrNoDirectoryIsRefused) {
  TempDir dir;
  std::FILE* err = std::tmpfile();
  CommandIo io{stdout, err, &storage::DefaultFileSystem(), {}};
  EXPECT_EQ(CheckCommand({dir.path(), dir.path()}, io), 2);
  EXPECT_EQ(RepairCommand({dir.path() + "/nowhere"}, io), 2);
  storage::testing::WriteAll(dir.File("plain"), "x");
  EXPECT_EQ(CheckCommand({dir.File("plain")}, io), 2);
  std::fclose(err);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
      << "nothing written beside the plain file";
}

// A repair cut off by a power failure at any write, under each way a disk
// keeps what was not yet flushed: the next repair ends clean, with every
// live record as it was.
TEST_F(FileCheckTest, RepairCutOffAtAnyWriteIsRepairedByTheNext) {
  // Read before any damage, from this test's own copy; the loops below work in fresh directories
  // and compare against this map.
  const std::map<int32_t, Video> good = Videos(dir_.path());
  // Three kinds of file are hurt at once: the deleted chain's head names live slot 5, the free
  // chain's head names block 1, which holds record 1's comment, and a key file is gone. The repair
  // then has writes of several sorts for a cut to fall between.
  auto damage = [](const std::string& d) {
    storage::testing::PatchHeader(d + "/VIDEO.DAT", VideoWord(), 33, Le32(5));
    PatchBytes(d + "/VIDEO.MEM", 2, Le32(1));
    fs::remove(d + "/VIDEO.K03");
  };
  // A full repair under the fault layer, with no cut set, counts the writes. That number bounds
  // the cuts tried below, so the loop follows the repair if it comes to need more or fewer writes.
  int writes = 0;
  {
    TempDir dir;
    for (const auto& e : fs::directory_iterator(pristine_->path()))
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
    damage(dir.path());
    storage::FaultFileSystem counting(storage::DefaultFileSystem());
    std::FILE* null = std::fopen("/dev/null", "w");
    ASSERT_EQ(RunRepair(counting, dir.path(), null, null), 0);
    std::fclose(null);
    writes = counting.calls(storage::FaultOp::kWrite);
  }
  ASSERT_GT(writes, 10);
  for (storage::CrashModel model : {storage::CrashModel::kRandomWrites, storage::CrashModel::kTornSectors}) {
    // The cuts go 0, 2, 4 and so on below the count. Cut 0 is the case where the power fails
    // before the first write is kept.
    for (int cut = 0; cut < writes; cut += 2) {
      SCOPED_TRACE(std::string(storage::CrashModelName(model)) + ", cut after write " + std::to_string(cut));
      TempDir dir;
      for (const auto& e : fs::directory_iterator(pristine_->path()))
        fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
      damage(dir.path());
      {
        storage::FaultFileSystem faulty(storage::DefaultFileSystem());
        faulty.CutAfterWrites(cut);
        std::FILE* null = std::fopen("/dev/null", "w");
        // The result is not looked at, because a repair that loses power may end either way. What
        // counts is the state it leaves on the disk.
        RunRepair(faulty, dir.path(), null, null);
        std::fclose(null);
        // The crash settles which unflushed writes survive, under the given model. It must come
        // after the repair has stopped and before the next one reads the directory. The cut serves
        // as the seed, so a failing case named by the trace can be run again.
        faulty.Crash(model, static_cast<uint64_t>(cut));
      }
      Outcome again = Command(RunRepair, dir.path());
      EXPECT_EQ(again.code, 0) << again.out << again.err;
      Outcome check = Command(RunCheck, dir.path());
      // An ASSERT, because reading records from files the check still finds damaged would bury the
      // real failure under others.
      ASSERT_EQ(check.code, 0) << check.out << check.err;
      EXPECT_EQ(Videos(dir.path()), good);
    }
  }
}

// A symbolic link planted at the name a rebuilt key file is written under
// is never followed: the repair stops naming it, its target keeps its
// bytes, and once it is gone the repair goes through.
TEST_F(FileCheckTest, ALinkAtTheNameOfARebuiltKeyFileIsRefusedAndNeverWrittenThrough) {
  // The link is at the name used while building K01, although K03 is the file removed below. The
  // repair is expected to build K01 again as well and so to meet the link.
  const std::string victim = dir_.File("victim"), built = File("VIDEO.K01.NEW");
  storage::testing::WriteAll(victim, "precious");
  fs::remove(File("VIDEO.K03"));
  fs::create_symlink(victim, built);
  Outcome repair = Command(RunRepair, dir_.path());
  EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
  EXPECT_NE(repair.err.find(built), std::string::npos) << repair.err;
  EXPECT_EQ(ReadAll(victim), "precious");
  // Had the repair renamed the link into place, VIDEO.K01 would now be a link to the victim. The
  // next line checks that the link itself was left for the user to remove, not deleted by the
  // repair.
  EXPECT_FALSE(fs::is_symlink(File("VIDEO.K01")));
  EXPECT_TRUE(fs::is_symlink(built));
  fs::remove(built);
  repair = Command(RunRepair, dir_.path());
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_EQ(ReadAll(victim), "precious");
}

// Every file of the directory by name, backup folders left out.
std::map<std::string, std::string> Files(const std::string& dir) {
  // Maps names to whole contents, so comparing two such maps shows a file that was added, removed
  // or changed. Directories are not regular files, which is why a test that must rule out a backup
  // looks for directories separately.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path().string());
  }
  return files;
}

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// Files the repair cannot prove it mends: nothing is written, the check
// and the repair say why, and a stop of the start over them gives no advice
// to repair.
TEST_F(FileCheckTest, FilesTheRepairCannotProveItMendsAreLeftAloneWithTheReason) {
  // A case damages a fresh copy, or changes the environment so that a sound copy no longer fits
  // the password in use. The pieces in says must turn up in the output of both commands.
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> apply;
    std::vector<const char*> says;  // pieces of the check's and the repair's words
    bool password = false;          // only another owner password: the start's stop says so, not to repair
  };
  const Case cases[] = {
      {"VIDEO.DAT and TYPES.DAT swapped",
       [](const std::string& d) {
         // The swap goes through a third name because a rename onto an existing file replaces it,
         // which would lose TYPES.DAT in the first step.
         fs::rename(d + "/VIDEO.DAT", d + "/SWAP");
         fs::rename(d + "/TYPES.DAT", d + "/VIDEO.DAT");
         fs::rename(d + "/SWAP", d + "/TYPES.DAT");
       },
       {"VIDEO.DAT holds a file of TYPES.DAT's layout", "TYPES.DAT holds a file of VIDEO.DAT's layout", "swapped"}},
      {"another owner password for VIDEO.DAT (REELKPR_VIDEO_OWNER)",
       [](const std::string&) { ::setenv("REELKPR_VIDEO_OWNER", "WRONGPWD", 1); },
       {"VIDEO.DAT was written under another owner password", "REELKPR_VIDEO_OWNER"},
       true},
      {"another owner password for TYPES.DAT (REELKPR_TYPES_OWNER)",
       [](const std::string&) { ::setenv("REELKPR_TYPES_OWNER", "wrongpwd", 1); },
       {"TYPES.DAT was written under another owner password", "REELKPR_TYPES_OWNER"},
       true},
      {"another owner password and a damaged header: the descriptor area tells",
       [](const std::string& d) {
         // With the header broken, the password can't be judged from there, so the commands have
         // to compare the descriptor area instead. The cases go down step by step: sound header,
         // then descriptor area, then the records themselves.
         PatchBytes(d + "/VIDEO.DAT", 40, "zz");
         ::setenv("REELKPR_VIDEO_OWNER", "WRONGPWD", 1);
       },
       {"VIDEO.DAT was written under another owner password", "REELKPR_VIDEO_OWNER"}},
      {"another owner password for TYPES.DAT and a damaged header",
       [](const std::string& d) {
         PatchBytes(d + "/TYPES.DAT", 40, "zz");
         ::setenv("REELKPR_TYPES_OWNER", "wrongpwd", 1);
       },
       {"TYPES.DAT was written under another owner password", "REELKPR_TYPES_OWNER"}},
      {"another owner password, the header and the descriptor area damaged: the records tell",
       [](const std::string& d) {
         PatchBytes(d + "/VIDEO.DAT", 40, "zz");
         // Offset 90 is in the descriptor area, behind the header. With both damaged, what remains
         // to judge by is whether live records decode to sensible fields, so the message speaks of
         // garbage and not of another password as a fact.
         PatchBytes(d + "/VIDEO.DAT", 90, "zz");
         ::setenv("REELKPR_VIDEO_OWNER", "WRONGPWD", 1);
       },
       {"live records of VIDEO.DAT decode as garbage", "REELKPR_VIDEO_OWNER"}},
      {"VIDEO.DAT missing beside the rest of its set",
       [](const std::string& d) { fs::remove(d + "/VIDEO.DAT"); },
       {"VIDEO.DAT is missing, but other files of its set are there: VIDEO.MEM, VIDEO.K01",
        "ReelKeeperMax refuses to start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(pristine_->path())) {
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
    }
    c.apply(dir.path());
    // Taken after the damage and before either command, so one comparison at the end covers writes
    // by the check as well as by the repair.
    const std::map<std::string, std::string> before = Files(dir.path());
    const Outcome check = Command(RunCheck, dir.path());
    const Outcome repair = Command(RunRepair, dir.path());
    EXPECT_EQ(check.code, 1) << check.out;
    EXPECT_EQ(check.out.find("No problems found"), std::string::npos) << check.out;
    EXPECT_NE(repair.code, 0) << repair.out;
    for (const char* piece : c.says) {
      EXPECT_NE(check.out.find(piece), std::string::npos) << piece << " in\n" << check.out;
      EXPECT_NE(repair.out.find(piece), std::string::npos) << piece << " in\n" << repair.out;
    }
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the binary
    // contents of all the files.
    EXPECT_TRUE(Files(dir.path()) == before) << "the repair wrote";
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(e.is_directory()) << "a backup of nothing: " << e.path();
    }
    // The start refuses too; over another owner password it says so, and
    // never to repair.
    ThrowOnHalt halts;
    ResetProgramState(storage::DefaultFileSystem(), dir.path());
    try {
      // TYPES.DAT is opened only if VIDEO.DAT opened, because a case may have its damage in either
      // file. Except for the missing file, the opens must end in a halt; coming past them counts
      // as a failure.
      if (storage::Open(VideoFile()) == 0) storage::Open(TypesFile());
      // The case's name takes part in the verdict: a missing VIDEO.DAT may also be refused without
      // a halt. Renaming that case without the word "missing" would make this line fail it.
      if (std::string(c.name).find("missing") == std::string::npos) ADD_FAILURE() << "the start opened the files";
    } catch (const storage::testing::HaltThrown& h) {
      // The empty hint is asked for only where the password is the sole thing wrong. The cases
      // that also damage the header leave the flag false, and their halt is accepted whatever it
      // says.
      if (c.password) {
        EXPECT_EQ(runtime::RepairHint(h.halt), "") << h.halt.detail;
        EXPECT_NE(h.halt.detail.find(runtime::kOtherOwnerPassword), std::string::npos) << h.halt.detail;
      }
    }
    // Files and state go before the environment is restored. The variables belong to the process,
    // so leaving one set would make the next case, or the next test, read sound files under the
    // wrong password.
    CloseProgramFiles();
    ResetProgramState();
    ::unsetenv("REELKPR_VIDEO_OWNER");
    ::unsetenv("REELKPR_TYPES_OWNER");
  }
}

// A record whose fields this program would never write (a number that is
// no packed decimal, a NUL byte in text) is a problem the check names; the
// repair never rewrites a record's fields, so it says it cannot mend it and
// changes nothing.
TEST_F(FileCheckTest, ARecordWithFieldsThisProgramNeverWritesIsNamedAndLeftAsItIs) {
  // A case replaces one byte of record 3 by a value given in plain form; the loop scrambles it
  // before writing, so that the program decodes exactly that value.
  struct Case {
    const char* name;
    size_t at;      // in the record
    uint8_t plain;  // the byte there, unscrambled
    const char* says;
  };
  const Case cases[] = {
      {"a digit nibble of 15 in YEAR", 78, 0x0F, "record 3: the field VID:YEAR holds bytes that are no packed decimal"},
      {"a negative zero in START", 81, 0x80, "record 3: the field VID:START holds bytes that are no packed decimal"},
      {"a NUL byte in SUBTITLE", 40, 0x00, "record 3: the field VID:SUBTITLE holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(pristine_->path())) {
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
    }
    const uint16_t word = VideoWord();
    // The two bytes of the word alternate along the record: even offsets use the low byte, odd
    // ones the high byte. The offset counts from the record's start, not the file's. YEAR at 78
    // takes the low byte although it is at file offset 1374 + 5 + 78 = 1457, which is odd.
    const uint8_t key = static_cast<uint8_t>(c.at % 2 == 0 ? word & 0xFF : word >> 8);
    PatchBytes(dir.File("VIDEO.DAT"), Slot(3) + 5 + c.at, std::string(1, static_cast<char>(c.plain ^ key)));
    const std::map<std::string, std::string> before = Files(dir.path());
    const Outcome check = Command(RunCheck, dir.path());
    EXPECT_EQ(check.code, 1) << check.out;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
    const Outcome repair = Command(RunRepair, dir.path());
    // The code is 1, for problems that remain, unlike the 2 that a refused directory or a locked
    // file gives.
    EXPECT_EQ(repair.code, 1) << repair.out;
    EXPECT_NE(repair.out.find("problems the repair cannot mend"), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find(c.says), std::string::npos) << repair.out;
    EXPECT_TRUE(Files(dir.path()) == before) << "the repair wrote";
  }
}

// One row of the damage table. The file named here is also the one compared byte by byte around
// the check, so it should be the file that apply changes. The two last members list the exceptions
// to the rule that records come back unchanged, and stay empty for damage that costs no comment.
struct DamageCase {
  const char* file;
  const char* damage;
  std::function<void(const std::string& dir)> apply;
  const char* check_says;                // a piece of the check's report
  std::set<int32_t> comments_lost = {};  // live records whose comment the repair blanks
  // Live records that show another record's comment after the repair (a
  // copy of a block two records claimed, whose contents tell neither).
  std::map<int32_t, int32_t> comment_copied_from = {};
};

TEST_F(FileCheckTest, EachDamageIsReportedAndRepairedWithEveryLiveRecordKept) {
  // Ten records are expected before anything is damaged; with an empty or short map, the
  // comparisons at the end would pass without proving much.
  const std::map<int32_t, Video> good = Videos(dir_.path());
  ASSERT_EQ(good.size(), 10u);
  auto at = [](const std::string& dir, const char* name) { return dir + "/" + name; };
  const DamageCase cases[] = {
      // clang-format off
      {"VIDEO.DAT", "deleted count one too high",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 9, Le32(4)); },
       "the header counts 4 deleted records, the slots hold 3"},
      {"VIDEO.DAT", "highest live record names a deleted slot",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 25, Le32(13)); },
       "as the highest and lowest live records"},
      {"VIDEO.DAT", "deleted-chain head names a live record",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 33, Le32(5)); },
       "names slot 5, which holds a live record"},
      {"VIDEO.DAT", "a deleted slot links to itself",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(13) + 1, Le32(13)); },
       "the chain of deleted slots loops"},
      {"VIDEO.DAT", "a deleted slot links beyond the slots",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(9) + 1, Le32(400)); },
       "names slot 400, beyond the 13 slots"},
      {"VIDEO.DAT", "a deleted slot left off the chain",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(9) + 1, Le32(0)); },
       "deleted slot 4 is not on the chain"},
      {"VIDEO.DAT", "a live slot's status byte zeroed",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(6), std::string(1, '\0')); },
       "slot 6 has the status byte 0x00"},
      {"VIDEO.DAT", "header checksum broken",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), 40, "zz"); }, "checksum does not match"},
      {"VIDEO.DAT", "header counts one slot less than written",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 5, Le32(12)); },
       "written slots past the 12 the header counts"},
      {"VIDEO.DAT", "cut in the middle of its last (deleted) slot",
       [&](const std::string& d) { storage::testing::Truncate(at(d, "VIDEO.DAT"), Slot(13) + 100); },
       "the header counts 13 slots, the file holds 12 whole ones"},
      {"VIDEO.DAT", "marked inside an unfinished transaction",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 71, Le32(7)); },
       "inside an unfinished transaction"},
      {"VIDEO.MEM", "free chain head names record 1's block",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.MEM"), 2, Le32(1)); },
       "which holds record 1's comment"},
      {"VIDEO.MEM", "free chain head beyond the file",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.MEM"), 2, Le32(9999)); },
       "the header's free-chain head names block 9999, beyond the 13 blocks"},
      {"VIDEO.MEM", "a free block links to itself",
       [&](const std::string& d) {
         // The head is read from the file, not assumed, so the case does not depend on which block
         // was freed last. If it were 13, the block's link would be at 6 + 12 * 256 = 3078, and
         // writing 13 there makes the chain return to the same block for ever.
         const uint32_t head = LongAt(ReadAll(at(d, "VIDEO.MEM")), 2);
         PatchBytes(at(d, "VIDEO.MEM"), Block(head), Le32(head));
       },
       "the free chain loops"},
      {"VIDEO.MEM", "a free block left off the free chain",
       [&](const std::string& d) {
         const uint32_t head = LongAt(ReadAll(at(d, "VIDEO.MEM")), 2);
         // The header's head is replaced by the link stored in the first free block. The chain
         // stays well formed but one block shorter, so the fault shows only when blocks are
         // matched against both the records and the chain.
         PatchBytes(at(d, "VIDEO.MEM"), 2, ReadAll(at(d, "VIDEO.MEM")).substr(Block(head), 4));
       },
       "belong to no record and are not on the free chain"},
      {"VIDEO.MEM", "a live comment's block runs on into a free block",
       [&](const std::string& d) {
         const uint32_t head = LongAt(ReadAll(at(d, "VIDEO.MEM")), 2);
         // Block 1 holds record 1's comment, and giving it a link to the free chain's head puts
         // that block in two chains at once. The text in block 1 is untouched, so the repair can
         // cut the chain there and no comment is lost.
         PatchBytes(at(d, "VIDEO.MEM"), Block(1), Le32(head));
       },
       "record 1's comment chain runs on into block"},
      {"VIDEO.MEM", "cut to three bytes", [&](const std::string& d) { storage::testing::Truncate(at(d, "VIDEO.MEM"), 3); },
       "the header is cut short (3 of 6 bytes)", {1, 2, 3, 5, 6, 7, 8, 10, 11, 12}},
      {"VIDEO.MEM", "wrong signature", [&](const std::string& d) { PatchBytes(at(d, "VIDEO.MEM"), 0, "XY"); },
       "the header's signature is wrong"},
      {"VIDEO.MEM", "missing", [&](const std::string& d) { fs::remove(at(d, "VIDEO.MEM")); },
       "VIDEO.MEM is missing", {1, 2, 3, 5, 6, 7, 8, 10, 11, 12}},
      {"VIDEO.DAT", "record 3's comment pointer names record 2's block",
       [&](const std::string& d) {
         const std::string dat = ReadAll(at(d, "VIDEO.DAT"));
         // Slot 3 gets the four pointer bytes of slot 2, so both records claim one block and
         // record 3's own block has no owner. Nothing in the shared block tells whose it is, so
         // record 3 is expected to end with a copy of record 2's text.
         PatchBytes(at(d, "VIDEO.DAT"), Slot(3) + 1, dat.substr(Slot(2) + 1, 4));
       },
       "has two owners: records 2 and 3", {}, {{3, 2}}},
      {"VIDEO.DAT", "record 1's comment pointer names record 2's block",
       [&](const std::string& d) {
         const std::string dat = ReadAll(at(d, "VIDEO.DAT"));
         // The mirror of the case before, with the lower record number holding the wrong pointer.
         // It shows that the repair does not keep the text for one record and blank the other:
         // both again end with the text of record 2.
         PatchBytes(at(d, "VIDEO.DAT"), Slot(1) + 1, dat.substr(Slot(2) + 1, 4));
       },
       "has two owners: records 1 and 2", {}, {{1, 2}}},
      {"VIDEO.DAT", "record 7's comment pointer beyond the memo file",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(7) + 1, Le32(5000)); },
       "record 7's comment starts in block 5000", {7}},
      {"VIDEO.K02", "zero length", [&](const std::string& d) { storage::testing::Truncate(at(d, "VIDEO.K02"), 0); },
       "the header is cut short: 0 bytes"},
      {"VIDEO.K03", "missing", [&](const std::string& d) { fs::remove(at(d, "VIDEO.K03")); },
       "VIDEO.K03 (the BYMPAA order) is missing"},
      {"VIDEO.K01", "entry count -1", [&](const std::string& d) { PatchBytes(at(d, "VIDEO.K01"), 4, Le32(0xFFFFFFFF)); },
       "the header counts 4294967295 entries, the leaves hold 10"},
      {"VIDEO.K04", "an entry names a deleted slot",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.K04"), 512 + 13, Le32(9)); },
       "names slot 9, which is deleted"},
      {"VIDEO.K08", "an entry's value changed",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.K08"), 512 + 13 + 64 - 1, std::string(1, '\x99')); },
       "carries a value other than the record's"},
      {"VIDEO.K06", "emptied (as a fresh key file)",
       [&](const std::string& d) {
         fs::remove(at(d, "VIDEO.K06"));
         // This makes a well-formed key file for order 6 with no entries, so its structure alone
         // raises no complaint; the fault shows only against the live records in VIDEO.DAT. An
         // ASSERT inside the lambda leaves just the lambda, and the loop goes on with the case.
         ASSERT_TRUE(storage::KeyFile::Create(storage::DefaultFileSystem(), at(d, "VIDEO.K06"),
                                              storage::VideoFile(), 6).ok());
       },
       "is missing from the BYCOSTARRING order"},
      {"TYPES.K01", "missing", [&](const std::string& d) { fs::remove(at(d, "TYPES.K01")); },
       "TYPES.K01 (the CODEK order) is missing"},
      {"TYPES.DAT", "deleted count zero",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "TYPES.DAT"), TypesWord(), 9, Le32(0)); },
       "the header counts 0 deleted records, the slots hold 1"},
      {"TYPES.DAT", "a deleted slot's status made live",
       [&](const std::string& d) { PatchBytes(at(d, "TYPES.DAT"), kTypesSlot1 + kTypesSlotLength, std::string(1, '\x01')); },
       "TYPES.K01"},
      {"VIDEO.DAT", "slot 1 offset one past the declared, header sealed again",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 21, Le32(925)); },
       "the offset of slot 1 is 925, the declaration's is 924"},
      {"VIDEO.DAT", "slot 1 offset 0xFFFFFFFF, header sealed again",
       [&](const std::string& d) { storage::testing::PatchHeader(at(d, "VIDEO.DAT"), VideoWord(), 21, Le32(0xFFFFFFFF)); },
       "the offset of slot 1 is 4294967295"},
      {"VIDEO.DAT", "a byte of the descriptor area changed",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), 300, std::string(1, static_cast<char>(ReadAll(at(d, "VIDEO.DAT"))[300] ^ 0x5A))); },
       "the descriptor area differs from the declaration's from byte 300"},
      {"VIDEO.DAT", "bytes past its last slot",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.DAT"), Slot(14), std::string(100, 'x')); },
       "the file holds 100 byte(s) past its last slot"},
      {"VIDEO.MEM", "bytes past its last block",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.MEM"), ReadAll(at(d, "VIDEO.MEM")).size(), "garbage"); },
       "the file holds 7 byte(s) past its last whole block"},
      {"VIDEO.K02", "bytes past its last node",
       [&](const std::string& d) { PatchBytes(at(d, "VIDEO.K02"), ReadAll(at(d, "VIDEO.K02")).size(), "garbage"); },
       "VIDEO.K02"},
      // clang-format on
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.damage);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(pristine_->path())) {
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
    }
    c.apply(dir.path());
    // Kept after the damage, to show below that the check reads without writing, even on files it
    // complains about.
    const std::string damaged = ReadAll(at(dir.path(), c.file));

    Outcome check = Command(RunCheck, dir.path());
    EXPECT_EQ(check.code, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(c.check_says), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Run reelkpr --repair " + dir.path()), std::string::npos) << check.out;
    EXPECT_EQ(ReadAll(at(dir.path(), c.file)), damaged) << "the check wrote";

    Outcome repair = Command(RunRepair, dir.path());
    EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("copied, as they were, into " + dir.path() + "/REPAIR-BACKUP-"), std::string::npos)
        << repair.out;
    // A second check on the result, because the repair's own code 0 is only its word for it.
    Outcome again = Command(RunCheck, dir.path());
    EXPECT_EQ(again.code, 0) << again.out << again.err;

    // The live records, through the statements of the program.
    std::map<int32_t, Video> now = Videos(dir.path());
    // The expected records start as the undamaged ones, and the case's exceptions are then
    // applied: a lost comment becomes empty while the other fields of that record must still
    // match.
    std::map<int32_t, Video> want = good;
    for (int32_t n : c.comments_lost) {
      want[n].comments.clear();
      EXPECT_NE(repair.out.find("record " + std::to_string(n) + " keeps its fields"), std::string::npos)
          << "the repair names record " << n << ":\n"
          << repair.out;
    }
    for (const auto& [n, from] : c.comment_copied_from) {
      // Taken from the undamaged records, so the result does not depend on changes already made to
      // the expected map.
      want[n].comments = good.at(from).comments;
      EXPECT_NE(repair.out.find("each keeps a copy"), std::string::npos) << repair.out;
    }
    // Equal sizes together with each expected number being present mean that no deleted record
    // came back. The size alone would also pass if one record were lost and another revived.
    EXPECT_EQ(now.size(), want.size());
    for (const auto& [n, v] : want) {
      ASSERT_TRUE(now.count(n)) << "record " << n << " lost";
      EXPECT_EQ(now[n], v) << "record " << n;
    }
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Every write made through it to a file of the set (the journal's own are
// not), in order, with the file's name.
class RecordingFileSystem final : public storage::ForwardingFileSystem {
 public:
  // One write as it reached a file: the bare name without the directory, so it can be replayed on
  // another copy of the catalogue. The bytes are copied because the caller's span may not outlast
  // the call.
  struct Write {
    std::string name;
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  explicit RecordingFileSystem(storage::FileSystem& base) : ForwardingFileSystem(base) {}
  // Open files hold a pointer to this vector, so the object has to outlive them. Clearing the
  // vector between statements is fine and is how the writes of one statement are told from the
  // next.
  std::vector<Write> writes;

 protected:
  std::unique_ptr<storage::File> Wrap(std::unique_ptr<storage::File> file) override {
    class Recording final : public storage::ForwardingFile {
     public:
      Recording(std::unique_ptr<storage::File> f, std::vector<Write>* w) : ForwardingFile(std::move(f)), w_(w) {}
      storage::IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
        // A journal write is passed on but not listed, because a replayed journal must hold
        // changes to the data files and not to itself. A write is listed before it is carried out,
        // so the list keeps the order of the calls.
        if (!path().ends_with(".JNL"))
          w_->push_back({fs::path(path()).filename().string(), offset, {data.begin(), data.end()}});
        return ForwardingFile::WriteAt(offset, data);
      }

     private:
      std::vector<Write>* w_;
    };
    return std::make_unique<Recording>(std::move(file), &writes);
  }
};

// Appends the lowest byte first: 0x01020304 becomes 04 03 02 01. Put64 builds on it by appending
// the low half and then the high half, which keeps the same order over eight bytes.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}

// A journal of generation 1 holding one record per statement, each made of
// the writes the statement made, as the journal format lays them out.
std::string Journal(const std::vector<std::vector<RecordingFileSystem::Write>>& statements) {
  // The journal header is 20 bytes: signature, a format number, the 8-byte generation and a
  // checksum over the 16 bytes before it. Zeros fill it up to 512, where the first record starts.
  std::vector<uint8_t> j = {'R', 'K', 'J', 'L', 1, 0, 0, 0};
  Put64(j, 1);
  Put32(j, storage::Crc32c(j));
  j.resize(512, 0);
  uint64_t sequence = 1;
  for (const auto& writes : statements) {
    // A record begins with 28 bytes: mark, length, generation, sequence and number of writes. The
    // length is still unknown and gets a zero that is replaced below. Sequences run 1, 2, 3, and
    // the generation repeats the header's.
    std::vector<uint8_t> r = {'R', 'K', 'J', 'R'};
    Put32(r, 0);
    Put64(r, 1);
    Put64(r, sequence++);
    Put32(r, static_cast<uint32_t>(writes.size()));
    for (const auto& w : writes) {
      const std::string ext = w.name.substr(w.name.find('.') + 1);
      // A write names its file by the extension alone, in four bytes padded with zeros: K01 for
      // VIDEO.K01. With the offset and the byte count, this makes 16 bytes ahead of the data.
      for (size_t i = 0; i < 4; ++i) r.push_back(i < ext.size() ? static_cast<uint8_t>(ext[i]) : 0);
      Put64(r, w.offset);
      Put32(r, static_cast<uint32_t>(w.bytes.size()));
      r.insert(r.end(), w.bytes.begin(), w.bytes.end());
    }
    // The length covers the whole record with its closing checksum. A record with one write of 4
    // bytes has 28 + 16 + 4 + 4 = 52. It must be filled in before the checksum is taken, since the
    // checksum covers it too.
    const uint32_t length = static_cast<uint32_t>(r.size() + 4);
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    Put32(r, storage::Crc32c(r));
    j.insert(j.end(), r.begin(), r.end());
  }
  // Pads with zeros up to 64 KiB, so the end of the records has to be found from their contents.
  // The maximum keeps a longer journal from being cut.
  j.resize(std::max<size_t>(j.size(), 64 * 1024), 0);
  return std::string(j.begin(), j.end());
}

// Three statements cut by a power failure after each of their writes,
// under each way a disk keeps what was not flushed; then the journal is
// left, deleted, or damaged in its first record. The check says what is
// wrong without failing to read, the repair ends clean with every record
// the statements did not touch as it was, and with the journal left, every
// statement that returned before the cut is there.
TEST_F(FileCheckTest, CrashPointsWithTheJournalLeftDeletedOrDamaged) {
  const std::map<int32_t, Video> good = Videos(dir_.path());
  const Video added{.index = 50, .segment = 1, .title = "Added", .comments = "Added comment"};
  // Runs an ADD, a PUT on record 3 and a DELETE of record 5, and notes after each whether the
  // power was still on. The entries of returned are thus in the order ADD, PUT, DELETE.
  auto run = [&](storage::FileSystem& fs, const std::string& dir, std::vector<bool>* returned,
                 storage::FaultFileSystem* faulty, int cut) {
    ThrowOnHalt halts;
    ResetProgramState(fs, dir);
    ASSERT_EQ(storage::Open(VideoFile()), 0);
    // The cut is set after the file is open, so it falls inside the three statements and not in
    // the opening.
    if (faulty != nullptr) faulty->CutAfterWrites(cut);
    // A statement counts as returned only if the power had not failed by then. One during which it
    // failed makes no promise, and either outcome is accepted for it.
    auto done = [&] { returned->push_back(faulty == nullptr || !faulty->power_cut()); };
    testing::AddVideo(added);
    done();
    storage::Get(VideoFile(), 3);
    VideoField(storage::vid::TITLE).SetText("Changed title");
    VideoComments().SetText("Changed comment");
    storage::Put(VideoFile());
    done();
    storage::Get(VideoFile(), 5);
    storage::Delete(VideoFile());
    done();
    CloseProgramFiles();
    ResetProgramState();
  };
  int writes = 0;
  {
    TempDir dir;
    for (const auto& e : fs::directory_iterator(pristine_->path()))
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
    storage::FaultFileSystem counting(storage::DefaultFileSystem());
    std::vector<bool> returned;
    // A cut of 2^30 is never reached, so this run completes and its number of writes sets the
    // range of the loop.
    run(counting, dir.path(), &returned, &counting, 1 << 30);
    writes = counting.calls(storage::FaultOp::kWrite);
  }
  ASSERT_GT(writes, 3);
  // In this test the name stands for the enum and hides the Journal function above. The values 0,
  // 1 and 2 also serve as the first cut of each case.
  enum class Journal { kLeft, kDeleted, kDamaged };
  for (Journal journal : {Journal::kLeft, Journal::kDeleted, Journal::kDamaged}) {
    for (storage::CrashModel model : {storage::CrashModel::kRandomWrites, storage::CrashModel::kTornSectors}) {
      if (journal != Journal::kLeft && model == storage::CrashModel::kTornSectors) continue;
      // Every third cut, each journal case starting at another one, so
      // that the three together meet every write.
      for (int cut = static_cast<int>(journal); cut <= writes; cut += 3) {
        SCOPED_TRACE(std::string(storage::CrashModelName(model)) + ", cut after write " + std::to_string(cut) +
                     ", journal " +
                     (journal == Journal::kLeft      ? "left"
                      : journal == Journal::kDeleted ? "deleted"
                                                     : "damaged"));
        TempDir dir;
        for (const auto& e : fs::directory_iterator(pristine_->path()))
          fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
        std::vector<bool> returned;
        {
          storage::FaultFileSystem faulty(storage::DefaultFileSystem());
          run(faulty, dir.path(), &returned, &faulty, cut);
          faulty.Crash(model, static_cast<uint64_t>(cut) * 3 + 1);
        }
        const std::string jnl = dir.File("VIDEO.JNL");
        if (journal == Journal::kDeleted) fs::remove(jnl);
        // Offset 600 is 88 bytes into the first record, which starts at 512. The size is tested
        // first because an early cut can leave the journal missing or too short, and patching it
        // then would make it grow.
        if (journal == Journal::kDamaged && fs::exists(jnl) && fs::file_size(jnl) > 600) {
          PatchBytes(jnl, 600, "\x5A\xA5");
        }
        Outcome check = Command(RunCheck, dir.path());
        // Both a clean report and one with problems are right after a crash; code 2 would mean
        // that the check could not do its work on what the crash left.
        EXPECT_TRUE(check.code == 0 || check.code == 1) << check.out << check.err;
        Outcome repair = Command(RunRepair, dir.path());
        EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
        Outcome again = Command(RunCheck, dir.path());
        ASSERT_EQ(again.code, 0) << again.out << again.err;
        std::map<int32_t, Video> now = Videos(dir.path());
        for (const auto& [n, v] : good) {
          // The PUT and the DELETE touch these two records, so their state depends on the cut. The
          // ADD can't disturb the others, since it goes into a slot that held no live record.
          if (n == 3 || n == 5) continue;
          ASSERT_TRUE(now.count(n)) << "record " << n << " lost";
          EXPECT_EQ(now[n], v) << "record " << n;
        }
        // The promise that a returned statement survives rests on the journal. Where it was
        // deleted or damaged, only sound files and the untouched records are asked for.
        if (journal == Journal::kLeft) {
          bool has_added = false;
          // The new record is looked for by its contents, because the test does not fix which free
          // slot it takes. Its comment is compared too, so a record that came back without its
          // text does not count.
          for (const auto& [n, v] : now) has_added = has_added || (v.index == 50 && v.comments == "Added comment");
          if (returned[0]) {
            EXPECT_TRUE(has_added) << "the ADD returned before the cut";
          }
          if (returned[1]) {
            EXPECT_EQ(now.count(3) ? now[3].title : "", "Changed title") << "the PUT returned";
          }
          if (returned[2]) {
            EXPECT_EQ(now.count(5), 0u) << "the DELETE returned";
          }
        }
      }
    }
  }
}

// Turns real statements into journals. The fixture records the file writes of two statements on
// one copy, and the tests put them as a journal beside dir_, which is still in the state before
// them. That fits because both copies start from the same bytes, so the recorded offsets and
// contents hold for dir_ as well.
class JournalCheckTest : public FileCheckTest {
 protected:
  // The writes of an ADD with a comment and of a DELETE of record 2, made
  // on a copy of the catalogue (by the checkpoint after each); the copy
  // then holds what the journal of both would leave.
  void SetUp() override {
    FileCheckTest::SetUp();
    ThrowOnHalt halts;
    RecordingFileSystem recording(storage::DefaultFileSystem());
    ResetProgramState(recording, after_.path());
    for (const auto& e : fs::directory_iterator(pristine_->path()))
      fs::copy_file(e.path(), fs::path(after_.path()) / e.path().filename());
    ASSERT_EQ(storage::Open(VideoFile()), 0);
    // Drops what the opening may have written, which belongs to no statement.
    recording.writes.clear();
    testing::AddVideo({.index = 77, .segment = 1, .title = "Journaled", .comments = "Journaled comment"});
    // A statement first goes to the journal, whose writes are not recorded. The checkpoint carries
    // it into the data files, where the recorder sees it; without this call the list could lack
    // the statement's changes.
    storage::CheckpointJournals();
    statements_.push_back(recording.writes);
    // Copied between the two statements, while the files are open but after the checkpoint, so the
    // copy shows the ADD alone and can be compared with a repair that applies only that one.
    for (const auto& e : fs::directory_iterator(after_.path()))
      fs::copy_file(e.path(), fs::path(after_add_.path()) / e.path().filename());
    recording.writes.clear();
    storage::Get(VideoFile(), 2);
    storage::Delete(VideoFile());
    storage::CheckpointJournals();
    statements_.push_back(recording.writes);
    // The program state refers to the local recording file system, so the files are closed and the
    // state is reset before it goes out of scope.
    CloseProgramFiles();
    ResetProgramState();
  }
  TempDir after_;      // after the ADD and the DELETE
  TempDir after_add_;  // after the ADD alone
  std::vector<std::vector<RecordingFileSystem::Write>> statements_;
};

TEST_F(JournalCheckTest, PendingStatementsAreJudgedAppliedAndTheRepairAppliesThem) {
  // Only the ADD is in the journal and the data files are untouched. The check returns 0 because a
  // journal waiting to be applied is a normal state, and it has to count 11 live records although
  // VIDEO.DAT on disk still holds 10.
  storage::testing::WriteAll(File("VIDEO.JNL"), Journal({statements_[0]}));
  Outcome check = Command(RunCheck, dir_.path());
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("VIDEO.JNL holds 1 statement(s) not yet written to the files"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("VIDEO.DAT: 13 slots, 11 live records"), std::string::npos)
      << "judged with the ADD applied, in the data file and in every key file: " << check.out;
  const std::string before = ReadAll(File("VIDEO.DAT"));
  EXPECT_EQ(ReadAll(File("VIDEO.DAT")), before) << "the check wrote";

  Outcome repair = Command(RunRepair, dir_.path());
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("VIDEO.JNL: its 1 statement(s) applied to the files, then removed"), std::string::npos)
      << repair.out;
  EXPECT_FALSE(fs::exists(File("VIDEO.JNL")));
  EXPECT_EQ(Command(RunCheck, dir_.path()).code, 0);
  // The repaired files are compared with the copy on which the program itself carried out the ADD,
  // so new record number, fields and comment must all agree.
  EXPECT_EQ(Videos(dir_.path()), Videos(after_add_.path()));
}

TEST_F(JournalCheckTest, DamagedJournalIsReportedAndTheRepairKeepsWhatCameBeforeTheDamage) {
  // The first record's checksum broken: the second, good, record after it
  // shows the damage, and is lost with it.
  std::string j = Journal(statements_);
  const uint32_t length = LongAt(j, 512 + 4);
  // The length is read from the record at offset 4 and includes the checksum, so this is the
  // checksum's last byte. The record's contents and length stay intact, which lets the reader step
  // to the second record and find it good.
  j[512 + length - 1] ^= 0x55;
  storage::testing::WriteAll(File("VIDEO.JNL"), j);
  Outcome check = Command(RunCheck, dir_.path());
  EXPECT_EQ(check.code, 1) << check.out;
  EXPECT_NE(check.out.find("VIDEO.JNL, offset 512: journal record 1 fails its check but a later one is good; "
                           "ReelKeeperMax refuses to start"),
            std::string::npos)
      << check.out;
  Outcome repair = Command(RunRepair, dir_.path());
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("the 1 statement(s) after the damage are lost"), std::string::npos) << repair.out;
  EXPECT_FALSE(fs::exists(File("VIDEO.JNL")));
  EXPECT_EQ(Command(RunCheck, dir_.path()).code, 0);
  // The second record is good but is not applied: it was made on top of the first, and applying it
  // without that one would skip a statement. The files stay as they were before both.
  EXPECT_EQ(Videos(dir_.path()), Videos(pristine_->path())) << "no statement came before the damage";
  bool kept = false;
  // Searched through all levels because the backup folder's name is not known here; the parent
  // test leaves out a journal still lying in the catalogue itself.
  for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
    kept = kept || (e.path().filename() == "VIDEO.JNL" && e.path().parent_path() != fs::path(dir_.path()));
  EXPECT_TRUE(kept) << "the damaged journal is in the backup";
}

// Journals that the start refuses: the check reports each in the start's
// words and --repair mends it, keeping the whole journal in the backup, so
// that the start opens the files it left.
//   - a record head of generation 1, sequence 1, in zeros with stray bytes
//     after the header, whose length runs far past the end of the journal;
//   - a record sealed by its checksum whose write puts 4 bytes into VIDEO.K01
//     at offset 2^41, past any file (once the check tried to read a 2 TB key
//     file and ran out of memory).
TEST_F(JournalCheckTest, AJournalTheStartRefusesIsReportedInItsWordsAndMended) {
  struct Case {
    const char* name;
    std::function<std::string()> journal;
    const char* damage;  // part of the message
  };
  const Case cases[] = {
      {"a record head running past the end",
       [] {
         // An empty list gives a journal of a header and zeros, 64 KiB long. The stray bytes at
         // 3000 keep the space before the false record from being plain padding.
         std::string j = Journal({});
         j[3000] = 0x11;
         j[3001] = 0x22;
         std::vector<uint8_t> head = {'R', 'K', 'J', 'R'};
         Put32(head, 0xFFFFFF00u);
         Put64(head, 1);
         Put64(head, 1);
         Put32(head, 1);
         // Overwrites 28 bytes in place, so the journal keeps its size. The head carries the right
         // generation and sequence, but its length of 0xFFFFFF00 runs far past the end, so its
         // checksum can't be worked out.
         j.replace(5000, head.size(), std::string(head.begin(), head.end()));
         return j;
       },
       "journal record 1 fails its check and what follows it cannot be told apart from records"},
      {"a sealed write past any file",
       [] {
         // The record is well formed and its checksum matches, so the offset itself has to be
         // judged before anything is written or sized by it. The end of this write would be at
         // 2^41 + 4.
         return Journal({{{"VIDEO.K01", uint64_t{1} << 41, {1, 2, 3, 4}}}});
       },
       "journal record 1 passes its check but its write 1 (K01 at offset 2199023255552, 4 bytes) lies past the end "
       "of any file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is emptied first, because the repair of the case before leaves a backup folder
    // with a VIDEO.JNL in it, and the search below would find that one.
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    for (const auto& e : fs::directory_iterator(pristine_->path()))
      fs::copy_file(e.path(), fs::path(dir_.path()) / e.path().filename());
    const std::string journal = c.journal();
    storage::testing::WriteAll(File("VIDEO.JNL"), journal);
    // Stays empty if the start does not halt, so the comparison after the block also fails when
    // the files open without complaint.
    std::string refused;
    {
      ThrowOnHalt halts;
      try {
        ResetProgramState(storage::DefaultFileSystem(), dir_.path());
        storage::Open(VideoFile());
      } catch (const storage::testing::HaltThrown& h) {
        EXPECT_EQ(h.halt.error_code, runtime::kInvalidDataFile);
        refused = h.halt.detail;
      }
      CloseProgramFiles();
      ResetProgramState();
    }
    // The whole detail must match here, while the check's output need only contain the same words:
    // the user reads one description of the damage from both.
    EXPECT_EQ(refused, File("VIDEO.JNL") + ": " + c.damage);
    EXPECT_TRUE(ReadAll(File("VIDEO.JNL")) == journal) << "the start wrote";
    Outcome check = Command(RunCheck, dir_.path());
    EXPECT_EQ(check.code, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(std::string(c.damage) + "; ReelKeeperMax refuses to start"), std::string::npos)
        << check.out;
    Outcome repair = Command(RunRepair, dir_.path());
    EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_FALSE(fs::exists(File("VIDEO.JNL")));
    std::string kept;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.path().filename() == "VIDEO.JNL" && e.path().parent_path() != fs::path(dir_.path()))
        kept = ReadAll(e.path().string());
    }
    EXPECT_TRUE(kept == journal) << "the whole journal is in the backup (" << kept.size() << " bytes kept)";
    Outcome again = Command(RunCheck, dir_.path());
    EXPECT_EQ(again.code, 0) << again.out;
    // Reading through the statements opens the files as the program does, and the records equal
    // the undamaged ones, since neither journal held a statement that could be applied.
    EXPECT_EQ(Videos(dir_.path()), Videos(pristine_->path())) << "the start opens the files, as they were";
  }
}

TEST_F(JournalCheckTest, TornLastRecordIsAStatementThatNeverReturned) {
  std::string j = Journal(statements_);
  const uint32_t first = LongAt(j, 512 + 4);
  // The second record starts where the first ends, at 512 plus the first length, and has its own
  // length 4 bytes in.
  const uint32_t second = LongAt(j, 512 + first + 4);
  // Zeros the second half of the last record and leaves its head readable, as a write that was cut
  // short would. The extra byte makes up for an odd length: 101 gives 50 kept and 51 cleared. For
  // an even length it clears one byte of the padding, which is zero already.
  j.replace(512 + first + second / 2, second / 2 + 1, second / 2 + 1, '\0');
  storage::testing::WriteAll(File("VIDEO.JNL"), j);
  Outcome check = Command(RunCheck, dir_.path());
  // Code 0, unlike the broken first record above: with no good record after it, a bad last record
  // is a statement still being written when the power failed, and it is dropped without being
  // called damage.
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("holds 1 statement(s)"), std::string::npos) << check.out;
  EXPECT_EQ(Command(RunRepair, dir_.path()).code, 0);
  std::map<int32_t, Video> want = Videos(pristine_->path());
  std::map<int32_t, Video> now = Videos(dir_.path());
  // One more record than before shows both halves: the ADD in the first record took effect, and
  // the DELETE did not take record 2 away.
  EXPECT_EQ(now.size(), want.size() + 1) << "the ADD applied, the DELETE dropped";
  EXPECT_EQ(now.at(2), want.at(2));
}

}  // namespace
}  // namespace app
