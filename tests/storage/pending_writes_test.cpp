// The writes of statements that returned wait in memory as pending runs
// until a checkpoint: every reader of the files sees them first (slots,
// memo blocks, key nodes and headers, through the caches and around them),
// the runs join and replace each other so that the checkpoint writes each
// byte once, and a checkpoint that fails keeps them all.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "file_set_check.h"
#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "runtime/packed_decimal.h"
#include "runtime/scoped_setting.h"
#include "storage/check/key_check.h"
#include "storage/file/memory_pressure.h"
#include "storage/journal/journal.h"
#include "storage/journal/pending_runs.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The runs as (offset, text).
std::vector<std::pair<uint64_t, std::string>> Runs(const PendingRuns& p) {
  std::vector<std::pair<uint64_t, std::string>> out;
  for (const auto& [offset, bytes] : p.runs()) out.emplace_back(offset, std::string(bytes.begin(), bytes.end()));
  return out;
}

TEST(PendingRuns, WritesJoinTheRunsTheyOverlapAndReplaceTheirBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, std::string>> writes;
    std::vector<std::pair<uint64_t, std::string>> runs;
  };
  const Case cases[] = {
      {"apart", {{0, "aa"}, {10, "bb"}}, {{0, "aa"}, {10, "bb"}}},
      // Side by side they stay apart: the checkpoint writes them as one.
      {"touching after", {{0, "aa"}, {2, "bb"}}, {{0, "aa"}, {2, "bb"}}},
      {"touching before", {{2, "bb"}, {0, "aa"}}, {{0, "aa"}, {2, "bb"}}},
      {"the same bytes again", {{4, "xxxx"}, {4, "yyyy"}}, {{4, "yyyy"}}},
      {"inside a run", {{0, "aaaaaa"}, {2, "bb"}}, {{0, "aabbaa"}}},
      {"over a run's start", {{4, "aaaa"}, {2, "bbbb"}}, {{2, "bbbbaa"}}},
      {"over a run's end", {{0, "aaaa"}, {2, "bbbb"}}, {{0, "aabbbb"}}},
      {"over several runs and the gaps between",
       {{0, "aa"}, {4, "cc"}, {8, "dd"}, {20, "ee"}, {1, "XXXXXXXX"}},
       {{0, "aXXXXXXXXd"}, {20, "ee"}}},
      {"bridging two runs", {{0, "aa"}, {4, "bb"}, {1, "cccc"}}, {{0, "accccb"}}},
      {"over two runs", {{0, "aa"}, {4, "bb"}, {1, "cccccc"}}, {{0, "acccccc"}}},
      {"nothing", {{5, ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingRuns p;
    for (const auto& [offset, text] : c.writes) p.Put(offset, Bytes(text));
    EXPECT_EQ(Runs(p), c.runs);
    size_t bytes = 0;
    for (const auto& [offset, text] : c.runs) bytes += text.size();
    EXPECT_EQ(p.bytes(), bytes);
    EXPECT_EQ(p.end(), c.runs.empty() ? 0 : c.runs.back().first + c.runs.back().second.size());
  }
}

TEST(PendingRuns, OverlayPutsTheKeptBytesOverWhatWasReadAndNothingElse) {
  PendingRuns p;
  p.Put(2, Bytes("ab"));
  p.Put(8, Bytes("cdef"));
  struct Case {
    uint64_t offset;
    size_t size;
    std::string seen;
  };
  for (const Case& c : {Case{0, 12, "..ab....cdef"}, Case{3, 6, "b....c"}, Case{9, 2, "de"}, Case{4, 4, "...."},
                        Case{11, 5, "f...."}, Case{20, 3, "..."}}) {
    std::vector<uint8_t> out(c.size, '.');
    p.Overlay(c.offset, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.seen) << "at " << c.offset;
    // Reads that one run holds whole skip the file below.
    EXPECT_EQ(p.Covers(c.offset, c.size), c.seen.find('.') == std::string::npos) << "at " << c.offset;
  }
}

int Number(const FileState& f) {
  return static_cast<int>(runtime::DecodePackedDecimal(std::span(f.record).subspan(6, 3), 5));
}

// Everything the statements read of NOTES.DAT: RECORDS, each slot by number
// (name, number, memo) and the records in key order.
struct View {
  int records = 0;
  std::vector<std::tuple<int, std::string, int, std::string>> slots;
  std::vector<std::pair<int32_t, std::string>> by_name;
  bool operator==(const View&) const = default;
};

View Read(FileState& f) {
  View v;
  v.records = Records(f);
  for (uint32_t n = 1; n <= f.files.header.slots; ++n) {
    Get(f, static_cast<int32_t>(n));
    const int error = runtime::ErrorCode();
    v.slots.emplace_back(error, error == 0 ? NoteName(f) : "", error == 0 ? Number(f) : 0, error == 0 ? f.memo : "");
  }
  SetKey(f, 1);
  for (Next(f); runtime::ErrorCode() == 0; Next(f)) v.by_name.emplace_back(Pointer(f), NoteName(f));
  return v;
}

std::string Memo(std::mt19937& rng) {
  const size_t lengths[] = {0, 1, 252, 253, 600};
  std::string memo(600, ' ');
  const size_t length = lengths[rng() % std::size(lengths)];
  for (size_t i = 0; i < length; ++i) memo[i] = static_cast<char>('a' + rng() % 26);
  return memo;
}

// One random ADD, PUT or DELETE.
void RandomStatement(FileState& f, std::mt19937& rng) {
  const char* names[] = {"ash", "birch", "cedar", "elm", "fir", "oak", "yew"};
  const int what = static_cast<int>(rng() % 4);
  if (what <= 1 || Records(f) < 3) {
    SetNote(f, names[rng() % std::size(names)], static_cast<int>(rng() % 1000));
    f.memo = Memo(rng);
    Add(f);
    return;
  }
  for (;;) {
    Get(f, static_cast<int32_t>(1 + rng() % f.files.header.slots));
    if (runtime::ErrorCode() == 0) break;
  }
  if (what == 2) {
    SetNote(f, names[rng() % std::size(names)], Number(f));
    f.memo = Memo(rng);
    Put(f);
  } else {
    Delete(f);
  }
}

// Statements after the last checkpoint leave the files on the disk as they
// were, and every reader sees what they wrote: the caches, the caches
// emptied and filled again from the files and the pending runs, the key
// files and their headers opened afresh through the journal, and the files
// after the checkpoint, after a close and after a crash that leaves only
// the journal.
TEST(PendingWrites, EveryReaderSeesTheStatementsBeforeTheCheckpointWritesThem) {
  const uint64_t size = JournalSize();
  SetJournalSize(4 * 1024 * 1024);  // no checkpoint inside the statements
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    MemoryFileSystem mem;
    ThrowOnHalt halts;
    std::mt19937 rng(seed);
    {
      FileState f(NotesFile(), mem);
      ASSERT_EQ(Create(f), 0);
      for (int i = 0; i < 30; ++i) RandomStatement(f, rng);
    }
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      const MemoryFileSystem::Contents checkpointed = mem.Snapshot();
      FileState f(NotesFile(), mem);
      ASSERT_EQ(Open(f), 0);
      (void)Read(f);  // the caches hold what the files hold
      for (int i = 0; i < 40; ++i) RandomStatement(f, rng);
      ASSERT_TRUE(f.files.journal->holds_records());
      ASSERT_GT(f.files.journal->pending_bytes(), 0u);
      // Only the journal was written.
      MemoryFileSystem::Contents now = mem.Snapshot();
      for (auto& [path, bytes] : now) {
        if (!path.ends_with(".JNL")) {
          EXPECT_EQ(bytes, checkpointed.at(path)) << path << " written before a checkpoint";
        }
      }
      const View cached = Read(f);
      ReleaseCacheMemory();
      EXPECT_EQ(Read(f), cached) << "the caches filled again";
      for (size_t k = 0; k < f.files.keys.size(); ++k) {
        const KeyCheckReport keys =
            CheckKeyFile(f.files.journal->files(), f.files.keys[k].path, f.decl, static_cast<int>(k + 1));
        EXPECT_TRUE(keys.problems.empty()) << keys.problems.front();
        EXPECT_EQ(keys.entries, static_cast<uint32_t>(cached.records)) << "the key file opened again";
      }
      // A crash now: a copy of the files as they stand, journal and all,
      // under another directory (a data file is open once per process).
      MemoryFileSystem crashed("/crash");
      MemoryFileSystem::Contents moved;
      for (const auto& [path, bytes] : mem.Snapshot()) moved["/crash" + path.substr(mem.directory().size())] = bytes;
      crashed.Restore(moved);
      {
        FileState g(NotesFile(), crashed);
        ASSERT_EQ(Open(g), 0);
        EXPECT_EQ(Read(g), cached) << "the journal replayed after a crash";
      }
      CheckpointJournals();
      EXPECT_EQ(f.files.journal->pending_bytes(), 0u);
      EXPECT_EQ(Read(f), cached) << "after the checkpoint";
      ReleaseCacheMemory();
      EXPECT_EQ(Read(f), cached) << "after the checkpoint, the caches filled again";
      CloseDataFile(f);
      EXPECT_EQ(CheckFileSet(mem, NotesFile(), ""), std::vector<std::string>{});
      ASSERT_EQ(Open(f), 0);
      EXPECT_EQ(Read(f), cached) << "opened again";
    }
  }
  SetJournalSize(size);
}

