// REELKPR: the display it leaves, the data files it opens or creates, and
// what it refuses; and the end of the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "app/reelkpr.h"
#include "app_test_fixture.h"
#include "runtime/error_codes.h"
#include "screen/grid_test_util.h"
#include "screen/help/help_file.h"
#include "screen/keyboard/key_codes.h"
#include "shell_art.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"

namespace app::testing {
namespace {

using namespace screen;

// The complete sets a first run leaves on disk. Tests compare whole directories against them, so a
// file added to or dropped from a set must be changed here too.
const std::vector<std::string> kVideoFiles = {"VIDEO.DAT", "VIDEO.MEM", "VIDEO.K01", "VIDEO.K02",
                                              "VIDEO.K03", "VIDEO.K04", "VIDEO.K05", "VIDEO.K06",
                                              "VIDEO.K07", "VIDEO.K08", "VIDEO.JNL"};
const std::vector<std::string> kTypesFiles = {"TYPES.DAT", "TYPES.K01", "TYPES.JNL"};

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string, just as
// an empty file does.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Contents(const std::string& dir) {
  // The map sorts by name, which makes two snapshots comparable although directory_iterator
  // promises no order. Comparing snapshots catches added and removed files as well as changed
  // bytes.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadAll(entry.path().string());
  }
  return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

class Reelkpr : public AppTest {
 protected:
  // One run of the start procedure that leaves the main menu with Esc.
  void RunOnce() {
    NewScript();
    script().Key(kKeyEsc);
    REELKPR();
    ASSERT_TRUE(script().Done());
    // The files are closed before the state is replaced, so the next start has to open them again
    // from disk. The directory stays the same, and what this run created is still there.
    CloseProgramFiles();
    ResetProgramState(storage::DefaultFileSystem(), directory());
  }
};

TEST_F(Reelkpr, FirstRunCreatesBothFilesEmptyAndShowsTheMainMenu) {
  // Filling every cell first makes the final check meaningful: a blank frame can then only come
  // from REELKPR clearing the display.
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) display().Put(r, c, Cell{'x', 0x4E});
  }
  script().Key(kKeyEsc);
  REELKPR();

  std::vector<std::string> expected = kTypesFiles;
  expected.insert(expected.end(), kVideoFiles.begin(), kVideoFiles.end());
  // Names returns the map's sorted order, so the expected list has to be sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(Contents(directory())), expected);
  EXPECT_TRUE(VideoFile().files.open);
  EXPECT_TRUE(TypesFile().files.open);
  EXPECT_EQ(storage::Records(VideoFile()), 0);
  EXPECT_EQ(storage::Records(TypesFile()), 0);

  ASSERT_EQ(shots().size(), 1u);
  EXPECT_TRUE(grid::Matches(shots()[0].frame, ToExpected(Recolour(MainArt(), 6, 7, 20, 'h'))));
  EXPECT_FALSE(shots()[0].cursor.visible);
  // What the operating system left is gone: the display is blank light
  // grey on black beneath the main menu.
  EXPECT_EQ(frame(), Frame{});
}

TEST_F(Reelkpr, NamesTheHelpFile) {
  // A different name is set first, so the expected one can only come from REELKPR.
  screen::SetHelpFile("OTHER");
  script().Key(kKeyEsc);
  REELKPR();
  EXPECT_EQ(screen::HelpFileName(), "REELKPR.HLP");
}

TEST_F(Reelkpr, WithTheVideoFilePresentOnlyTheTypesFilesAreCreated) {
  RunOnce();
  for (const std::string& name : kTypesFiles) std::filesystem::remove(File(name));
  // Taken after the removal, so this snapshot holds the video files alone.
  const auto before = Contents(directory());
  RunOnce();
  const auto after = Contents(directory());
  for (const std::string& name : kVideoFiles) {
    SCOPED_TRACE(name);
    // The assertion stops the test before at(), which would throw for a missing name.
    ASSERT_TRUE(after.count(name));
    EXPECT_TRUE(after.at(name) == before.at(name)) << "changed";
  }
  for (const std::string& name : kTypesFiles) EXPECT_TRUE(after.count(name)) << name;
  // Eleven and three: a total of 14 shows that no further file was created.
  EXPECT_EQ(after.size(), kVideoFiles.size() + kTypesFiles.size());
}

