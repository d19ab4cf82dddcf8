// Every writing statement is all or nothing across the files it touches.
//
// A table of statements runs on a catalogue of about 60 records. For each,
// the statements before it (their records in the journal, their writes
// pending), the statement and the checkpoint after it (which writes the
// pending runs of all of them, coalesced) are cut after every one of their
// writes under every crash model of the fault layer, then the files are
// opened again: the statements before are there byte for byte, the one in
// flight is wholly old or wholly new, one that returned is new, and the
// structural check of the data, memo and key files against the records is
// clean. The same statements and checkpoints meet EIO, ENOSPC, a short
// write and a failed flush at each of their writes and flushes, once and
// from then on. A sample is cut by a real SIGKILL of a child process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "fault_runs.h"
#include "file_set_check.h"
#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/packed_decimal.h"
#include "runtime/scoped_setting.h"
#include "storage/check/key_check.h"
#include "storage/journal/journal.h"
#include "storage/records/data_file.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// BOOKS.DAT: TITLE STRING(30), NUM DECIMAL(5,0), SERIES and SHELF
// STRING(20), a memo of 1,300 characters (up to six blocks); keys BYTITLE
// (14 entries a node), BYNUM, BYSERIES and BYSHELF (20 a node, blank
// records left out).
const FileDeclaration& BooksFile() {
  // clang-format off
  static const FileDeclaration d = LaidOut({
      .name = "BOOKS", .prefix = "BOO", .record_name = "RECORD", .memo_name = "NOTES", .memo_length = 1300,
      .attributes = kFileCreate | kFileReuse | kFileMemo | kFileScrambled | kFileOwner,
      .owner_setting = "", .default_owner = "Journal",
      .fields = {StringField("TITLE", 30), DecimalField("NUM", 5), StringField("SERIES", 20),
                 StringField("SHELF", 20)},
      .keys = {KeyOn("BYTITLE", kKeyDuplicates | kKeyNoCase, {1}), KeyOn("BYNUM", 0, {2}),
               KeyOn("BYSERIES", kKeyDuplicates, {3}), KeyOn("BYSHELF", kKeyDuplicates, {4})},
  });
  // clang-format on
  return d;
}

