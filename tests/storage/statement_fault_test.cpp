// The file statements over a file layer that fails or crashes on purpose:
// a statement writes and flushes its journal record and nothing else, the
// checkpoint writes the files and flushes them, a failed write or flush
// never returns as success, and a crash at any write leaves files that open
// again with every earlier record intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/scoped_setting.h"
#include "storage/file/sync_policy.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// Each path written in `log` must be flushed after its last write.
void ExpectEveryWriteFlushed(const std::vector<FaultFileSystem::Call>& log, const std::string& what) {
  std::map<std::string, size_t> last_write;
  std::map<std::string, size_t> last_sync;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].op == FaultOp::kWrite) last_write[log[i].path] = i;
    if (log[i].op == FaultOp::kSync) last_sync[log[i].path] = i;
  }
  EXPECT_FALSE(last_write.empty()) << what << ": nothing written";
  for (const auto& [path, at] : last_write) {
    EXPECT_TRUE(last_sync.count(path) && last_sync[path] > at) << what << ": " << path << " not flushed";
  }
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap around for a string shorter than
  // the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A statement's calls: its record written to the journal and the journal
// flushed once; no other file written or flushed (its writes wait for the
// checkpoint).
void ExpectOnlyItsJournalRecord(const std::vector<FaultFileSystem::Call>& calls, const std::string& what) {
  size_t syncs = 0, journal_writes = 0;
  bool flushed = false;
  for (const auto& call : calls) {
    const bool journal = EndsWith(call.path, ".JNL");
    EXPECT_TRUE(journal || call.op == FaultOp::kRead) << what << ": " << call.path << " touched by the statement";
    if (call.op == FaultOp::kSync) {
      ++syncs;
      flushed = true;
    } else if (call.op == FaultOp::kWrite && journal) {
      ++journal_writes;
      EXPECT_FALSE(flushed) << what << ": journal written after its flush";
    }
  }
  EXPECT_EQ(syncs, 1u) << what;
  EXPECT_GT(journal_writes, 0u) << what;
}

void SetVideo(FileState& f, const std::string& title, const std::string& memo) {
  std::fill(f.record.begin(), f.record.end(), ' ');
  f.record[0] = 0x00;
  f.record[1] = 0x01;
  f.record[2] = 0x23;
  std::copy(title.begin(), title.end(), f.record.begin() + 5);
  f.memo.assign(210, ' ');
  // Overwrites the start of the blanks, so the memo stays 210 characters long as long as the text
  // fits.
  f.memo.replace(0, memo.size(), memo);
}

// VIDEO.DAT made in a fresh directory through a layer that logs every call.
class StatementDurability : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Create(f_), 0); }

  // Members are built in this order and destroyed in reverse, so the file state goes before the
  // layer it works through and before the directory.
  TempDir dir_;
  ThrowOnHalt halts_;
  FaultFileSystem fs_{DefaultFileSystem()};
  FileState f_{VideoFile(), fs_, dir_.path()};
};

TEST_F(StatementDurability, AStatementWritesAndFlushesItsJournalRecordOnlyAndTheCloseWritesTheFiles) {
  // CREATE up to the OPEN that ends it (which makes the journal), then
  // OPEN: the journal made and flushed, and the data file's signature
  // written back, unflushed, as the one write it makes to the data file.
  const auto& log = fs_.log();
  const auto open = std::find_if(log.begin(), log.end(), [](const auto& c) { return EndsWith(c.path, ".JNL"); });
  ASSERT_NE(open, log.end());
  ExpectEveryWriteFlushed({log.begin(), open}, "CREATE");
  std::vector<FaultFileSystem::Call> journal, data_writes;
  for (auto c = open; c != log.end(); ++c) {
    if (EndsWith(c->path, ".JNL")) journal.push_back(*c);
    if (EndsWith(c->path, ".DAT") && c->op == FaultOp::kWrite) data_writes.push_back(*c);
  }
  ExpectEveryWriteFlushed(journal, "the journal made by OPEN");
  EXPECT_EQ(data_writes.size(), 1u) << "OPEN writes the data file's signature back and nothing else";
  bool dir_synced = false;
  for (const auto& call : fs_.log()) dir_synced |= call.op == FaultOp::kSync && call.path == dir_.path();
  EXPECT_TRUE(dir_synced) << "CREATE did not flush the directory";

  const std::vector<std::pair<const char*, std::function<void()>>> statements = {
      // clang-format off
      {"ADD", [&] { SetVideo(f_, "Alien", "A memo"); Add(f_); }},
      {"second ADD", [&] { SetVideo(f_, "Brazil", "Another memo"); Add(f_); }},
      {"PUT", [&] { Get(f_, 1); SetVideo(f_, "Aliens", "A longer memo than before"); Put(f_); }},
      {"DELETE", [&] { Get(f_, 2); Delete(f_); }},
      // clang-format on
  };
  fs_.ClearLog();
  for (const auto& [name, run] : statements) {
    const size_t from = fs_.log().size();
    run();
    ASSERT_EQ(runtime::ErrorCode(), 0) << name;
    ExpectOnlyItsJournalRecord({fs_.log().begin() + static_cast<ptrdiff_t>(from), fs_.log().end()}, name);
  }
  // Closing checkpoints: every file the statements changed is written and
  // flushed.
  const size_t before_close = fs_.log().size();
  CloseDataFile(f_);
  ExpectEveryWriteFlushed({fs_.log().begin() + static_cast<ptrdiff_t>(before_close), fs_.log().end()}, "the close");
  std::set<std::string> written;
  for (size_t i = before_close; i < fs_.log().size(); ++i) {
    if (fs_.log()[i].op == FaultOp::kWrite) written.insert(fs_.log()[i].path);
  }
  for (const char* ext : {"DAT", "MEM", "K01", "K02", "K08", "JNL"}) {
    EXPECT_TRUE(written.count(dir_.File(std::string("VIDEO.") + ext))) << ext << " not written at the close";
  }
}

