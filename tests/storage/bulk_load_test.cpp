// A bulk load is all or nothing for a crash.
//
// A table of loads (into an empty catalogue, into one whose deleted slots
// and free memo blocks the load takes first, into the code tables, and one
// stopped half way) runs once to give the files as they are after it. Then
// each is cut after every one of its writes under every crash model of the
// fault layer, and meets EIO, ENOSPC, a short write and a failed flush at
// each of its writes and flushes: the check, before the next OPEN and after
// it, finds nothing wrong, and once OPEN has run the files are those from
// before the load or those after it, byte for byte, with no file left
// beside them. The repair, run instead of that OPEN, gives the same.

#include "storage/statements/bulk_load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "fault_runs.h"
#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/packed_decimal.h"
#include "runtime/scoped_setting.h"
#include "storage/check/check.h"
#include "storage/check/repair.h"
#include "storage/file/crc32c.h"
#include "storage/journal/bulk_journal.h"
#include "storage/keys/key_build.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// Record i of any declaration: each STRING field a text from i (a few
// blank, many repeated, so that keys hold equal values and leave records
// out), each DECIMAL field a number from i; a memo on every third record,
// of one to three blocks.
struct Row {
  std::vector<uint8_t> record;
  std::string memo;
};

Row MakeRow(const FileDeclaration& d, int i) {
  Row row;
  row.record.assign(d.record_length, ' ');
  for (size_t k = 0; k < d.fields.size(); ++k) {
    const FieldDeclaration& field = d.fields[k];
    std::span<uint8_t> at(row.record.data() + field.offset, field.width);
    if (field.type == FieldType::kDecimal) {
      int64_t limit = 1;
      for (int digit = 0; digit < field.digits; ++digit) limit *= 10;
      runtime::EncodePackedDecimal((i * 37 + static_cast<int>(k)) % limit, at, field.digits);
      continue;
    }
    if ((i + static_cast<int>(k)) % 7 == 0) continue;
    const std::string text =
        std::string(1, static_cast<char>('A' + (i * 5 + static_cast<int>(k)) % 26)) + std::to_string((i * 13) % 17);
    std::copy_n(text.begin(), std::min<size_t>(text.size(), field.width), at.begin());
  }
  if (d.has_memo()) {
    row.memo.assign(d.memo_length, ' ');
    if (i % 3 == 0) {
      const size_t length = std::min<size_t>(d.memo_length, 40 + static_cast<size_t>(i % 3) * 250 + (i % 5) * 90);
      for (size_t c = 0; c < length; ++c) row.memo[c] = static_cast<char>('a' + (i + c) % 26);
    }
  }
  return row;
}

void AddRows(FileState& f, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    const Row row = MakeRow(f.decl, i);
    f.record = row.record;
    f.memo = row.memo.empty() ? std::string(f.decl.memo_length, ' ') : row.memo;
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
}

struct Case {
  const char* name;
  const FileDeclaration& (*decl)();
  int before;                // records added through ADD before the load
  std::vector<int> deleted;  // of those, deleted again (their slots and memo blocks free)
  int rows;                  // records the load is given
  int stop_after;            // the load is stopped after so many (-1: never)
};

std::vector<Case> Cases() {
  return {
      {"VIDEO, empty", &VideoFile, 0, {}, 40, -1},
      {"VIDEO, deleted slots and free memo blocks taken first", &VideoFile, 12, {3, 6, 9, 10}, 25, -1},
      {"TYPES, a few rows there", &TypesFile, 5, {2}, 30, -1},
      {"VIDEO, stopped after 15 of 40", &VideoFile, 6, {}, 40, 15},
  };
}

// The files of the set, the journal left out: it is the one file whose
// bytes the load and the OPEN after it may leave otherwise.
using Files = std::map<std::string, std::vector<uint8_t>>;
Files SetFiles(const MemoryFileSystem& fs) {
  Files files;
  for (auto& [path, bytes] : fs.Snapshot()) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".JNL") != 0) files[path] = bytes;
  }
  return files;
}

// Runs the load of `c` on the open file; false when it was refused.
bool Load(const Case& c, FileState& f, BulkLoadResult* result = nullptr) {
  std::vector<Row> rows;
  for (int i = 0; i < c.rows; ++i) rows.push_back(MakeRow(f.decl, 1000 + i));
  std::vector<LoadRecord> load;
  for (const Row& row : rows) load.push_back({row.record, row.memo});
  const BulkLoadResult r =
      BulkLoad(f, load, [&](size_t done) { return c.stop_after < 0 || done < static_cast<size_t>(c.stop_after); });
  if (result != nullptr) *result = r;
  return r.failure.empty();
}