TEST_F(Reelkpr, ASecondStartChangesNoByte) {
  RunOnce();
  const auto first = Contents(directory());
  RunOnce();
  EXPECT_TRUE(Contents(directory()) == first);
}

TEST_F(Reelkpr, AMissingKeyFileIsNeitherCreatedNorRebuilt) {
  RunOnce();
  std::filesystem::remove(File("VIDEO.K03"));
  const auto before = Contents(directory());
  script().Key(kKeyEsc);
  REELKPR();
  EXPECT_EQ(runtime::ErrorCode(), 0);  // the types file opened last, without error
  EXPECT_TRUE(Contents(directory()) == before);
  // The error code belongs to the types file by now, so the failed open of the video file shows
  // only in its open flag.
  EXPECT_FALSE(VideoFile().files.open);
}

TEST_F(Reelkpr, AFileLockedByAnotherInstanceIsNotCreatedAnew) {
  // A second FileState on the same directory plays the other instance, within this process.
  RunOnce();
  // Another run of the program holds VIDEO.DAT open in this directory.
  storage::FileState other(storage::VideoFile(), storage::DefaultFileSystem(), directory());
  ASSERT_EQ(storage::Open(other), 0);
  // Taken once the other instance has its file open, so anything that open may write is not
  // counted against REELKPR.
  const auto before = Contents(directory());
  NewScript();
  script().Key(kKeyEsc);
  REELKPR();
  EXPECT_EQ(runtime::ErrorCode(), 0);  // TYPES.DAT, opened last
  EXPECT_FALSE(VideoFile().files.open);
  EXPECT_TRUE(TypesFile().files.open);
  EXPECT_TRUE(Contents(directory()) == before);
  ASSERT_EQ(shots().size(), 1u);  // the main menu was shown all the same
  storage::CloseDataFile(other);
}