// A layer that records each write by file and offset.
class WriteLog final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::vector<std::tuple<std::string, uint64_t, size_t>> writes;

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override {
    class Logged final : public ForwardingFile {
     public:
      Logged(std::unique_ptr<File> f, WriteLog* log) : ForwardingFile(std::move(f)), log_(log) {}
      IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
        log_->writes.emplace_back(path(), offset, data.size());
        return ForwardingFile::WriteAt(offset, data);
      }
      IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
        log_->writes.emplace_back(path(), offset, data.size());
        return ForwardingFile::WriteThrough(offset, data);
      }

     private:
      WriteLog* log_;
    };
    return std::make_unique<Logged>(std::move(file), this);
  }
};

// The writes to the files of the set in `log`, by file: each byte once,
// runs side by side in one write, and the data file's twenty new slots in
// one write beside its header's.
void ExpectEachByteWrittenOnce(const WriteLog& log, const std::string& directory) {
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> by_file;
  for (const auto& [path, offset, size] : log.writes) {
    if (!path.ends_with(".JNL")) by_file[path].emplace_back(offset, offset + size);
  }
  ASSERT_EQ(by_file.size(), 3u);  // DAT, MEM, K01
  for (auto& [path, spans] : by_file) {
    SCOPED_TRACE(path);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
      EXPECT_LT(spans[i - 1].second, spans[i].first) << "bytes written twice, or runs side by side written apart";
    }
  }
  const uint32_t slot1 = Slot1Offset(NotesFile());
  const std::vector<std::pair<uint64_t, uint64_t>> data = by_file.at(directory + "/NOTES.DAT");
  EXPECT_EQ(data.size(), 2u) << "the header, and the twenty slots in one write";
  EXPECT_EQ(data.back(), (std::pair<uint64_t, uint64_t>{slot1, slot1 + 20 * 14}));
}