TEST_F(StatementDurability, DeferredFlushesWaitForTheEndOfTheBulkJob) {
  const runtime::ScopedSetting<SetDeferredSync> deferred(true);
  fs_.ClearLog();
  for (const char* title : {"Alien", "Brazil", "Casablanca"}) {
    SetVideo(f_, title, "memo");
    Add(f_);
  }
  int syncs = 0;
  for (const auto& call : fs_.log()) syncs += call.op == FaultOp::kSync;
  EXPECT_EQ(syncs, 0);
  EXPECT_TRUE(SyncDeferred().ok());
  SetDeferredSync(false);
  // Durable from then on: a power cut that keeps nothing unflushed keeps
  // the three, which the journal holds for the next start.
  fs_.CutAfterWrites(0);
  CloseDataFile(f_);
  fs_.Crash(CrashModel::kKeepNone, 0);
  FileState reopened(VideoFile(), DefaultFileSystem(), dir_.path());
  ASSERT_EQ(Open(reopened), 0);
  EXPECT_EQ(Records(reopened), 3);
}

struct FailureCase {
  const char* name;
  FaultRule rule;
  std::string path;  // the file named in the stop
  bool at_close;     // the fault comes at the checkpoint of CLOSE
};

TEST(StatementFailures, FailedWriteOrFlushNeverReturnsAsSuccess) {
  const FailureCase cases[] = {
      // The statements' writes reach the files at the checkpoint.
      {"memo write, disk full", {FaultOp::kWrite, "NOTES.MEM", 1, ENOSPC}, "NOTES.MEM", true},
      {"slot write, I/O error", {FaultOp::kWrite, "NOTES.DAT", 1, EIO}, "NOTES.DAT", true},
      {"short slot write", {FaultOp::kWrite, "NOTES.DAT", 1, ENOSPC, true}, "NOTES.DAT", true},
      {"header write, read-only", {FaultOp::kWrite, "NOTES.DAT", 2, EROFS}, "NOTES.DAT", true},
      {"key write", {FaultOp::kWrite, "NOTES.K01", 1, EIO}, "NOTES.K01", true},
      {"key write past the file size limit", {FaultOp::kWrite, "NOTES.K01", 1, EFBIG}, "NOTES.K01", true},
      {"journal write, disk full", {FaultOp::kWrite, "NOTES.JNL", 1, ENOSPC}, "NOTES.JNL", false},
      {"short journal write", {FaultOp::kWrite, "NOTES.JNL", 1, EIO, true}, "NOTES.JNL", false},
      {"journal flush", {FaultOp::kSync, "NOTES.JNL", 1, EIO}, "NOTES.JNL", false},
      {"data flush at close", {FaultOp::kSync, "NOTES.DAT", 1, EIO}, "NOTES.DAT", true},
      {"memo flush at close", {FaultOp::kSync, "NOTES.MEM", 1, EIO}, "NOTES.MEM", true},
      {"key flush at close", {FaultOp::kSync, "NOTES.K01", 1, EDQUOT}, "NOTES.K01", true},
      {"journal flush at close", {FaultOp::kSync, "NOTES.JNL", 1, EIO}, "NOTES.JNL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ThrowOnHalt halts;
    FaultFileSystem fs(DefaultFileSystem());
    FileState f(NotesFile(), fs, dir.path());
    ASSERT_EQ(Create(f), 0);
    SetNote(f, "first", 1);
    f.memo.assign(600, 'm');
    Add(f);
    fs.AddRule(c.rule);
    SetNote(f, "second", 2);
    try {
      Add(f);
      if (c.at_close) CloseDataFile(f);
      ADD_FAILURE() << (c.at_close ? "CLOSE returned" : "ADD returned");
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.place.rfind(dir.File(c.path) + " :", 0), 0u) << h.halt.place;
    }
    EXPECT_EQ(fs.fired(), 1);
  }
}

