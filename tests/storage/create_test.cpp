// CREATE never truncates or writes through a file that is there, follows no
// symbolic link, and whatever the moment of a cut leaves either no data
// file or a complete set of files.

#include <gtest/gtest.h>

#include <filesystem>

#include "file_set_check.h"
#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "storage/records/data_file.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;
namespace fs = std::filesystem;

// Maps each name in `dir` to its contents, or to "-> target" for a symbolic link. A link is
// described and not followed, so a dangling one can be listed too, and swapping a link for a plain
// file shows up as a difference.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    files[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : ReadAll(e.path().string());
  }
  return files;
}

TEST(SafeCreate, AnyFileOfTheSetThereAlreadyIsLeftAsItIsAndNothingIsWritten) {
  struct Case {
    const char* name;
    // `dir` is where CREATE will work; `outside` holds the targets of the links placed in `dir`.
    std::function<void(const TempDir& dir, const TempDir& outside)> place;
  };
  const Case cases[] = {
      {"memo file with comments", [](const TempDir& d, const TempDir&) { WriteAll(d.File("NOTES.MEM"), "comments"); }},
      {"a key file", [](const TempDir& d, const TempDir&) { WriteAll(d.File("NOTES.K01"), "key"); }},
      {"a journal", [](const TempDir& d, const TempDir&) { WriteAll(d.File("NOTES.JNL"), "journal"); }},
      {"an unfinished create", [](const TempDir& d, const TempDir&) { WriteAll(d.File("NOTES.$$$"), "half"); }},
      {"memo file a symbolic link",
       [](const TempDir& d, const TempDir& o) {
         WriteAll(o.File("TARGET"), "precious");
         fs::create_symlink(o.File("TARGET"), d.File("NOTES.MEM"));
       }},
      {"data file a dangling symbolic link",
       [](const TempDir& d, const TempDir& o) { fs::create_symlink(o.File("ELSEWHERE.DAT"), d.File("NOTES.DAT")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, outside;
    c.place(dir, outside);
    const auto before = Listing(dir.path());
    // A write through a link would land here: it would change TARGET, or bring ELSEWHERE.DAT into
    // being.
    const auto outside_before = Listing(outside.path());
    FileState f(NotesFile(), DefaultFileSystem(), dir.path());
    EXPECT_EQ(Create(f), kDosFileExists);
    EXPECT_EQ(runtime::ErrorCode(), kDosFileExists);
    EXPECT_FALSE(f.files.open);
    EXPECT_EQ(Listing(dir.path()), before);
    EXPECT_EQ(Listing(outside.path()), outside_before);
  }
}

TEST(SafeCreate, TheFilesOfTheSetFoundAreNamed) {
  TempDir dir;
  WriteAll(dir.File("NOTES.K01"), "key");
  WriteAll(dir.File("NOTES.JNL"), "journal");
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  // Only files that exist are named, with their full paths, the key file ahead of the journal.
  EXPECT_EQ(FilesOfTheSetPresent(f, dir.File("NOTES.DAT")),
            (std::vector<std::string>{dir.File("NOTES.K01"), dir.File("NOTES.JNL")}));
}

TEST(SafeCreate, ACutAtAnyWriteLeavesNoDataFileOrACompleteSet) {
  const StampSource previous = SetStampSource(&FixedStamp);
  int writes = 0;
  {
    // A first run without a cut counts the steps of a whole CREATE. The fixed stamp lets the later
    // runs write the same bytes, so the count holds for them.
    MemoryFileSystem mem;
    FaultFileSystem counting(mem);
    FileState f(VideoFile(), counting);
    ASSERT_EQ(Create(f), 0);
    writes = counting.steps();
  }
  int without_data = 0, complete = 0;
  // Cut 0 stops before the first step; the last value lets the whole CREATE through.
  for (int cut = 0; cut <= writes; ++cut) {
    for (CrashModel model : kCrashModels) {
      // These two models depend on the seed, so they get six tries each; the others get one.
      const bool seeded = model == CrashModel::kRandomWrites || model == CrashModel::kTornSectors;
      for (uint64_t seed = 1; seed <= (seeded ? 6u : 1u); ++seed) {
        SCOPED_TRACE("cut after step " + std::to_string(cut) + ", " + CrashModelName(model) + " " +
                     std::to_string(seed));
        MemoryFileSystem mem;
        FaultFileSystem fs(mem);
        {
          FileState f(VideoFile(), fs);
          fs.CutAfterWrites(cut);
          // The result is not looked at: what counts is what the crash leaves on disk.
          Create(f);
        }
        // Mixes try and cut into one seed, so that no two tries repeat: try 2 at cut 3 gives 2 *
        // 7919 + 3 = 15841.
        fs.Crash(model, seed * 7919 + static_cast<uint64_t>(cut));
        if (!mem.Exists("/mem/VIDEO.DAT")) {
          ++without_data;
          continue;
        }
        ++complete;
        const std::vector<std::string> problems = CheckFileSet(mem, VideoFile(), "");
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(problems.empty()) << problems.front();
        FileState g(VideoFile(), mem);
        ASSERT_EQ(Open(g), 0);
        EXPECT_EQ(Records(g), 0);
      }
    }
  }
  SetStampSource(previous);
  // Both outcomes must have come up, or the loop would have shown only half of the rule.
  EXPECT_GT(without_data, 0);
  EXPECT_GT(complete, 0);
}

}  // namespace
}  // namespace storage