// Twenty ADDs write the data file's header, the memo file's, the key
// file's header and its nodes again and again; the checkpoint writes each
// byte once, the slots added one after another in one write. So does the
// start after a crash, which replays the twenty records.
TEST(PendingWrites, TheCheckpointAndTheReplayWriteEachByteOnceAndRunsSideBySideInOneWrite) {
  MemoryFileSystem mem;
  WriteLog log(mem);
  ThrowOnHalt halts;
  FileState f(NotesFile(), log);
  ASSERT_EQ(Create(f), 0);
  CheckpointJournals();
  for (int i = 0; i < 20; ++i) {
    SetNote(f, "n" + std::to_string(i % 7), i);
    f.memo.assign(600, ' ');
    f.memo.replace(0, 10, "note " + std::to_string(i));
    Add(f);
  }
  // A crash now, in a copy under another directory: its start replays.
  MemoryFileSystem crashed("/crash");
  MemoryFileSystem::Contents moved;
  for (const auto& [path, bytes] : mem.Snapshot()) moved["/crash" + path.substr(mem.directory().size())] = bytes;
  crashed.Restore(moved);
  {
    WriteLog replay_log(crashed);
    FileState g(NotesFile(), replay_log);
    ASSERT_EQ(Open(g), 0);
    EXPECT_EQ(Records(g), 20);
    SCOPED_TRACE("the replay");
    // OPEN's own write, the data file's signature, is not the replay's.
    std::erase_if(replay_log.writes, [](const auto& w) { return std::get<1>(w) == 0 && std::get<2>(w) == 2; });
    ExpectEachByteWrittenOnce(replay_log, crashed.directory());
  }
  log.writes.clear();
  CheckpointJournals();
  {
    SCOPED_TRACE("the checkpoint");
    ExpectEachByteWrittenOnce(log, mem.directory());
  }
  EXPECT_EQ(f.files.journal->pending_bytes(), 0u);
}