// The handler is a plain function and can carry no state of its own, so the count is global and
// the test resets it.
int g_retries = 0;
runtime::DeviceAnswer AlwaysRetry(const runtime::DeviceErrorInfo&) {
  ++g_retries;
  return runtime::DeviceAnswer::kRetry;
}

TEST(StatementFailures, RetryAfterADeviceErrorCompletesTheStatement) {
  TempDir dir;
  ThrowOnHalt halts;
  g_retries = 0;
  {
    const runtime::ScopedSetting<runtime::SetDeviceErrorHandler> retry(&AlwaysRetry);
    FaultFileSystem fs(DefaultFileSystem());
    FileState f(NotesFile(), fs, dir.path());
    ASSERT_EQ(Create(f), 0);
    fs.AddRule({FaultOp::kWrite, "NOTES.DAT", 1, ENOSPC, false, 2});
    fs.AddRule({FaultOp::kSync, "NOTES.JNL", 1, EIO});
    fs.AddRule({FaultOp::kWrite, "NOTES.K01", 1, EFBIG});  // past the file size limit
    SetNote(f, "kept", 3);
    f.memo.assign(600, 'k');
    Add(f);
    EXPECT_EQ(runtime::ErrorCode(), 0);
    EXPECT_EQ(g_retries, 1);  // the journal's flush
    // The checkpoint of the close meets the other faults: each Retry writes
    // every pending run again.
    CloseDataFile(f);
    EXPECT_EQ(g_retries, 4);
  }
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Open(f), 0);
  SetKey(f, 1);
  Next(f);
  EXPECT_EQ(NoteName(f), "kept");
  EXPECT_EQ(f.memo, std::string(600, 'k'));
}

TEST(StatementCrashes, ACrashAtAnyWriteLeavesEarlierRecordsReadable) {
  // Count the writes of the statements once, then cut the power at each.
  struct Step {
    const char* name;
    std::function<void(FileState&)> run;
    int least_writes = 1;  // a statement writes its journal record only
  };
  const Step steps[] = {
      // clang-format off
      {"ADD", [](FileState& f) { SetNote(f, "new", 9); f.memo.assign(600, 'n'); Add(f); }},
      {"PUT", [](FileState& f) { Get(f, 1); SetNote(f, "zz", 2); f.memo.assign(600, ' '); Put(f); }},
      {"DELETE", [](FileState& f) { Get(f, 2); Delete(f); }},
      {"ADD, PUT, DELETE and the checkpoint of the close", [](FileState& f) {
         SetNote(f, "new", 9); f.memo.assign(600, 'n'); Add(f);
         Get(f, 1); SetNote(f, "zz", 2); f.memo.assign(600, ' '); Put(f);
         Get(f, 2); Delete(f);
         CloseDataFile(f); }, 10},
      // clang-format on
  };
  for (const auto& step : steps) {
    int writes = 0;
    for (int cut = 1;; ++cut) {
      SCOPED_TRACE(std::string(step.name) + ", power cut at write " + std::to_string(cut));
      TempDir dir;
      ThrowOnHalt halts;
      {
        FileState f(NotesFile(), DefaultFileSystem(), dir.path());
        ASSERT_EQ(Create(f), 0);
        for (const char* name : {"aa", "bb", "cc"}) {
          SetNote(f, name, 1);
          f.memo.assign(600, name[0]);
          Add(f);
        }
      }
      {
        FaultFileSystem fs(DefaultFileSystem());
        FileState f(NotesFile(), fs, dir.path());
        ASSERT_EQ(Open(f), 0);
        fs.ClearLog();
        fs.CutAfterWrites(cut - 1);
        step.run(f);
        if (!fs.power_cut()) {
          writes = cut - 1;
          break;
        }
        fs.Crash(CrashModel::kKeepAll, 0);
      }
      FileState f(NotesFile(), DefaultFileSystem(), dir.path());
      ASSERT_EQ(Open(f), 0);
      // The record the statement did not touch is whole.
      Get(f, 3);
      ASSERT_EQ(runtime::ErrorCode(), 0);
      EXPECT_EQ(NoteName(f), "cc");
      EXPECT_EQ(f.memo, std::string(600, 'c'));
      EXPECT_GE(Records(f), 2);
      // No memo block belongs to two records: one added now takes only
      // free blocks, and the records stored before keep their text.
      SetNote(f, "after", 7);
      f.memo.assign(600, 'x');
      Add(f);
      ASSERT_EQ(runtime::ErrorCode(), 0);
      const int32_t added = Pointer(f);
      for (int32_t n : {1, 2, 3}) {
        Get(f, n);
        if (n == added || runtime::ErrorCode() != 0) continue;
        EXPECT_EQ(f.memo.find('x'), std::string::npos) << "record " << n << " shows the new memo";
      }
    }
    EXPECT_GE(writes, step.least_writes) << step.name;
  }
}

}  // namespace
}  // namespace storage