// The real check, as the next start will see the files.
std::vector<std::string> CheckProblems(FileSystem& fs, const FileDeclaration& decl) {
  CatalogueFiles files;
  std::string why;
  if (!OpenCatalogueFiles(fs, decl, "", false, &files, &why)) return {"cannot open for the check: " + why};
  const DataFileCheck check = CheckDataFile(fs, decl, files);
  std::vector<std::string> problems;
  if (check.cannot_read) problems.push_back(check.why);
  for (const CheckProblem& p : check.problems) problems.push_back(DescribeProblem(p));
  return problems;
}

struct Prepared {
  MemoryFileSystem::Contents start;
  Files old_files, new_files;
  uint32_t old_live = 0, new_live = 0;
  int writes = 0, syncs = 0;
  int steps = 0;  // writes and changes of names: the places a cut may come
};

struct Tally {
  int runs = 0, old_state = 0, new_state = 0, wrong = 0;
};

class BulkLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_stamp_ = SetStampSource(&FixedStamp); }
  void TearDown() override { SetStampSource(previous_stamp_); }

  // The catalogue of `c` before its load: its start, old files and live records.
  Prepared Before(const Case& c, MemoryFileSystem& mem) {
    Prepared p;
    {
      FileState f(c.decl(), mem);
      EXPECT_EQ(Create(f), 0);
      AddRows(f, 0, c.before);
      for (int n : c.deleted) {
        Get(f, n);
        Delete(f);
        EXPECT_EQ(runtime::ErrorCode(), 0);
      }
      p.old_live = f.files.live_records();
    }
    p.start = mem.Snapshot();
    p.old_files = SetFiles(mem);
    return p;
  }

  Prepared Prepare(const Case& c) {
    MemoryFileSystem mem;
    Prepared p = Before(c, mem);
    FaultFileSystem fs(mem);
    {
      FileState f(c.decl(), fs);
      EXPECT_EQ(Open(f), 0);
      const int writes = fs.calls(FaultOp::kWrite), syncs = fs.calls(FaultOp::kSync), steps = fs.steps();
      BulkLoadResult result;
      EXPECT_TRUE(Load(c, f, &result)) << result.failure;
      EXPECT_EQ(result.loaded, static_cast<size_t>(c.stop_after < 0 ? c.rows : c.stop_after));
      EXPECT_FALSE(f.files.open);
      p.writes = fs.calls(FaultOp::kWrite) - writes;
      p.steps = fs.steps() - steps;
      p.syncs = fs.calls(FaultOp::kSync) - syncs;
    }
    p.new_files = SetFiles(mem);
    {
      FileState f(c.decl(), mem);
      EXPECT_EQ(Open(f), 0);
      p.new_live = f.files.live_records();
      // Deleted slots are taken before the file grows.
      if (!c.deleted.empty()) {
        EXPECT_EQ(f.files.header.deleted, 0u);
      }
    }
    EXPECT_EQ(p.new_live, p.old_live + static_cast<uint32_t>(c.stop_after < 0 ? c.rows : c.stop_after));
    const std::vector<std::string> problems = CheckProblems(mem, c.decl());
    EXPECT_TRUE(problems.empty()) << c.name << ": after the load: " << problems.front();
    return p;
  }

  // After a cut or a fault: the check before OPEN and after it, and the
  // files once OPEN has run, sorted into old, new or wrong. A load that
  // returned done must have left the new files; one that returned refused,
  // the old.
  void Judge(MemoryFileSystem& mem, const Case& c, const Prepared& p, bool returned_done, bool returned_refused,
             const std::string& what, Tally* tally) {
    ++tally->runs;
    ThrowOnHalt halts;
    std::vector<std::string> problems;
    try {
      for (const std::string& s : CheckProblems(mem, c.decl())) problems.push_back("before OPEN: " + s);
      {
        FileState f(c.decl(), mem);
        if (const int rc = Open(f); rc != 0) problems.push_back("OPEN gives error " + std::to_string(rc));
      }
      for (const std::string& s : CheckProblems(mem, c.decl())) problems.push_back("after OPEN: " + s);
    } catch (const HaltThrown& h) {
      problems.push_back("stops: " + h.halt.place + " " + h.halt.detail);
    }
    const Files now = SetFiles(mem);
    const bool is_old = now == p.old_files, is_new = now == p.new_files;
    if (problems.empty() && is_new && !returned_refused) {
      ++tally->new_state;
    } else if (problems.empty() && is_old && !returned_done) {
      ++tally->old_state;
    } else {
      ++tally->wrong;
      std::string names;
      for (const auto& [path, bytes] : now) names += " " + path;
      ADD_FAILURE() << c.name << ", " << what << ": "
                    << (is_old   ? "old files"
                        : is_new ? "new files"
                                 : "files neither old nor new:" + names)
                    << (problems.empty() ? "" : ", " + problems.front());
    }
  }

  // The same files mended by the repair instead of an OPEN: the repair
  // carries out the journal's steps as OPEN would.
  void JudgeRepair(const MemoryFileSystem::Contents& crashed, const Case& c, const Prepared& p, const std::string& what,
                   Tally* tally) {
    ++tally->runs;
    MemoryFileSystem mem;
    mem.Restore(crashed);
    ThrowOnHalt halts;
    std::vector<std::string> problems;
    try {
      {
        CatalogueFiles files;
        std::string why;
        if (!OpenCatalogueFiles(mem, c.decl(), "", true, &files, &why)) {
          problems.push_back("cannot open for the repair: " + why);
        } else {
          const DataFileCheck check = CheckDataFile(mem, c.decl(), files);
          for (const CheckProblem& problem : check.problems) problems.push_back("before: " + DescribeProblem(problem));
          std::vector<std::string> changed;
          if (!ApplyRepairPlan(mem, c.decl(), files, check.plan, {}, &changed, &why)) problems.push_back(why);
        }
      }
      for (const std::string& problem : CheckProblems(mem, c.decl())) problems.push_back("after: " + problem);
    } catch (const HaltThrown& h) {
      problems.push_back("stops: " + h.halt.place + " " + h.halt.detail);
    }
    // The repair builds every key file anew once it mends anything (the
    // journal's statements count): the records are judged by the data and
    // memo files, the keys by the check, and the same files must be there.
    auto records = [](const Files& files) {
      Files kept;
      for (const auto& [path, bytes] : files) {
        const bool key = path.find(".K") != std::string::npos;
        kept[path] = key ? std::vector<uint8_t>{} : bytes;
      }
      return kept;
    };
    const Files now = records(SetFiles(mem));
    if (problems.empty() && now == records(p.new_files)) {
      ++tally->new_state;
    } else if (problems.empty() && now == records(p.old_files)) {
      ++tally->old_state;
    } else {
      ++tally->wrong;
      ADD_FAILURE() << c.name << ", " << what
                    << ", repaired: " << (problems.empty() ? "records neither old nor new" : problems.front());
    }
  }

  StampSource previous_stamp_ = nullptr;
};