// A write or a flush that fails at the checkpoint keeps the journal and
// the pending runs: reads go on seeing the statements, the next checkpoint
// writes all of it again, and a crash before it loses none of them.
TEST(PendingWrites, AFailedCheckpointKeepsTheJournalAndThePendingRuns) {
  struct Case {
    const char* name;
    FaultRule rule;
  };
  const Case cases[] = {
      {"the first key write", {FaultOp::kWrite, "NOTES.K01", 1, EIO}},
      {"a data write past the first", {FaultOp::kWrite, "NOTES.DAT", 2, ENOSPC}},
      {"the memo file's flush", {FaultOp::kSync, "NOTES.MEM", 1, EIO}},
      {"the data file's flush", {FaultOp::kSync, "NOTES.DAT", 1, EIO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem mem;
    FaultFileSystem fs(mem);
    ThrowOnHalt halts;
    FileState f(NotesFile(), fs);
    ASSERT_EQ(Create(f), 0);
    CheckpointJournals();
    std::mt19937 rng(7);
    for (int i = 0; i < 12; ++i) RandomStatement(f, rng);
    const View before = Read(f);
    const size_t pending = f.files.journal->pending_bytes();
    const uint64_t generation = f.files.journal->generation();
    fs.AddRule(c.rule);
    EXPECT_FALSE(f.files.journal->Checkpoint().ok());
    EXPECT_EQ(fs.fired(), 1);
    EXPECT_TRUE(f.files.journal->holds_records());
    EXPECT_EQ(f.files.journal->generation(), generation);
    EXPECT_EQ(f.files.journal->pending_bytes(), pending);
    ReleaseCacheMemory();
    EXPECT_EQ(Read(f), before);
    // The power goes now, and the disk keeps none of what was not flushed:
    // the journal gives every statement back.
    fs.CutAfterWrites(0);
    CloseDataFile(f);
    fs.Crash(CrashModel::kKeepNone, 0);
    FileState g(NotesFile(), mem);
    ASSERT_EQ(Open(g), 0);
    EXPECT_EQ(Read(g), before);
  }
}

// The key reader's idle hook under the rule of the running program: a
// checkpoint once a wait has lasted the pause, or at once when the journal
// has grown past the size, never while a statement runs; without records
// it asks for no wait.
TEST(PendingWrites, IdleCheckpointsComeAfterThePauseOrPastTheSize) {
  MemoryFileSystem mem;
  ThrowOnHalt halts;
  FileState f(NotesFile(), mem);
  ASSERT_EQ(Create(f), 0);
  CheckpointJournals();
  struct Case {
    const char* name;
    IdleCheckpoints rule;
    int64_t waited_ms;
    bool checkpoints;
    int64_t again_ms;
  };
  const Case cases[] = {
      {"a wait just begun", {3000, 1 << 20}, 0, false, 3000},
      {"a wait short of the pause", {3000, 1 << 20}, 1200, false, 1800},
      {"the pause over", {3000, 1 << 20}, 3000, true, -1},
      {"every wait", {0, 1 << 20}, 0, true, -1},
      {"the journal past the size", {3000, 600}, 0, true, -1},
      {"never for a pause, and the journal short of the size", {-1, 1 << 20}, 60000, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runtime::ScopedSetting<SetIdleCheckpoints> rule(c.rule);
    SetNote(f, "aa", 1);
    Add(f);
    ASSERT_TRUE(f.files.journal->holds_records());
    EXPECT_EQ(CheckpointWhenIdle(c.waited_ms), c.again_ms);
    EXPECT_EQ(f.files.journal->holds_records(), !c.checkpoints);
    CheckpointJournals();
    EXPECT_EQ(CheckpointWhenIdle(0), -1) << "nothing to checkpoint";
  }
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// A statement that writes the same bytes twice (a PUT that moves a record
// in a key writes the key file's header after the removal and after the
// insertion) makes a record that holds the last write only, and the files
// as if both were made.
TEST(PendingWrites, ARecordKeepsTheLastWriteOfTheSameBytesOnly) {
  MemoryFileSystem mem;
  ThrowOnHalt halts;
  FileState f(NotesFile(), mem);
  ASSERT_EQ(Create(f), 0);
  for (int i = 0; i < 30; ++i) {
    SetNote(f, "n" + std::to_string(i), i);
    Add(f);
  }
  CheckpointJournals();
  Get(f, 3);
  SetNote(f, "zz", 3);
  Put(f);
  ASSERT_EQ(runtime::ErrorCode(), 0);
  const std::vector<uint8_t> journal = mem.Snapshot().at(mem.directory() + "/NOTES.JNL");
  const JournalReading reading = ReadJournal(journal);
  ASSERT_EQ(reading.records.size(), 1u);
  std::map<std::tuple<std::string, uint64_t, size_t>, int> seen;
  for (const JournalEntry& w : reading.records[0].entries) ++seen[{w.tag, w.offset, w.bytes.size()}];
  // The key file's header, written after the removal and the insertion.
  EXPECT_EQ((seen[{"K01", 0, 512}]), 1);
  for (const auto& [write, times] : seen) {
    EXPECT_EQ(times, 1) << std::get<0>(write) << " at " << std::get<1>(write) << " written " << times << " times";
  }
  CloseDataFile(f);
  ASSERT_EQ(Open(f), 0);
  SetKey(f, 1);
  std::vector<std::string> names;
  for (Next(f); runtime::ErrorCode() == 0; Next(f)) names.push_back(NoteName(f));
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.back(), "zz");
}

}  // namespace
}  // namespace storage
