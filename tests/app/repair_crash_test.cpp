// --repair across a power cut. A damaged catalogue (a key file gone, the
// memo file's free chain through a live comment, a status byte this program
// never writes) is repaired on a fault layer that cuts the power after
// each of the repair's writes and changes of names in turn, under every
// crash model, names included. Whatever the cut leaves, the check and the
// start agree (the check never finds nothing where the start refuses), the
// next repair ends with files the check finds sound and every live record
// as it was, and once the repair has copied the files it changes, the
// copies are there as they were. A repair that returned is on disk: a cut
// right after it leaves files that the check finds sound.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "../storage/memory_file_system.h"
#include "../storage/temp_dir.h"
#include "../storage/test_files.h"
#include "app/commands.h"
#include "app/file_check.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "video_test_support.h"

namespace app {
namespace {

using storage::CrashModel;
using storage::FaultFileSystem;
using storage::testing::MemoryFileSystem;
using storage::testing::ThrowOnHalt;
using testing::Video;

constexpr size_t kSlot1 = 924;
constexpr size_t kSlotLength = 225;
constexpr char kDir[] = "/mem";

struct Outcome {
  int code = 0;
  std::string out;
};

Outcome Command(int (*command)(storage::FileSystem&, const std::string&, std::FILE*, std::FILE*), storage::FileSystem& fs) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome o;
  o.code = command(fs, kDir, out, err);
  for (std::FILE* file : {out, err}) {
    std::fflush(file);
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) o.out.push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return o;
}

// Every live record of VIDEO.DAT by record number, read through the
// statements; false when opening the files halts (the start refuses).
bool LiveVideos(MemoryFileSystem& mem, std::map<int32_t, Video>* out, std::string* halt) {
  ThrowOnHalt halts;
  bool opened = true;
  out->clear();
  try {
    ResetProgramState(mem, kDir);
    if (storage::Open(VideoFile()) != 0 || storage::Open(TypesFile()) != 0) {
      *halt = "OPEN gives error " + std::to_string(runtime::ErrorCode());
      opened = false;
    }
    for (int32_t n = 1; opened && n <= 13; ++n) {
      storage::Get(VideoFile(), n);
      if (runtime::ErrorCode() == 0) (*out)[n] = testing::ReadVideo(n);
    }
  } catch (const storage::testing::HaltThrown& h) {
    *halt = "halt " + std::to_string(h.halt.error_code) + " " + h.halt.place + " " + h.halt.detail;
    opened = false;
  }
  CloseProgramFiles();
  ResetProgramState();
  return opened;
}

// The files as they are, and as they were damaged.
struct Catalogue {
  MemoryFileSystem::Contents damaged;
  std::map<int32_t, Video> records;
};

// Videos 1 to 13 with a comment each, 4 and 9 deleted; four code rows.
// Then VIDEO.K03 is removed, the memo file's free chain made to start at
// block 1 (video 1's comment) and slot 5 given the status byte 0x41.
Catalogue Damaged() {
  MemoryFileSystem mem;
  Catalogue c;
  {
    ThrowOnHalt halts;
    ResetProgramState(mem, kDir);
    testing::CreateCatalogue();
    for (int i = 1; i <= 13; ++i) {
      testing::AddVideo({.index = i,
                         .segment = 1,
                         .title = "Title " + std::to_string(i),
                         .genre = "DR",
                         .starring = "Star " + std::to_string(i % 4),
                         .comments = "Comment of video " + std::to_string(i)});
    }
    for (int n : {4, 9}) {
      storage::Get(VideoFile(), n);
      storage::Delete(VideoFile());
    }
    CloseProgramFiles();
    ResetProgramState();
  }
  std::string halt;
  EXPECT_TRUE(LiveVideos(mem, &c.records, &halt)) << halt;
  c.damaged = mem.Snapshot();
  c.damaged.erase("/mem/VIDEO.K03");
  std::vector<uint8_t>& memo = c.damaged.at("/mem/VIDEO.MEM");
  memo[2] = 1;
  memo[3] = memo[4] = memo[5] = 0;
  c.damaged.at("/mem/VIDEO.DAT")[kSlot1 + 4 * kSlotLength] = 0x41;
  return c;
}

// The files of the first backup folder, by name: the folders of later
// repairs in the same second have "-2", "-3" ... added to its name.
std::map<std::string, std::vector<uint8_t>> BackedUp(const MemoryFileSystem& mem) {
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> folders;
  for (const auto& [path, bytes] : mem.Snapshot()) {
    if (path.find("/REPAIR-BACKUP-") == std::string::npos) continue;
    const size_t slash = path.rfind('/');
    folders[path.substr(0, slash)][path.substr(slash + 1)] = bytes;
  }
  const std::map<std::string, std::vector<uint8_t>>* first = nullptr;
  size_t shortest = SIZE_MAX;
  for (const auto& [folder, files] : folders) {
    if (folder.size() < shortest) {
      shortest = folder.size();
      first = &files;
    }
  }
  return first == nullptr ? std::map<std::string, std::vector<uint8_t>>{} : *first;
}

struct Tally {
  int states = 0, repaired_at_once = 0, left_for_the_next = 0, wrong = 0;
};

TEST(RepairCrash, ACutAtAnyStepLeavesFilesTheCheckAndTheStartAgreeOnAndTheNextRepairMends) {
  const Catalogue c = Damaged();
  int steps = 0;
  // The backup comes first: a creation and the writes of each copy. A cut
  // after those steps comes after its flushes too.
  int backup_steps = 0;
  {
    MemoryFileSystem mem;
    mem.Restore(c.damaged);
    FaultFileSystem counting(mem);
    ASSERT_EQ(Command(RunRepair, counting).code, 0);
    steps = counting.steps();
    std::set<std::string> copies;
    for (const FaultFileSystem::Call& call : counting.log()) {
      if (call.op != storage::FaultOp::kWrite || call.path.find("/REPAIR-BACKUP-") == std::string::npos) continue;
      ++backup_steps;
      copies.insert(call.path);
    }
    backup_steps += static_cast<int>(copies.size());
  }
  ASSERT_GT(steps, 20);
  ASSERT_GT(backup_steps, 10);
  Tally tally;
  for (int cut = 0; cut <= steps; ++cut) {
    for (CrashModel model : storage::kCrashModels) {
      const bool seeded = model == CrashModel::kRandomWrites || model == CrashModel::kTornSectors;
      for (uint64_t seed = 1; seed <= (seeded ? 6u : 1u); ++seed) {
        const std::string what = "cut after step " + std::to_string(cut) + ", " + storage::CrashModelName(model) +
                                 " " + std::to_string(seed);
        SCOPED_TRACE(what);
        ++tally.states;
        MemoryFileSystem mem;
        mem.Restore(c.damaged);
        Outcome first;
        {
          FaultFileSystem fs(mem);
          fs.CutAfterWrites(cut, seed - 1);
          first = Command(RunRepair, fs);
          ASSERT_TRUE(fs.power_cut() || first.code == 0) << first.out;
          fs.CutAfterWrites(0);
          fs.Crash(model, seed * 7919 + static_cast<uint64_t>(cut));
        }
        const bool backed_up = cut > backup_steps;
        const Outcome check = Command(RunCheck, mem);
        std::map<int32_t, Video> records;
        std::string halt;
        const bool starts = LiveVideos(mem, &records, &halt);
        bool sound = true;
        if (check.code == 0 && (!starts || records != c.records)) {
          ADD_FAILURE() << "the check finds nothing, but " << (starts ? "the records differ" : halt);
          sound = false;
        }
        if (check.code == 0) ++tally.repaired_at_once;
        const Outcome again = Command(RunRepair, mem);
        const Outcome after = Command(RunCheck, mem);
        if (again.code != 0 || after.code != 0) {
          ADD_FAILURE() << "the next repair: " << again.out << after.out;
          sound = false;
        } else if (!LiveVideos(mem, &records, &halt) || records != c.records) {
          ADD_FAILURE() << "after the next repair: " << (halt.empty() ? "the records differ" : halt);
          sound = false;
        }
        if (backed_up) {
          for (const auto& [name, bytes] : BackedUp(mem)) {
            const auto original = c.damaged.find(std::string(kDir) + "/" + name);
            if (original == c.damaged.end() || original->second != bytes) {
              ADD_FAILURE() << "the backup's " << name << " is not the file as it was";
              sound = false;
            }
          }
          if (BackedUp(mem).empty()) {
            ADD_FAILURE() << "the backup is gone";
            sound = false;
          }
        }
        if (!sound) ++tally.wrong;
        if (sound && check.code != 0) ++tally.left_for_the_next;
      }
    }
  }
  std::printf("[ repair cut ] %d steps: %d states, %d sound at once, %d left for the next repair, %d inconsistent\n",
              steps, tally.states, tally.repaired_at_once, tally.left_for_the_next, tally.wrong);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_GT(tally.repaired_at_once, 0);
  EXPECT_GT(tally.left_for_the_next, 0);
}

// A repair that has returned is on disk: the power cut right after it,
// whatever the disk then keeps of what was not flushed, leaves files that
// the check, run without repairing again, finds sound, with every record.
TEST(RepairCrash, ARepairThatReturnedIsOnDiskAndTheCheckFindsItSoundAfterACut) {
  const Catalogue c = Damaged();
  for (CrashModel model : storage::kCrashModels) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(storage::CrashModelName(model)) + " " + std::to_string(seed));
      MemoryFileSystem mem;
      mem.Restore(c.damaged);
      {
        FaultFileSystem fs(mem);
        const Outcome repair = Command(RunRepair, fs);
        ASSERT_EQ(repair.code, 0) << repair.out;
        fs.CutAfterWrites(0);
        fs.Crash(model, seed);
      }
      const Outcome check = Command(RunCheck, mem);
      EXPECT_EQ(check.code, 0) << check.out;
      std::map<int32_t, Video> records;
      std::string halt;
      EXPECT_TRUE(LiveVideos(mem, &records, &halt)) << halt;
      EXPECT_EQ(records, c.records);
    }
  }
}