TEST_F(BulkLoadTest, ACutAfterAnyWriteLeavesTheCatalogueAsItWasOrTheWholeLoad) {
  Tally total;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Prepared p = Prepare(c);
    ASSERT_GT(p.writes, 0);
    Tally tally, repaired;
    for (int cut = 0; cut <= p.steps; ++cut) {
      for (CrashModel model : kCrashModels) {
        const bool seeded = model == CrashModel::kRandomWrites || model == CrashModel::kTornSectors;
        for (uint64_t seed = 1; seed <= (seeded ? 3u : 1u); ++seed) {
          MemoryFileSystem mem;
          mem.Restore(p.start);
          FaultFileSystem fs(mem);
          {
            FileState f(c.decl(), fs);
            ASSERT_EQ(Open(f), 0);
            fs.CutAfterWrites(cut, seed - 1);
            // What it returns, or that it halts, once the power is off
            // tells nothing.
            ThrowOnHalt halts;
            try {
              (void)Load(c, f);
            } catch (const HaltThrown&) {}
            ASSERT_TRUE(fs.power_cut());
          }
          fs.Crash(model, seed * 7919 + static_cast<uint64_t>(cut));
          const std::string what =
              "cut after step " + std::to_string(cut) + ", " + CrashModelName(model) + " " + std::to_string(seed);
          JudgeRepair(mem.Snapshot(), c, p, what, &repaired);
          Judge(mem, c, p, false, false, what, &tally);
        }
      }
    }
    // The cuts reach both sides of the load's last flush.
    EXPECT_GT(tally.old_state, 0);
    EXPECT_GT(tally.new_state, 0);
    EXPECT_GT(repaired.old_state, 0);
    EXPECT_GT(repaired.new_state, 0);
    std::printf(
        "[ bulk cut ] %-52s %3d steps %2d flushes: %4d runs, %4d old, %4d new, %d wrong; repaired "
        "%d old, %d new, %d wrong\n",
        c.name, p.steps, p.syncs, tally.runs, tally.old_state, tally.new_state, tally.wrong, repaired.old_state,
        repaired.new_state, repaired.wrong);
    total.wrong += tally.wrong + repaired.wrong;
  }
  EXPECT_EQ(total.wrong, 0);
}