void PutText(FileState& f, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) f.record[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

std::string Two(int n) {
  char s[8];
  std::snprintf(s, sizeof s, "%02d", n);
  return s;
}

void SetBook(FileState& f, const std::string& title, int num, const std::string& series, const std::string& shelf,
             size_t memo_chars) {
  PutText(f, 0, 30, title);
  runtime::EncodePackedDecimal(num, std::span(f.record).subspan(30, 3), 5);
  PutText(f, 33, 20, series);
  PutText(f, 53, 20, shelf);
  f.memo.assign(f.decl.memo_length, ' ');
  for (size_t i = 0; i < memo_chars; ++i) f.memo[i] = static_cast<char>('a' + (num + i) % 26);
}

// 60 books added in title order, so that the leaves fill up: BYTITLE
// leaves of 14, 14, 14, 14 and 4 entries; BYSERIES 41 entries in leaves of
// 20, 20 and 1; BYSHELF 21 in leaves of 20 and 1 under a root. Every third
// book has a memo of two blocks. Book 7 is deleted afterwards, which takes
// one entry from the first leaf of each key.
void BuildBooks(FileState& f) {
  ASSERT_EQ(Create(f), 0);
  for (int i = 1; i <= 60; ++i) {
    SetBook(f, "Title " + Two(i), i * 10, i <= 41 ? "S" + Two(i) : "", i <= 21 ? "H" + Two(i) : "",
            i % 3 == 0 ? 300 : 0);
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  Get(f, 7);
  Delete(f);
  ASSERT_EQ(runtime::ErrorCode(), 0);
}

// The code tables: twelve rows.
void BuildTypes(FileState& f) {
  ASSERT_EQ(Create(f), 0);
  for (int i = 1; i <= 12; ++i) {
    std::fill(f.record.begin(), f.record.end(), ' ');
    f.record[0] = static_cast<uint8_t>("GMSI"[i % 4]);
    f.record[1] = static_cast<uint8_t>('A' + i);
    f.record[2] = '1';
    PutText(f, 3, 30, "Row " + Two(i));
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
}

void GetOrFail(FileState& f, int n) {
  Get(f, n);
  if (runtime::ErrorCode() != 0) throw std::runtime_error("GET " + std::to_string(n) + " failed");
}

struct Case {
  const char* name;
  const FileDeclaration& (*decl)();
  void (*build)(FileState&);
  // The statements that return before the one cut: their records are in
  // the journal only, their writes pending.
  std::function<void(FileState&)> before;
  std::function<void(FileState&)> statement;
  // What makes the statement the case it is named for, seen on the files
  // before and after it and in the flushes it made.
  std::function<void(const struct Facts&, const struct Facts&, int)> shows;
  uint64_t journal_size = 64 * 1024;
};

// What the cases look at to show they are what they are named for.
struct Facts {
  uint32_t slots = 0, deleted = 0, memo_blocks = 0, memo_free_head = 0;
  uint64_t journal_used = 0;
  std::vector<uint32_t> nodes, leaves;
  std::vector<int> depth;
};

Facts Measure(FileState& f) {
  Facts m;
  m.slots = f.files.header.slots;
  m.deleted = f.files.header.deleted;
  m.memo_blocks = f.files.memo_file.blocks();
  m.memo_free_head = f.files.memo_file.free_head();
  m.journal_used = f.files.journal->used();
  for (size_t k = 0; k < f.files.keys.size(); ++k) {
    m.nodes.push_back(f.files.keys[k].file->node_count());
    m.depth.push_back(f.files.keys[k].file->depth());
    // Through the journal: the key files as the statements left them.
    m.leaves.push_back(
        CheckKeyFile(f.files.journal->files(), f.files.keys[k].path, f.decl, static_cast<int>(k + 1)).leaves);
  }
  return m;
}

void AddWarmUp(FileState& f) {
  SetBook(f, "Warm up", 999, "", "", 40);
  Add(f);
}

std::vector<Case> Cases() {
  const auto books = &BooksFile;
  // clang-format off
  return {
      {"ADD without memo", books, BuildBooks, AddWarmUp,
       [](FileState& f) { SetBook(f, "Zeta", 700, "", "", 0); Add(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_EQ(b.slots, a.slots + 1); }},
      {"ADD with a memo of one block", books, BuildBooks, AddWarmUp,
       [](FileState& f) { SetBook(f, "Zeta", 700, "S70", "", 200); Add(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_EQ(b.memo_blocks, a.memo_blocks + 1); }},
      {"ADD with a memo of five blocks", books, BuildBooks, AddWarmUp,
       [](FileState& f) { SetBook(f, "Middle", 705, "S30x", "H10x", 1200); Add(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_EQ(b.memo_blocks, a.memo_blocks + 5); }},
      {"ADD reusing a deleted slot", books, BuildBooks,
       [](FileState& f) { GetOrFail(f, 13); Delete(f); },
       [](FileState& f) { SetBook(f, "Reused", 710, "S13", "", 100); Add(f); },
       [](const Facts& a, const Facts& b, int) {
         EXPECT_EQ(b.slots, a.slots);
         EXPECT_EQ(b.deleted + 1, a.deleted);
       }},
      {"PUT growing the memo", books, BuildBooks, AddWarmUp,
       [](FileState& f) { GetOrFail(f, 3); SetBook(f, "Title 03", 30, "S03", "H03", 1000); Put(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_GT(b.memo_blocks, a.memo_blocks); }},
      {"PUT shrinking the memo", books, BuildBooks, AddWarmUp,
       [](FileState& f) { GetOrFail(f, 6); SetBook(f, "Title 06", 60, "S06", "H06", 30); Put(f); },
       [](const Facts& a, const Facts& b, int) {
         EXPECT_EQ(b.memo_blocks, a.memo_blocks);
         EXPECT_NE(b.memo_free_head, a.memo_free_head);
       }},
      {"PUT moving a title across a leaf split", books, BuildBooks, AddWarmUp,
       [](FileState& f) { GetOrFail(f, 60); SetBook(f, "Title 35a", 600, "", "", 0); Put(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_GT(b.nodes[0], a.nodes[0]); }},
      {"DELETE emptying a leaf", books, BuildBooks, AddWarmUp,
       [](FileState& f) { GetOrFail(f, 41); Delete(f); },
       [](const Facts& a, const Facts& b, int) {
         EXPECT_EQ(b.leaves[2] + 1, a.leaves[2]);
         EXPECT_EQ(b.depth[2], a.depth[2]);
       }},
      {"DELETE dropping the root", books, BuildBooks, AddWarmUp,
       [](FileState& f) { GetOrFail(f, 21); Delete(f); },
       [](const Facts& a, const Facts& b, int) { EXPECT_EQ(b.depth[3] + 1, a.depth[3]); }},
      {"code table ADD", &TypesFile, BuildTypes,
       [](FileState& f) {
         std::fill(f.record.begin(), f.record.end(), ' ');
         f.record[0] = 'G';
         f.record[1] = 'Q';
         PutText(f, 3, 30, "Before");
         Add(f);
       },
       [](FileState& f) {
         std::fill(f.record.begin(), f.record.end(), ' ');
         f.record[0] = 'M';
         f.record[1] = 'Z';
         PutText(f, 3, 30, "New row");
         Add(f);
       },
       [](const Facts& a, const Facts& b, int) { EXPECT_EQ(b.slots, a.slots + 1); }},
      // The record starts inside the page where the ones before it end,
      // past the header's page: that page is written again around them.
      {"ADD after records past the first page", books, BuildBooks,
       [](FileState& f) {
         for (int i = 0; i < 3; ++i) {
           SetBook(f, "Warm up " + Two(i), 990 + i, "", "", 1100);
           Add(f);
         }
       },
       [](FileState& f) { SetBook(f, "Zeta", 700, "S70", "", 300); Add(f); },
       [](const Facts& a, const Facts& b, int) {
         EXPECT_GT(a.journal_used, kDirectPage);
         EXPECT_NE(a.journal_used % kDirectPage, 0u);
         EXPECT_GT(b.journal_used, a.journal_used);
       }},
      // An import's batch: the statements of a group are one record.
      {"six ADDs as one group", books, BuildBooks, AddWarmUp,
       [](FileState& f) {
         StatementGroup batch(f);
         for (int i = 0; i < 6; ++i) {
           SetBook(f, "Batch " + Two(i), 800 + i, "S8", i % 2 ? "H8" : "", 150 * static_cast<size_t>(i));
           Add(f);
         }
         batch.Commit();
       },
       [](const Facts& a, const Facts& b, int syncs) {
         EXPECT_EQ(b.slots, a.slots + 6);
         EXPECT_EQ(syncs, 1);
       }},
      {"ADD that checkpoints a full journal first", books, BuildBooks, AddWarmUp,
       [](FileState& f) { SetBook(f, "Zeta", 700, "S70", "H70", 200); Add(f); },
       [](const Facts&, const Facts&, int syncs) { EXPECT_GT(syncs, 1); },
       3 * 1024},
      // Many statements appended: the checkpoint writes each key header,
      // node and slot they wrote once, the slots added one after another
      // in one write.
      {"ADD after twenty appended statements", books, BuildBooks,
       [](FileState& f) {
         for (int i = 0; i < 20; ++i) {
           if (i % 5 == 4) {
             GetOrFail(f, 10 + i);
             SetBook(f, "Title " + Two(10 + i) + "b", (10 + i) * 10, "", "H" + Two(i), 90);
             Put(f);
           } else {
             SetBook(f, "Appended " + Two(i), 900 + i, i % 2 ? "S9" : "", "", i % 3 == 0 ? 400 : 0);
             Add(f);
           }
         }
       },
       [](FileState& f) { SetBook(f, "Zeta", 700, "S70", "H70", 200); Add(f); },
       [](const Facts& a, const Facts& b, int syncs) {
         EXPECT_EQ(b.slots, a.slots + 1);
         EXPECT_GT(a.journal_used, 20u * 1024) << "the statements before are still in the journal";
         EXPECT_EQ(syncs, 1);
       },
       1024 * 1024},
  };
  // clang-format on
}

// The files of the set, without the journal.
using Files = std::map<std::string, std::vector<uint8_t>>;
Files SetFiles(const MemoryFileSystem& fs) {
  Files files;
  for (auto& [path, bytes] : fs.Snapshot()) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".JNL") != 0) files[path] = bytes;
  }
  return files;
}

// A case made ready: the catalogue, and the files as they stand once the
// statements before returned (old) and once the statement returned (new),
// each as a checkpoint leaves them.
struct Prepared {
  MemoryFileSystem::Contents start;
  Files old_files, new_files;
  int statement_writes = 0;  // the statement's own (its journal record)
  int writes = 0;            // the statement's and the checkpoint's after it
  int syncs = 0;             // the statement's
  int all_syncs = 0;         // and the checkpoint's
};

// The statement, then the checkpoint that writes what it and the
// statements before left pending, as the program's next wait for a key or
// its close makes it. *returned: the statement returned.
void StatementAndCheckpoint(const Case& c, FileState& f, bool* returned) {
  c.statement(f);
  *returned = true;
  f.files.journal->CheckpointOrHalt();
}

class JournalCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_stamp_ = SetStampSource(&FixedStamp);
    previous_size_ = JournalSize();
  }
  void TearDown() override {
    SetStampSource(previous_stamp_);
    SetJournalSize(previous_size_);
  }

  Prepared Prepare(const Case& c) {
    Prepared p;
    SetJournalSize(c.journal_size);
    MemoryFileSystem mem;
    {
      FileState f(c.decl(), mem);
      c.build(f);
    }
    p.start = mem.Snapshot();
    {
      FileState f(c.decl(), mem);
      EXPECT_EQ(Open(f), 0);
      c.before(f);
      EXPECT_EQ(runtime::ErrorCode(), 0) << c.name;
    }
    p.old_files = SetFiles(mem);
    const std::vector<std::string> old_problems = CheckFileSet(mem, c.decl(), "");
    EXPECT_TRUE(old_problems.empty()) << c.name << ": the old state: " << old_problems.front();
    mem.Restore(p.start);
    FaultFileSystem fs(mem);
    {
      FileState f(c.decl(), fs);
      EXPECT_EQ(Open(f), 0);
      c.before(f);
      const Facts before = Measure(f);
      const int writes = fs.calls(FaultOp::kWrite), syncs = fs.calls(FaultOp::kSync);
      c.statement(f);
      EXPECT_EQ(runtime::ErrorCode(), 0) << c.name;
      p.statement_writes = fs.calls(FaultOp::kWrite) - writes;
      p.syncs = fs.calls(FaultOp::kSync) - syncs;
      c.shows(before, Measure(f), p.syncs);
      f.files.journal->CheckpointOrHalt();
      p.writes = fs.calls(FaultOp::kWrite) - writes;
      p.all_syncs = fs.calls(FaultOp::kSync) - syncs;
    }
    p.new_files = SetFiles(mem);
    const std::vector<std::string> new_problems = CheckFileSet(mem, c.decl(), "");
    EXPECT_TRUE(new_problems.empty()) << c.name << ": the new state: " << new_problems.front();
    EXPECT_NE(p.old_files, p.new_files) << c.name;
    EXPECT_GT(p.writes, p.statement_writes) << c.name << ": the checkpoint wrote nothing";
    return p;
  }

  StampSource previous_stamp_ = nullptr;
  uint64_t previous_size_ = 0;
};

struct Tally {
  int runs = 0, old_state = 0, new_state = 0, wrong = 0;
};

// Opens the files again and sorts what it finds: old, new or wrong.
void Judge(FileSystem& fs, const std::string& dir, const std::function<Files()>& files, const Case& c,
           const Files& old_files, const Files& new_files, bool returned, const std::string& what, Tally* tally) {
  ++tally->runs;
  ThrowOnHalt halts;
  std::vector<std::string> problems;
  try {
    problems = CheckFileSet(fs, c.decl(), dir);
  } catch (const HaltThrown& h) {
    problems.push_back("OPEN stops: " + h.halt.place + " " + h.halt.detail);
  }
  const Files now = files();
  const bool is_old = now == old_files, is_new = now == new_files;
  if (problems.empty() && is_new) {
    ++tally->new_state;
  } else if (problems.empty() && is_old && !returned) {
    ++tally->old_state;
  } else {
    ++tally->wrong;
    ADD_FAILURE() << c.name << ", " << what << ": " << (returned ? "returned, " : "")
                  << (is_old   ? "old files"
                      : is_new ? "new files"
                               : "files neither old nor new")
                  << (problems.empty() ? "" : ", " + problems.front());
  }
}

void Judge(MemoryFileSystem& mem, const Case& c, const Prepared& p, bool returned, const std::string& what,
           Tally* tally) {
  Judge(
      mem, "", [&] { return SetFiles(mem); }, c, p.old_files, p.new_files, returned, what, tally);
}

TEST_F(JournalCrash, ACutAfterAnyWriteLeavesTheOldOrTheNewFilesUnderEveryCrashModel) {
  Tally total;
  int statements = 0, cut_points = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Prepared p = Prepare(c);
    ASSERT_GT(p.writes, 0);
    ++statements;
    Tally tally;
    for (int cut = 0; cut <= p.writes; ++cut) {
      ++cut_points;
      for (CrashModel model : kCrashModels) {
        const bool seeded = model == CrashModel::kRandomWrites || model == CrashModel::kTornSectors;
        for (uint64_t seed = 1; seed <= (seeded ? 3u : 1u); ++seed) {
          MemoryFileSystem mem;
          mem.Restore(p.start);
          FaultFileSystem fs(mem);
          bool returned = false;
          {
            FileState f(c.decl(), fs);
            ASSERT_EQ(Open(f), 0);
            c.before(f);
            fs.CutAfterWrites(cut);
            StatementAndCheckpoint(c, f, &returned);
            ASSERT_TRUE(fs.power_cut());
          }
          fs.Crash(model, seed * 7919 + static_cast<uint64_t>(cut));
          // The power was on for every call of the statement, the flush
          // after its last write too, only when the cut came later.
          Judge(mem, c, p, returned && cut > p.statement_writes,
                std::string("cut after write ") + std::to_string(cut) + ", " + CrashModelName(model) + " " +
                    std::to_string(seed),
                &tally);
        }
      }
    }
    // The cut inside the statement reaches both sides of its flush.
    EXPECT_GT(tally.old_state, 0);
    EXPECT_GT(tally.new_state, 0);
    std::printf("[ crash    ] %-42s %3d + %3d writes %2d + %2d flushes: %4d runs, %4d old, %4d new, %d wrong\n", c.name,
                p.statement_writes, p.writes - p.statement_writes, p.syncs, p.all_syncs - p.syncs, tally.runs,
                tally.old_state, tally.new_state, tally.wrong);
    total.runs += tally.runs;
    total.old_state += tally.old_state;
    total.new_state += tally.new_state;
    total.wrong += tally.wrong;
  }
  std::printf("[ crash    ] %d statements, %d cut points, %d runs: %d old, %d new, %d wrong\n", statements, cut_points,
              total.runs, total.old_state, total.new_state, total.wrong);
  EXPECT_EQ(total.wrong, 0);
}

TEST_F(JournalCrash, AFaultAtAnyWriteOrFlushNeverReturnsAsSuccessAndLeavesTheOldOrTheNewFiles) {
  Tally total;
  int failed_returns = 0, retried = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Prepared p = Prepare(c);
    ForEachFaultRun(p.writes, p.all_syncs, [&](const FaultRun& run) {
      MemoryFileSystem mem;
      mem.Restore(p.start);
      bool returned = false;
      const FaultOutcome out =
          RunWithFault(run, mem, c.decl(), c.before, [&](FileState& f) { StatementAndCheckpoint(c, f, &returned); });
      const bool retry = run.answer == FaultAnswer::kOnceRetry;
      // A fault in the checkpoint after a statement that returned: what
      // the user sees is the device error window, then the halt report on
      // Abort; the statement's record stays in the journal for the next
      // start.
      if (out.returned && !retry && out.fired > 0 && run.fault.op == FaultOp::kSync) ++failed_returns;
      if (out.returned && retry) ++retried;
      Judge(mem, c, p, returned, run.Describe(), &total);
      if (retry) {
        EXPECT_TRUE(out.returned) << run.Describe() << ": Retry did not finish";
      }
    });
  }
  std::printf("[ faults   ] %d runs: %d old, %d new, %d wrong; %d finished after Retry\n", total.runs, total.old_state,
              total.new_state, total.wrong, retried);
  EXPECT_EQ(failed_returns, 0) << "a statement returned after its flush failed";
  EXPECT_EQ(total.wrong, 0);
}

// A file system that ends the process with SIGKILL right after its n-th
// write: what the page cache holds stays, as after a real kill.
class KillingFileSystem final : public ForwardingFileSystem {
 public:
  KillingFileSystem(FileSystem& base, int kill_after) : ForwardingFileSystem(base), left_(kill_after) {}

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override {
    class Killing final : public ForwardingFile {
     public:
      Killing(std::unique_ptr<File> f, int* left) : ForwardingFile(std::move(f)), left_(left) {}
      IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
        IoStatus st = base().WriteAt(offset, data);
        if (--*left_ == 0) ::kill(::getpid(), SIGKILL);
        return st;
      }
      IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
        IoStatus st = base().WriteThrough(offset, data);
        if (--*left_ == 0) ::kill(::getpid(), SIGKILL);
        return st;
      }

     private:
      int* left_;
    };
    return std::make_unique<Killing>(std::move(file), &left_);
  }

 private:
  int left_;
};