// The repair builds the key files side by side: one that cannot be written,
// flushed or renamed into place fails the repair with that file named, and
// no new file is left beside the key files; the keys not built yet stay as
// they were (those renamed before a failed rename are the new ones, as
// sound), and the next repair mends it all.
TEST(RepairCrash, AKeyFileThatCannotBeBuiltFailsTheRepairAndLeavesNoNewFile) {
  const Catalogue c = Damaged();
  const std::string built = std::string(kDir) + "/VIDEO.K05.NEW";
  struct Case {
    const char* what;
    storage::FaultOp op;
    int sys_errno;
    const char* said;
  };
  const Case cases[] = {
      {"a failed write", storage::FaultOp::kWrite, EIO, "cannot write"},
      {"a full disk", storage::FaultOp::kWrite, ENOSPC, "cannot write"},
      {"a failed flush", storage::FaultOp::kSync, EIO, "cannot flush"},
      {"a failed rename", storage::FaultOp::kRename, EIO, "cannot rename"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MemoryFileSystem mem;
    mem.Restore(c.damaged);
    Outcome first;
    {
      FaultFileSystem fs(mem);
      fs.AddRule({k.op, built, 1, k.sys_errno, false, 0});
      first = Command(RunRepair, fs);
    }
    EXPECT_NE(first.code, 0) << first.out;
    EXPECT_NE(first.out.find(k.said), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("VIDEO.K05"), std::string::npos) << first.out;
    for (const auto& [path, bytes] : mem.Snapshot()) {
      EXPECT_FALSE(path.ends_with(".NEW")) << path << " is left";
      // The keys after the one that failed are the old ones.
      for (const char* later : {"/mem/VIDEO.K06", "/mem/VIDEO.K07", "/mem/VIDEO.K08"}) {
        if (path == later) {
          EXPECT_EQ(bytes, c.damaged.at(later)) << path;
        }
      }
    }
    const Outcome again = Command(RunRepair, mem);
    const Outcome after = Command(RunCheck, mem);
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(after.code, 0) << after.out;
    std::map<int32_t, Video> records;
    std::string halt;
    EXPECT_TRUE(LiveVideos(mem, &records, &halt)) << halt;
    EXPECT_EQ(records, c.records);
  }
}

}  // namespace
}  // namespace app