// The key files are built on threads, whose writes interleave as they
// happen to: a cut and a seed still give one state, run after run, and the
// seed of the cut reaches the files written on those threads (some cut
// gives other states under other seeds).
TEST_F(BulkLoadTest, ACutOfTheBuildOnThreadsGivesOneStatePerCutAndSeed) {
  const std::vector<Case> cases = Cases();
  const Case& c = cases.front();
  const Prepared p = Prepare(c);
  auto crashed = [&](int cut, uint64_t seed, CrashModel model) {
    MemoryFileSystem mem;
    mem.Restore(p.start);
    FaultFileSystem fs(mem);
    {
      FileState f(c.decl(), fs);
      EXPECT_EQ(Open(f), 0);
      fs.CutAfterWrites(cut, seed);
      ThrowOnHalt halts;
      try {
        (void)Load(c, f);
      } catch (const HaltThrown&) {}
    }
    fs.Crash(model, seed);
    return mem.Snapshot();
  };
  int cuts_the_seed_changes = 0;
  for (int cut = 0; cut <= p.steps; ++cut) {
    std::set<MemoryFileSystem::Contents> states;
    for (uint64_t seed = 0; seed < 4; ++seed) {
      for (CrashModel model : {CrashModel::kRandomWrites, CrashModel::kTornSectors}) {
        const MemoryFileSystem::Contents first = crashed(cut, seed, model);
        for (int again = 0; again < 3; ++again) {
          EXPECT_TRUE(crashed(cut, seed, model) == first)
              << "cut after step " << cut << ", " << CrashModelName(model) << " " << seed;
        }
        if (model == CrashModel::kRandomWrites) states.insert(first);
      }
    }
    if (states.size() > 1) ++cuts_the_seed_changes;
  }
  EXPECT_GT(cuts_the_seed_changes, 0);
}

TEST_F(BulkLoadTest, AFaultAtAnyWriteOrFlushLeavesTheCatalogueAsItWasOrTheWholeLoad) {
  Tally total;
  int retried = 0, refused = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Prepared p = Prepare(c);
    ForEachFaultRun(p.writes, p.syncs, [&](const FaultRun& run) {
      MemoryFileSystem mem;
      mem.Restore(p.start);
      bool done = false, was_refused = false;
      RunWithFault(
          run, mem, c.decl(), [](FileState&) {},
          [&](FileState& f) {
            done = Load(c, f);
            was_refused = !done;
          });
      if (run.answer == FaultAnswer::kOnceRetry && done) ++retried;
      if (was_refused) ++refused;
      Judge(mem, c, p, done, was_refused, run.Describe(), &total);
    });
  }
  std::printf("[ bulk flt ] %d runs: %d old, %d new, %d wrong; %d finished after Retry, %d refused\n", total.runs,
              total.old_state, total.new_state, total.wrong, retried, refused);
  EXPECT_GT(retried, 0);
  EXPECT_EQ(total.wrong, 0);
}