void CopyFiles(const std::string& from, const std::string& to) {
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

Files DiskSetFiles(const std::string& dir) {
  Files files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".JNL") continue;
    const std::string bytes = ReadAll(e.path().string());
    files[e.path().filename().string()] = std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  return files;
}

TEST_F(JournalCrash, ASigkillAtAnyWriteOfASampleLeavesTheOldOrTheNewFiles) {
  const std::vector<Case> cases = Cases();
  Tally tally;
  for (const char* name :
       {"ADD with a memo of five blocks", "PUT moving a title across a leaf split", "DELETE dropping the root"}) {
    const Case& c =
        *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == std::string(name); });
    SCOPED_TRACE(c.name);
    SetJournalSize(c.journal_size);
    TempDir golden;
    {
      FileState f(c.decl(), DefaultFileSystem(), golden.path());
      c.build(f);
    }
    // The writes before the statement (OPEN's and those of the statements
    // before), the statement's own and the checkpoint's after it, and the
    // files as a checkpoint leaves them after the statements before and
    // after the statement.
    Files old_files, new_files;
    int before_writes = 0, statement_writes = 0, writes = 0;
    {
      TempDir d;
      CopyFiles(golden.path(), d.path());
      {
        FileState f(c.decl(), DefaultFileSystem(), d.path());
        ASSERT_EQ(Open(f), 0);
        c.before(f);
      }
      old_files = DiskSetFiles(d.path());
    }
    {
      TempDir d;
      CopyFiles(golden.path(), d.path());
      {
        FaultFileSystem fs(DefaultFileSystem());
        FileState f(c.decl(), fs, d.path());
        ASSERT_EQ(Open(f), 0);
        c.before(f);
        before_writes = fs.calls(FaultOp::kWrite);
        c.statement(f);
        statement_writes = fs.calls(FaultOp::kWrite) - before_writes;
        f.files.journal->CheckpointOrHalt();
        writes = fs.calls(FaultOp::kWrite) - before_writes;
      }
      new_files = DiskSetFiles(d.path());
    }
    for (int k = 0; k <= writes; ++k) {
      TempDir d;
      CopyFiles(golden.path(), d.path());
      std::fflush(nullptr);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        KillingFileSystem killing(DefaultFileSystem(), before_writes + k);
        FileState f(c.decl(), killing, d.path());
        if (Open(f) != 0) ::_exit(3);
        c.before(f);
        bool returned = false;
        StatementAndCheckpoint(c, f, &returned);
        ::_exit(4);  // not killed
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "write " << k << ": child ended with status " << status;
      Judge(
          DefaultFileSystem(), d.path(), [&] { return DiskSetFiles(d.path()); }, c, old_files, new_files,
          k >= statement_writes, "SIGKILL after write " + std::to_string(k), &tally);
    }
  }
  std::printf("[ sigkill  ] %d runs: %d old, %d new, %d wrong\n", tally.runs, tally.old_state, tally.new_state,
              tally.wrong);
  EXPECT_GT(tally.old_state, 0);
  EXPECT_GT(tally.new_state, 0);
  EXPECT_EQ(tally.wrong, 0);
}

}  // namespace
}  // namespace storage