// Another program holds the lock: the start refuses, before the terminal
// (RefuseWhileOpenElsewhere) and again where REELKPR opens the file, with
// the commands' sentence, and nothing is read or written.
TEST_F(Reelkpr, AFileLockedByAnotherProgramRefusesTheStart) {
  RunOnce();
  for (const char* name : {"VIDEO.DAT", "TYPES.DAT"}) {
    SCOPED_TRACE(name);
    // Opening for reading is enough, since flock needs no write access. The lock belongs to this
    // open file, so it conflicts with any separate open of the same file, even one made by a child
    // of this process.
    const int held = ::open(File(name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // flock is advisory, so the locked file can still be read for the snapshot.
    const auto before = Contents(directory());
    // The sentence is matched as a regular expression, which is why the parentheses are escaped.
    const std::string sentence = "reelkpr: the catalogue in " + directory() + " is open in another ReelKeeperMax \\(" +
                                 File(name) + " is locked\\); nothing was read or written";
    // EXPECT_EXIT runs the block in a child process, so the exit does not end the tests. In the
    // TYPES.DAT round the first call has to return and the second one has to refuse.
    EXPECT_EXIT(
        {
          RefuseWhileOpenElsewhere(VideoFile());
          RefuseWhileOpenElsewhere(TypesFile());
        },
        ::testing::ExitedWithCode(255), sentence);
    // Here REELKPR is called without the earlier check, which shows that it refuses by itself.
    EXPECT_EXIT(
        {
          script().Key(kKeyEsc);
          REELKPR();
        },
        ::testing::ExitedWithCode(255), sentence);
    // The child works on the same directory, so a write it made before exiting would show here.
    EXPECT_TRUE(Contents(directory()) == before);
    ::close(held);
  }
  // Once the other program has let go, nothing stands in the way.
  RefuseWhileOpenElsewhere(VideoFile());
  // A refusal would exit the test program itself, so simply returning from both calls is the
  // check.
  RefuseWhileOpenElsewhere(TypesFile());
}

TEST_F(Reelkpr, AMissingMemoFileRefusesTheStartAndLeavesTheRecordsAlone) {
  RunOnce();
  std::filesystem::remove(File("VIDEO.MEM"));
  // The memo file is already gone from this snapshot, so the comparison below would also fail if
  // the start put a new one in its place.
  const auto before = Contents(directory());
  const std::string memo = File("VIDEO.MEM");
  EXPECT_EXIT(
      {
        script().Key(kKeyEsc);
        REELKPR();
      },
      ::testing::ExitedWithCode(255),
      "the memo file " + memo + " is missing; the records in " + File("VIDEO.DAT") + " are untouched");
  EXPECT_TRUE(Contents(directory()) == before);
}

TEST_F(Reelkpr, AMissingDataFileBesideItsOtherFilesRefusesTheStartAndCreatesNothing) {
  RunOnce();
  std::filesystem::remove(File("VIDEO.DAT"));
  // With a key file gone too, the message has to list what is really there: the expected text goes
  // from K01 straight to K03.
  std::filesystem::remove(File("VIDEO.K02"));
  const auto before = Contents(directory());
  EXPECT_EXIT(
      {
        script().Key(kKeyEsc);
        REELKPR();
      },
      ::testing::ExitedWithCode(255),
      "the data file " + File("VIDEO.DAT") + " is missing, but other files of its set are there: " + File("VIDEO.MEM") +
          ", " + File("VIDEO.K01") + ", " + File("VIDEO.K03"));
  EXPECT_TRUE(Contents(directory()) == before);
}

TEST_F(Reelkpr, TheMissingDataFileMessageNamesEveryFileFound) {
  // The paths are plain arguments and need not exist. They appear in the order given, joined by a
  // comma and a blank and ended by a full stop.
  const std::string m = MissingDataFileMessage("/d/VIDEO.DAT", {"/d/VIDEO.MEM", "/d/VIDEO.JNL"});
  EXPECT_NE(m.find("/d/VIDEO.DAT is missing"), std::string::npos) << m;
  EXPECT_NE(m.find("there: /d/VIDEO.MEM, /d/VIDEO.JNL."), std::string::npos) << m;
  EXPECT_NE(m.find("Nothing was created or changed"), std::string::npos) << m;
}

TEST_F(Reelkpr, ACreateTheDirectoryRefusesStopsWithAccessDenied) {
  // Tests run as root, whom a read-only directory does not stop: the file
  // layer refuses the create instead, as the directory would.
  storage::FaultFileSystem refusing(storage::DefaultFileSystem());
  refusing.AddRule({storage::FaultOp::kOpen, "VIDEO.DAT", 2, EACCES});  // the open, then the create
  // The program state now reaches its files through this local layer, so the layer has to outlive
  // every use of that state.
  ResetProgramState(refusing, directory());
  script().Key(kKeyEsc);
  try {
    REELKPR();
    FAIL() << "the start went on without its data file";
  } catch (const HaltCaught& halt) {
    EXPECT_EQ(halt.info.error_code, runtime::kAccessDenied);
    // The halt carries the full path of the file that was refused, not just the error code.
    EXPECT_EQ(halt.info.place, File("VIDEO.DAT"));
    EXPECT_EQ(runtime::ErrorText(halt.info.error_code), "ACCESS DENIED");
  }
  // The files are closed while the layer they were opened through still exists. The state then
  // goes back to the default layer, before the local one is destroyed.
  CloseProgramFiles();
  ResetProgramState(storage::DefaultFileSystem(), directory());
}

TEST_F(Reelkpr, TheMissingMemoMessageSaysWhatToDo) {
  const std::string m = MissingMemoMessage("/data/VIDEO.DAT", "/data/VIDEO.MEM");
  EXPECT_NE(m.find("/data/VIDEO.MEM is missing"), std::string::npos) << m;
  EXPECT_NE(m.find("records in /data/VIDEO.DAT are untouched"), std::string::npos) << m;
  EXPECT_NE(m.find("will not start until the memo file is back"), std::string::npos) << m;
  // The directory in the suggested command comes from the paths passed in: /data/VIDEO.DAT gives
  // /data.
  EXPECT_NE(m.find("Run reelkpr --repair /data to check and mend the files."), std::string::npos) << m;
}

TEST_F(Reelkpr, TheEndOfTheRunClosesTheFilesAndPutsTheCursorOnTheLastRow) {
  script().Key(kKeyEsc);
  REELKPR();
  EndOfRun();
  EXPECT_FALSE(VideoFile().files.open);
  EXPECT_FALSE(TypesFile().files.open);
  // Rows and columns count from 1, so this is the start of the bottom line of a 25-row display.
  EXPECT_EQ(display().cursor().row, 25);
  EXPECT_EQ(display().cursor().column, 1);
  EXPECT_EQ(frame(), Frame{});
}

}  // namespace
}  // namespace app::testing