// A load abandoned once its rows are written, as an import abandons one at
// a bad row: the files as they were at once, byte for byte, and after a
// cut at any write or change of name of it, under every crash model, once
// OPEN has run.
TEST_F(BulkLoadTest, AnAbandonedLoadLeavesTheCatalogueAsItWasWhereverACutComes) {
  // Enough rows for the slots written past the old end to fill more than
  // one run of writes (1 MB), so that some are on the files when it ends.
  const Case c{"VIDEO, deleted slots and free memo blocks, abandoned", &VideoFile, 12, {3, 6, 9, 10}, 6000, -1};
  MemoryFileSystem before;
  Prepared p = Before(c, before);
  p.new_files = p.old_files;
  std::vector<Row> rows;
  for (int i = 0; i < c.rows; ++i) rows.push_back(MakeRow(c.decl(), 1000 + i));
  const auto load_and_abandon = [&](FileState& f) {
    BulkLoader loader(f);
    for (const Row& row : rows) loader.Add({row.record, row.memo});
    loader.Abandon();
  };
  int steps = 0;
  {
    MemoryFileSystem mem;
    mem.Restore(p.start);
    FaultFileSystem fs(mem);
    {
      FileState f(c.decl(), fs);
      ASSERT_EQ(Open(f), 0);
      const int before = fs.steps();
      load_and_abandon(f);
      EXPECT_FALSE(f.files.open);
      steps = fs.steps() - before;
    }
    EXPECT_EQ(SetFiles(mem), p.old_files) << "right after the abandon";
    const std::vector<std::string> problems = CheckProblems(mem, c.decl());
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  // Rows were written past the old ends before they were cut back: the
  // cut-back record, runs of slots and of memo blocks, the cut back.
  ASSERT_GT(steps, 3);
  Tally tally;
  for (int cut = 0; cut <= steps; ++cut) {
    for (CrashModel model : kCrashModels) {
      MemoryFileSystem mem;
      mem.Restore(p.start);
      FaultFileSystem fs(mem);
      {
        FileState f(c.decl(), fs);
        ASSERT_EQ(Open(f), 0);
        fs.CutAfterWrites(cut);
        ThrowOnHalt halts;
        try {
          load_and_abandon(f);
        } catch (const HaltThrown&) {}
      }
      fs.Crash(model, static_cast<uint64_t>(cut) * 7919 + 1);
      Judge(mem, c, p, false, false, "cut after step " + std::to_string(cut) + ", " + CrashModelName(model), &tally);
    }
  }
  EXPECT_EQ(tally.runs, (steps + 1) * static_cast<int>(std::size(kCrashModels)));
  EXPECT_EQ(tally.wrong, 0);
}

// PLAYS.DAT: a key without duplicates, which a load can break.
const FileDeclaration& PlaysFile() {
  static const FileDeclaration d = [] {
    FileDeclaration p;
    p.name = "PLAYS";
    p.prefix = "PLA";
    p.record_name = "RECORD";
    p.memo_name = "NOTES";
    p.memo_length = 300;
    p.attributes = kFileCreate | kFileReuse | kFileMemo | kFileScrambled | kFileOwner;
    p.default_owner = "Plays";
    p.record_length = 23;
    p.fields = {{"TITLE", FieldType::kString, 0, 20, 0, 0}, {"NUM", FieldType::kDecimal, 20, 3, 5, 0}};
    p.keys = {{"BYTITLE", kKeyDuplicates | kKeyNoCase, 20, {1}}, {"BYNUM", 0, 3, {2}}};
    return p;
  }();
  return d;
}

TEST_F(BulkLoadTest, ALoadThatBreaksAKeyWithoutDuplicatesAddsNothingAndLeavesNothingBeside) {
  MemoryFileSystem mem;
  {
    FileState f(PlaysFile(), mem);
    ASSERT_EQ(Create(f), 0);
    AddRows(f, 0, 4);
  }
  const Files before = SetFiles(mem);
  FileState f(PlaysFile(), mem);
  ASSERT_EQ(Open(f), 0);
  // Record 2 of the old ones and the load's third share NUM 74.
  std::vector<Row> rows = {MakeRow(PlaysFile(), 10), MakeRow(PlaysFile(), 11), MakeRow(PlaysFile(), 2)};
  std::vector<LoadRecord> load;
  for (const Row& row : rows) load.push_back({row.record, row.memo});
  const BulkLoadResult result = BulkLoad(f, load, [](size_t) { return true; });
  EXPECT_EQ(result.loaded, 0u);
  EXPECT_NE(result.failure.find("share a value"), std::string::npos) << result.failure;
  EXPECT_FALSE(f.files.open);
  EXPECT_EQ(SetFiles(mem), before);
  const std::vector<std::string> problems = CheckProblems(mem, PlaysFile());
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The key without duplicates is vetted over the whole sorted run: a pair
// that sorts first, in the middle or last is refused alike.
TEST_F(BulkLoadTest, APairSharingAValueOfAKeyWithoutDuplicatesIsRefusedWhereverItSorts) {
  // Row i has NUM 37i + 1 (MakeRow): by NUM the rows come in their order.
  constexpr int kRows = 50;
  const struct {
    const char* where;
    int row;  // the row whose NUM a second row shares
  } cases[] = {{"first", 0}, {"middle", kRows / 2}, {"last", kRows - 1}};
  for (const auto& c : cases) {
    MemoryFileSystem mem;
    {
      FileState f(PlaysFile(), mem);
      ASSERT_EQ(Create(f), 0);
    }
    const Files before = SetFiles(mem);
    FileState f(PlaysFile(), mem);
    ASSERT_EQ(Open(f), 0);
    std::vector<Row> rows = {MakeRow(PlaysFile(), c.row)};  // the copy, loaded first
    for (int i = 0; i < kRows; ++i) rows.push_back(MakeRow(PlaysFile(), i));
    std::vector<LoadRecord> load;
    for (const Row& row : rows) load.push_back({row.record, row.memo});
    const BulkLoadResult result = BulkLoad(f, load, [](size_t) { return true; });
    EXPECT_EQ(result.loaded, 0u) << c.where;
    EXPECT_NE(result.failure.find("share a value"), std::string::npos) << c.where << ": " << result.failure;
    EXPECT_EQ(SetFiles(mem), before) << c.where;
  }
}

// A bulk entry whose bytes do not fit its mark makes its record
// incomplete, for OPEN and the check alike: last, it is dropped as a torn
// record; followed by a good record, it is damage that both refuse.
// A record sealed by its checksum was written whole: a bulk entry in it
// that does not fit its mark is damage, last or not, for OPEN and the
// check alike.
TEST_F(BulkLoadTest, ABulkEntryOfTheWrongSizeIsDamageForOpenAndTheCheck) {
  struct Shape {
    const char* name;
    size_t bytes;     // of the first record's cut-back entry (8 fits)
    bool good_after;  // a good record follows it
    bool refused;
  };
  const Shape shapes[] = {
      {"last, 3 bytes", 3, false, true},
      {"last, 9 bytes", 9, false, true},
      {"followed by a good record, 3 bytes", 3, true, true},
      {"fitting, followed by a good record", 8, true, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    MemoryFileSystem mem;
    {
      FileState f(VideoFile(), mem);
      ASSERT_EQ(Create(f), 0);
      AddRows(f, 0, 3);
      Journal& journal = *f.files.journal;
      journal.CheckpointOrHalt();
      journal.Hold();
      uint64_t size = 0;
      ASSERT_TRUE(f.files.data->Size(&size).ok());
      std::vector<uint8_t> bytes = CutBackBytes(size);
      bytes.resize(shape.bytes, 0);
      journal.WriteBulkRecord({{"DAT", kCutBackMark, bytes}});
      const std::vector<uint8_t> fits = CutBackBytes(size);
      if (shape.good_after) journal.WriteBulkRecord({{"DAT", kCutBackMark, fits}});
    }
    const std::vector<std::string> problems = CheckProblems(mem, VideoFile());
    ThrowOnHalt halts;
    bool refused = false;
    try {
      FileState f(VideoFile(), mem);
      EXPECT_EQ(Open(f), 0);
      EXPECT_EQ(f.files.live_records(), 3u);
    } catch (const HaltThrown& h) {
      refused = true;
      EXPECT_EQ(h.halt.error_code, runtime::kInvalidDataFile) << h.halt.detail;
      // The check names the damage in the start's words.
      const std::string damage = h.halt.detail.substr(h.halt.detail.find(": ") + 2);
      EXPECT_TRUE(!problems.empty() && problems.front().find(damage) != std::string::npos)
          << damage << " | " << (problems.empty() ? "" : problems.front());
    }
    EXPECT_EQ(refused, shape.refused);
    EXPECT_EQ(!problems.empty(), shape.refused) << (problems.empty() ? "" : problems.front());
  }
}

// A replace entry whose built file is gone is taken for renamed already
// only when the file in its place is the one the entry names by length and
// CRC-32C: a built file lost with its name leaves the old key file, which
// OPEN and the check refuse rather than start on.
TEST_F(BulkLoadTest, AMissingBuiltFileCountsAsRenamedOnlyWhenTheFileInItsPlaceIsTheBuiltOne) {
  struct Shape {
    const char* name;
    bool built_there;     // VIDEO.K01.NEW is there, a copy of the built file
    bool in_place_built;  // VIDEO.K01 is the built file (else another)
    bool refused;
  };
  const Shape shapes[] = {
      {"the built file there", true, false, false},
      {"renamed already", false, true, false},
      {"the built file lost, the old one in its place", false, false, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    MemoryFileSystem mem;
    const std::string key = "/mem/VIDEO.K01";
    {
      FileState f(VideoFile(), mem);
      ASSERT_EQ(Create(f), 0);
      AddRows(f, 0, 3);
    }
    std::vector<uint8_t> built = mem.Snapshot().at(key);
    {
      FileState f(VideoFile(), mem);
      ASSERT_EQ(Open(f), 0);
      Journal& journal = *f.files.journal;
      journal.CheckpointOrHalt();
      journal.Hold();
      journal.WriteBulkRecord({{"K01", kReplaceMark, ReplaceBytes(built.size(), Crc32c(built))}});
    }
    MemoryFileSystem::Contents files = mem.Snapshot();
    if (shape.built_there) files[key + ".NEW"] = built;
    // Another key file: one more empty leaf at its end.
    if (!shape.in_place_built) files[key].resize(files[key].size() + 512, 0);
    mem.Restore(files);
    const std::vector<std::string> problems = CheckProblems(mem, VideoFile());
    ThrowOnHalt halts;
    bool refused = false;
    try {
      FileState f(VideoFile(), mem);
      EXPECT_EQ(Open(f), 0);
      EXPECT_EQ(mem.Snapshot().at(key), built);
      EXPECT_FALSE(mem.Exists(key + ".NEW"));
    } catch (const HaltThrown& h) {
      refused = true;
      EXPECT_NE(h.halt.detail.find("is not the file built for it"), std::string::npos) << h.halt.detail;
    }
    EXPECT_EQ(refused, shape.refused);
    EXPECT_EQ(!problems.empty(), shape.refused) << (problems.empty() ? "" : problems.front());
  }
}

// The file a load builds beside a key file is the program's own: a regular
// file at its name is a leftover of a load cut short and is removed first;
// a symbolic link there is never followed (its target keeps its bytes) and
// the load is refused with the catalogue as it was.
TEST_F(BulkLoadTest, ANameAtABuiltFileIsRemovedWhenALeftoverAndRefusedWhenALink) {
  struct Shape {
    const char* name;
    bool link;
  };
  for (const Shape shape : {Shape{"a leftover regular file", false}, Shape{"a symbolic link", true}}) {
    SCOPED_TRACE(shape.name);
    TempDir d;
    const std::string victim = d.File("victim"), built = d.File("VIDEO.K03.NEW");
    WriteAll(victim, "precious");
    const Case c{"VIDEO", &VideoFile, 4, {}, 10, -1};
    std::string before_k03;
    {
      FileState f(VideoFile(), DefaultFileSystem(), d.path());
      ASSERT_EQ(Create(f), 0);
      AddRows(f, 0, 4);
    }
    before_k03 = ReadAll(d.File("VIDEO.K03"));
    if (shape.link) {
      ASSERT_EQ(::symlink(victim.c_str(), built.c_str()), 0);
    } else {
      WriteAll(built, "left over");
    }
    FileState f(VideoFile(), DefaultFileSystem(), d.path());
    ASSERT_EQ(Open(f), 0);
    BulkLoadResult result;
    const bool loaded = Load(c, f, &result);
    EXPECT_EQ(loaded, !shape.link) << result.failure;
    EXPECT_EQ(ReadAll(victim), "precious");
    struct stat st;
    ASSERT_EQ(::lstat(d.File("VIDEO.K03").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    FileState g(VideoFile(), DefaultFileSystem(), d.path());
    ASSERT_EQ(Open(g), 0);
    EXPECT_EQ(g.files.live_records(), shape.link ? 4u : 14u);
    if (shape.link) {
      EXPECT_EQ(ReadAll(d.File("VIDEO.K03")), before_k03);
      EXPECT_NE(result.failure.find(built), std::string::npos) << result.failure;
      EXPECT_EQ(::lstat(built.c_str(), &st), 0) << "the link is left as it is";
    } else {
      EXPECT_FALSE(DefaultFileSystem().Exists(built));
    }
  }
}

// A replace entry whose built file's name holds a symbolic link: OPEN
// refuses rather than rename the link over the key file, and nothing the
// link leads to is touched.
TEST_F(BulkLoadTest, ALinkAtTheNameOfABuiltFileIsNeverRenamedIntoPlace) {
  TempDir d;
  const std::string key = d.File("VIDEO.K01"), victim = d.File("victim");
  WriteAll(victim, "precious");
  {
    FileState f(VideoFile(), DefaultFileSystem(), d.path());
    ASSERT_EQ(Create(f), 0);
    AddRows(f, 0, 3);
  }
  const std::string before = ReadAll(key);
  const std::vector<uint8_t> built(before.begin(), before.end());
  {
    FileState f(VideoFile(), DefaultFileSystem(), d.path());
    ASSERT_EQ(Open(f), 0);
    Journal& journal = *f.files.journal;
    journal.CheckpointOrHalt();
    journal.Hold();
    journal.WriteBulkRecord({{"K01", kReplaceMark, ReplaceBytes(built.size(), Crc32c(built))}});
  }
  ASSERT_EQ(::symlink(victim.c_str(), (key + ".NEW").c_str()), 0);
  ThrowOnHalt halts;
  try {
    FileState f(VideoFile(), DefaultFileSystem(), d.path());
    Open(f);
    ADD_FAILURE() << "OPEN took the link";
  } catch (const HaltThrown& h) {
    EXPECT_NE(h.halt.detail.find("which is not a regular file"), std::string::npos) << h.halt.detail;
  }
  struct stat st;
  ASSERT_EQ(::lstat(key.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadAll(key), before);
  EXPECT_EQ(ReadAll(victim), "precious");
}

// A layer whose VIDEO.K01 reads wait until VIDEO.K08 has been read and
// closed, so that the check of the last key ends before that of the first.
class FirstKeyLast final : public ForwardingFileSystem {
 public:
  explicit FirstKeyLast(FileSystem& base) : ForwardingFileSystem(base) {}
  void LastClosed() {
    const std::lock_guard<std::mutex> hold(mutex_);
    last_closed_ = true;
    changed_.notify_all();
  }
  bool WaitForTheLast() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(2), [&] { return last_closed_; });
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override {
    class Held final : public ForwardingFile {
     public:
      Held(std::unique_ptr<File> f, FirstKeyLast& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
      ~Held() override {
        if (path().ends_with("VIDEO.K08")) fs_.LastClosed();
      }
      IoStatus ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
        if (path().ends_with("VIDEO.K01") && !fs_.WaitForTheLast()) ADD_FAILURE() << "VIDEO.K08 was never closed";
        return ForwardingFile::ReadAt(offset, out, got);
      }

     private:
      FirstKeyLast& fs_;
    };
    return std::make_unique<Held>(std::move(file), *this);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool last_closed_ = false;
};

// The keys are checked side by side; what the check finds is told key by
// key in their order, the same lines whichever key is done first.
TEST_F(BulkLoadTest, TheCheckTellsWhatItFindsInTheKeysInTheirOrderWhicheverIsDoneFirst) {
  MemoryFileSystem mem;
  {
    FileState f(VideoFile(), mem);
    ASSERT_EQ(Create(f), 0);
    AddRows(f, 0, 30);
  }
  MemoryFileSystem::Contents files = mem.Snapshot();
  // K01: an entry's value changed; K04 gone; K05: a leaf's first entry names
  // record 0; K08: the header counts one entry more.
  files.at("/mem/VIDEO.K01")[512 + 13 + 4 + 2] ^= 0x40;
  files.erase("/mem/VIDEO.K04");
  std::vector<uint8_t>& k05 = files.at("/mem/VIDEO.K05");
  k05[512 + 13] = k05[512 + 14] = k05[512 + 15] = k05[512 + 16] = 0;
  files.at("/mem/VIDEO.K08")[4] += 1;
  mem.Restore(files);
  auto problems = [&](FileSystem& fs) {
    CatalogueFiles catalogue;
    std::string why;
    EXPECT_TRUE(OpenCatalogueFiles(fs, VideoFile(), "", false, &catalogue, &why)) << why;
    const DataFileCheck check = CheckDataFile(fs, VideoFile(), catalogue);
    EXPECT_FALSE(check.cannot_read) << check.why;
    std::vector<std::string> lines;
    for (const CheckProblem& p : check.problems) lines.push_back(DescribeProblem(p));
    return lines;
  };
  const std::vector<std::string> lines = problems(mem);
  FirstKeyLast held(mem);
  EXPECT_EQ(problems(held), lines);
  // Each damaged key is named, the keys in their order.
  std::vector<std::string> named;
  for (const std::string& line : lines) {
    const std::string file = line.substr(0, line.find(','));
    if (named.empty() || named.back() != file.substr(0, 9)) named.push_back(file.substr(0, 9));
  }
  EXPECT_EQ(named, (std::vector<std::string>{"VIDEO.K01", "VIDEO.K04", "VIDEO.K05", "VIDEO.K08"}));
}

}  // namespace
}  // namespace storage
