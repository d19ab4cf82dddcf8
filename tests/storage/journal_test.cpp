// The journal's bytes, its replay at OPEN, what it refuses, and when it
// checkpoints. The crash and fault tables are in journal_crash_test.cpp.

#include "storage/journal/journal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file/crc32c.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t U64(const std::vector<uint8_t>& b, size_t at) { return U32(b, at) | uint64_t(U32(b, at + 4)) << 32; }

TEST(Crc32c, GivesTheCheckValueWithAndWithoutTheProcessorsInstruction) {
  EXPECT_EQ(Crc32c(Bytes("123456789")), 0xE3069283u);
  EXPECT_EQ(Crc32cPortable(Bytes("123456789")), 0xE3069283u);
  EXPECT_EQ(Crc32c({}), 0u);
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += static_cast<char>(i * 7 + 3);
  for (size_t n : {1u, 7u, 8u, 9u, 63u, 1000u}) {
    auto part = Bytes(long_text).first(n);
    EXPECT_EQ(Crc32c(part), Crc32cPortable(part)) << n;
  }
}

// Two CRCs combined give that of the bytes end to end, at every split of a
// text, the empty ends included: "1234" and "56789" give the check value.
TEST(Crc32c, TwoCrcsCombineIntoThatOfTheBytesEndToEnd) {
  EXPECT_EQ(Crc32cCombine(Crc32c(Bytes("1234")), Crc32c(Bytes("56789")), 5), 0xE3069283u);
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += static_cast<char>(i * 13 + 5);
  const auto all = Bytes(long_text);
  for (size_t split : {0u, 1u, 511u, 512u, 513u, 4096u, 4999u, 5000u}) {
    EXPECT_EQ(Crc32cCombine(Crc32c(all.first(split)), Crc32c(all.subspan(split)), all.size() - split), Crc32c(all))
        << split;
  }
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_stamp_ = SetStampSource(&FixedStamp);
    previous_size_ = JournalSize();
    SetJournalSize(16 * 1024);
  }
  void TearDown() override {
    SetStampSource(previous_stamp_);
    SetJournalSize(previous_size_);
  }
  std::vector<uint8_t>& Journal() { return files_["/mem/NOTES.JNL"]; }
  // The catalogue with two notes, then `adds` more whose records are in
  // the journal only: a cut with nothing else flushed.
  void WithRecordsInTheJournal(int adds) {
    MemoryFileSystem mem;
    {
      FileState f(NotesFile(), mem);
      ASSERT_EQ(Create(f), 0);
      for (const char* name : {"aa", "bb"}) {
        SetNote(f, name, 1);
        Add(f);
      }
    }
    FaultFileSystem fs(mem);
    {
      FileState f(NotesFile(), fs);
      ASSERT_EQ(Open(f), 0);
      for (int i = 0; i < adds; ++i) {
        SetNote(f, "new" + std::to_string(i), 2);
        f.memo.assign(600, static_cast<char>('p' + i));
        Add(f);
      }
      fs.CutAfterWrites(0);
    }
    fs.Crash(CrashModel::kKeepNone, 0);
    files_ = mem.Snapshot();
  }
  int OpenAndCount(MemoryFileSystem& mem) {
    FileState f(NotesFile(), mem);
    EXPECT_EQ(Open(f), 0);
    return Records(f);
  }
  // The halt of an OPEN on `mem` that must refuse the files.
  runtime::HaltInfo OpenHalt(MemoryFileSystem& mem) {
    ThrowOnHalt halts;
    FileState f(NotesFile(), mem);
    return ExpectHalt([&] { Open(f); });
  }

  MemoryFileSystem::Contents files_;
  StampSource previous_stamp_ = nullptr;
  uint64_t previous_size_ = 0;
};

TEST_F(JournalTest, ARecordHoldsTheStatementsWritesUnderGenerationSequenceAndChecksum) {
  WithRecordsInTheJournal(1);
  const std::vector<uint8_t>& j = Journal();
  ASSERT_EQ(j.size(), 16u * 1024);  // preallocated
  // Header: signature, version, generation, CRC-32C of the first 16 bytes.
  EXPECT_EQ(std::string(j.begin(), j.begin() + 4), "RKJL");
  EXPECT_EQ(j[4] | j[5] << 8, 1);
  const uint64_t generation = U64(j, 8);
  EXPECT_GE(generation, 2u);  // one checkpoint at least: the close after creation
  EXPECT_EQ(U32(j, 16), Crc32c(std::span(j).first(16)));
  // The record at 512.
  const size_t r = 512;
  EXPECT_EQ(std::string(j.begin() + r, j.begin() + r + 4), "RKJR");
  const uint32_t length = U32(j, r + 4);
  EXPECT_EQ(U64(j, r + 8), generation);
  EXPECT_EQ(U64(j, r + 16), 1u);
  const uint32_t count = U32(j, r + 24);
  EXPECT_EQ(U32(j, r + length - 4), Crc32c(std::span(j).subspan(r, length - 4)));
  std::vector<std::string> tags;
  size_t pos = r + 28;
  for (uint32_t i = 0; i < count; ++i) {
    tags.emplace_back(reinterpret_cast<const char*>(&j[pos]));
    pos += 16 + U32(j, pos + 12);
  }
  EXPECT_EQ(pos, r + length - 4);
  // The memo's three blocks, then slot, header, key node and key header,
  // in the order the statement wrote them.
  EXPECT_EQ(tags, (std::vector<std::string>{"MEM", "MEM", "MEM", "DAT", "DAT", "K01", "K01"}));
  // Nothing follows it of this generation.
  EXPECT_NE(U64(j, r + length + 8), generation);
}

// The statements of a group make one record, which keeps the last write of
// the same bytes only; reads see the group so far; a statement of the group
// that stops half way forgets its own writes and brings back the earlier
// ones it stood over.
TEST_F(JournalTest, AGroupIsOneRecordOfTheLastWritesOfItsStatements) {
  MemoryFileSystem mem;
  std::unique_ptr<File> data, raw;
  ASSERT_TRUE(mem.Open("/mem/NOTES.DAT", OpenKind::kCreate, true, &data).ok());
  ASSERT_TRUE(mem.Open("/mem/NOTES.K01", OpenKind::kCreate, false, &raw).ok());
  const std::shared_ptr<storage::Journal> journal = storage::Journal::Open(mem, "/mem/NOTES.DAT", *data);
  std::unique_ptr<File> key = journal->Wrap(std::move(raw));
  auto bytes = [](const char* text) { return std::vector<uint8_t>(text, text + 4); };
  auto read = [&](uint64_t offset) {
    std::vector<uint8_t> out(4);
    size_t got = 0;
    EXPECT_TRUE(key->ReadAt(offset, out, &got).ok());
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
  };
  journal->BeginGroup();
  journal->Begin();
  ASSERT_TRUE(key->WriteAt(0, bytes("aaaa")).ok());
  ASSERT_TRUE(key->WriteAt(8, bytes("bbbb")).ok());
  journal->Commit();
  journal->Begin();
  ASSERT_TRUE(key->WriteAt(0, bytes("cccc")).ok());
  journal->Commit();
  journal->Begin();
  ASSERT_TRUE(key->WriteAt(8, bytes("dddd")).ok());
  ASSERT_TRUE(key->WriteAt(0, bytes("eeee")).ok());
  EXPECT_EQ(read(0), "eeee");
  journal->Abort();
  EXPECT_EQ(read(0), "cccc");
  EXPECT_EQ(read(8), "bbbb");
  journal->CommitGroup();
  EXPECT_EQ(read(0), "cccc");
  EXPECT_EQ(read(8), "bbbb");
  EXPECT_EQ(journal->used(), 512u + 28u + 2 * (16u + 4u) + 4u);  // one record of two writes
}

TEST_F(JournalTest, OpenReplaysEveryCompleteRecordThenStartsANewGeneration) {
  WithRecordsInTheJournal(3);
  MemoryFileSystem mem;
  mem.Restore(files_);
  const uint64_t generation = U64(Journal(), 8);
  {
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Open(f), 0);
    EXPECT_EQ(Records(f), 5);
    EXPECT_FALSE(f.files.journal->holds_records());
    EXPECT_EQ(f.files.journal->generation(), generation + 1);
    SetKey(f, 1);
    for (const char* name : {"aa", "bb", "new0", "new1", "new2"}) {
      Next(f);
      EXPECT_EQ(NoteName(f), name);
    }
  }
  // Replayed once: a second open finds nothing to do and writes nothing
  // but the data file's signature, which it already holds.
  const auto after = mem.Snapshot();
  EXPECT_EQ(OpenAndCount(mem), 5);
  EXPECT_EQ(mem.Snapshot(), after);
}

TEST_F(JournalTest, ATornLastRecordIsDroppedAndTheEarlierOnesKept) {
  WithRecordsInTheJournal(2);
  const uint32_t first = U32(Journal(), 512 + 4);
  Journal()[512 + first + 100] ^= 0x40;  // inside the second record
  MemoryFileSystem mem;
  mem.Restore(files_);
  EXPECT_EQ(OpenAndCount(mem), 3);
  EXPECT_EQ(OpenAndCount(mem), 3);
}

TEST_F(JournalTest, ADamagedRecordBeforeAGoodOneRefusesTheStartAndWritesNothing) {
  WithRecordsInTheJournal(2);
  Journal()[512 + 100] ^= 0x40;  // inside the first record
  MemoryFileSystem mem;
  mem.Restore(files_);
  const runtime::HaltInfo h = OpenHalt(mem);
  EXPECT_EQ(h.error_code, runtime::kInvalidDataFile);
  EXPECT_EQ(h.place, "ERROR IN OPEN");
  EXPECT_EQ(h.detail.rfind("/mem/NOTES.JNL: ", 0), 0u) << h.detail;
  EXPECT_EQ(mem.Snapshot(), files_);
}

TEST_F(JournalTest, ARunOfRecordLikeHeadsAfterADamagedRecordIsRefusedWithoutEndlessChecksums) {
  WithRecordsInTheJournal(1);
  std::vector<uint8_t>& j = Journal();
  const uint64_t generation = U64(j, 8);
  j[512 + 100] ^= 0x40;  // inside the only record
  // A 4 MB journal holding, every 32 bytes after the damaged record, a head
  // of this generation that claims the rest of the journal and never has a
  // good checksum: probing each in full would checksum terabytes.
  std::vector<uint8_t> big(4u << 20, 0);
  std::copy(j.begin(), j.begin() + 1024, big.begin());
  for (size_t at = 1024; at + 32 <= big.size(); at += 32) {
    const uint8_t head[4] = {'R', 'K', 'J', 'R'};
    std::copy(head, head + 4, big.begin() + static_cast<ptrdiff_t>(at));
    const uint32_t length = static_cast<uint32_t>(big.size() - at);
    for (int b = 0; b < 4; ++b) big[at + 4 + b] = static_cast<uint8_t>(length >> (8 * b));
    for (int b = 0; b < 8; ++b) big[at + 8 + b] = static_cast<uint8_t>(generation >> (8 * b));
  }
  files_["/mem/NOTES.JNL"] = big;
  MemoryFileSystem mem;
  mem.Restore(files_);
  const runtime::HaltInfo h = OpenHalt(mem);
  EXPECT_EQ(h.error_code, runtime::kInvalidDataFile);
  EXPECT_NE(h.detail.find("cannot be told apart from records"), std::string::npos) << h.detail;
  EXPECT_EQ(mem.Snapshot(), files_);
}

TEST_F(JournalTest, AJournalCutWhileItWasMadeIsStartedAfreshAndADamagedHeaderRefused) {
  WithRecordsInTheJournal(0);
  {
    MemoryFileSystem mem;
    auto files = files_;
    files["/mem/NOTES.JNL"].assign(4096, 0);
    mem.Restore(files);
    EXPECT_EQ(OpenAndCount(mem), 2);
    const std::vector<uint8_t> journal = mem.Snapshot()["/mem/NOTES.JNL"];
    EXPECT_EQ(std::string(journal.begin(), journal.begin() + 4), "RKJL");
    EXPECT_EQ(journal.size(), JournalSize());
  }
  {
    MemoryFileSystem mem;
    auto files = files_;
    files["/mem/NOTES.JNL"][9] ^= 1;  // the generation, under the header's checksum
    mem.Restore(files);
    ThrowOnHalt halts;
    FileState f(NotesFile(), mem);
    EXPECT_THROW(Open(f), HaltThrown);
    EXPECT_EQ(mem.Snapshot(), files);
  }
}

TEST_F(JournalTest, CheckpointsFlushTheFilesAndEmptyTheJournalWhenIdleFullOrClosed) {
  MemoryFileSystem mem;
  FaultFileSystem fs(mem);
  FileState f(NotesFile(), fs);
  ASSERT_EQ(Create(f), 0);
  SetNote(f, "aa", 1);
  Add(f);
  ASSERT_TRUE(f.files.journal->holds_records());
  const uint64_t generation = f.files.journal->generation();
  fs.ClearLog();
  CheckpointJournals();  // what the key reader calls while it waits
  EXPECT_FALSE(f.files.journal->holds_records());
  EXPECT_EQ(f.files.journal->generation(), generation + 1);
  std::vector<std::string> flushed;
  for (const auto& call : fs.log()) {
    if (call.op == FaultOp::kSync) flushed.push_back(call.path.substr(5));
  }
  // The files the statement wrote, then the journal's new header.
  EXPECT_EQ(flushed, (std::vector<std::string>{"NOTES.DAT", "NOTES.K01", "NOTES.JNL"}));
  // Full: a statement whose record does not fit checkpoints first.
  int checkpoints = 0;
  for (int i = 0; i < 12; ++i) {
    const uint64_t before = f.files.journal->generation();
    SetNote(f, "n" + std::to_string(i), i);
    f.memo.assign(600, 'z');
    Add(f);
    checkpoints += f.files.journal->generation() != before;
    EXPECT_LE(f.files.journal->used(), JournalSize());
  }
  EXPECT_GT(checkpoints, 0);
  // A write outside a statement comes after a checkpoint.
  ASSERT_TRUE(f.files.journal->holds_records());
  const std::array<uint8_t, 2> signature = {0x43, 0x33};
  ASSERT_TRUE(f.files.data->WriteAt(0, signature).ok());
  EXPECT_FALSE(f.files.journal->holds_records());
  SetNote(f, "last", 9);
  Add(f);
  CloseDataFile(f);
  FileState g(NotesFile(), mem);
  ASSERT_EQ(Open(g), 0);
  EXPECT_EQ(Records(g), 14);
  EXPECT_FALSE(g.files.journal->holds_records());
}

// The journal's moves as its table in journal.h gives them, what each state
// lets a checkpoint do, and a move the table has not refused.
TEST_F(JournalTest, TheStateMovesAsItsTableSaysAndHoldsOffCheckpoints) {
  MemoryFileSystem mem;
  FileState f(NotesFile(), mem);
  ASSERT_EQ(Create(f), 0);
  storage::Journal& j = *f.files.journal;
  EXPECT_EQ(j.state(), JournalState::kIdle);
  {
    JournalStatement statement(&j);
    EXPECT_EQ(j.state(), JournalState::kStatement);
  }
  EXPECT_EQ(j.state(), JournalState::kIdle) << "a statement that stopped half way";
  SetNote(f, "aa", 1);
  Add(f);
  EXPECT_EQ(j.state(), JournalState::kIdle);
  ASSERT_TRUE(j.holds_records());
  {
    StatementGroup group(f);
    EXPECT_EQ(j.state(), JournalState::kGroup);
    SetNote(f, "bb", 2);
    Add(f);
    EXPECT_EQ(j.state(), JournalState::kGroup) << "a statement of the group";
    // A checkpoint inside the group flushes what the files hold already.
    EXPECT_TRUE(j.Checkpoint().ok());
    EXPECT_FALSE(j.holds_records());
    group.Commit();
  }
  EXPECT_EQ(j.state(), JournalState::kIdle);
  ASSERT_TRUE(j.holds_records());
  j.Hold();
  EXPECT_EQ(j.state(), JournalState::kHeld);
  const uint64_t generation = j.generation();
  EXPECT_TRUE(j.Checkpoint().ok());
  CheckpointJournals();
  EXPECT_TRUE(j.holds_records()) << "a held journal keeps its records";
  EXPECT_EQ(j.generation(), generation);
  {
    ThrowOnHalt halts;
    const runtime::HaltInfo h = ExpectHalt([&] { j.Begin(); });
    EXPECT_EQ(h.error_code, runtime::kInternalError) << "a statement while a bulk load holds the journal";
  }
  EXPECT_EQ(j.state(), JournalState::kHeld);
  j.Release();
  EXPECT_EQ(j.state(), JournalState::kIdle);
  CheckpointJournals();
  EXPECT_FALSE(j.holds_records());
  CloseDataFile(f);
  FileState g(NotesFile(), mem);
  ASSERT_EQ(Open(g), 0);
  EXPECT_EQ(Records(g), 2);
}

TEST_F(JournalTest, TheExitHooksCheckpointEveryOpenJournal) {
  MemoryFileSystem mem;
  FileState f(NotesFile(), mem);
  ASSERT_EQ(Create(f), 0);
  SetNote(f, "aa", 1);
  Add(f);
  ASSERT_TRUE(f.files.journal->holds_records());
  runtime::RunExitHooks();  // what a halt and the end of the program run
  EXPECT_FALSE(f.files.journal->holds_records());
}

// Records the journal's write-throughs with the bytes they replaced.
class WriteThroughLog final : public ForwardingFileSystem {
 public:
  struct Entry {
    uint64_t offset;
    std::vector<uint8_t> before, bytes;  // the whole journal before; the write
  };
  explicit WriteThroughLog(FileSystem& base) : ForwardingFileSystem(base) {}
  std::vector<Entry> entries;
  int journal_writes = 0, journal_syncs = 0;

 protected:
  class LoggedFile final : public ForwardingFile {
   public:
    LoggedFile(std::unique_ptr<File> base, WriteThroughLog& log) : ForwardingFile(std::move(base)), log_(log) {}
    IoStatus WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      log_.journal_writes += Journal();
      return base().WriteAt(offset, data);
    }
    IoStatus Sync() override {
      log_.journal_syncs += Journal();
      return base().Sync();
    }
    IoStatus WriteThrough(uint64_t offset, std::span<const uint8_t> data) override {
      if (Journal()) {
        uint64_t size = 0;
        EXPECT_TRUE(base().Size(&size).ok());
        std::vector<uint8_t> before(size);
        size_t got = 0;
        EXPECT_TRUE(base().ReadAt(0, before, &got).ok());
        log_.entries.push_back({offset, std::move(before), {data.begin(), data.end()}});
      }
      return base().WriteThrough(offset, data);
    }

   private:
    bool Journal() const { return path().ends_with(".JNL"); }
    WriteThroughLog& log_;
  };
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) override {
    return std::make_unique<LoggedFile>(std::move(file), *this);
  }
};

TEST_F(JournalTest, AStatementWritesItsRecordThroughInWholePagesAndChangesNothingBeforeIt) {
  MemoryFileSystem mem;
  {
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Create(f), 0);
  }
  FaultFileSystem fault(mem);
  WriteThroughLog log(fault);
  auto f_owner = std::make_unique<FileState>(NotesFile(), log);
  FileState& f = *f_owner;
  ASSERT_EQ(Open(f), 0);
  const uint64_t generation = f.files.journal->generation();
  // Records of about 2 KB and of a few hundred bytes: some start in the
  // header's page, some cross a page boundary, some end in the page they
  // start in.
  const std::vector<std::pair<std::string, int>> statements = {{"first", 1500},  {"second", 20}, {"third", 1900},
                                                               {"fourth", 1900}, {"fifth", 0},   {"sixth", 2000}};
  for (const auto& [name, memo] : statements) {
    SCOPED_TRACE(name);
    const uint64_t end = f.files.journal->used();
    const size_t entries = log.entries.size();
    const int writes = log.journal_writes, syncs = log.journal_syncs;
    SetNote(f, name, 1);
    f.memo.assign(static_cast<size_t>(memo), 'm');
    Add(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
    ASSERT_EQ(f.files.journal->generation(), generation) << "the journal was meant to hold every record";
    // One write-through and nothing else on the journal.
    ASSERT_EQ(log.entries.size(), entries + 1);
    EXPECT_EQ(log.journal_writes, writes);
    EXPECT_EQ(log.journal_syncs, syncs);
    const WriteThroughLog::Entry& e = log.entries.back();
    const uint64_t new_end = f.files.journal->used();
    EXPECT_EQ(e.offset % kDirectPage, 0u);
    EXPECT_EQ(e.bytes.size() % kDirectPage, 0u);
    EXPECT_LE(e.offset, end);
    EXPECT_GT(e.offset + kDirectPage, end) << "it starts in the page that holds the end";
    EXPECT_GE(e.offset + e.bytes.size(), new_end);
    EXPECT_LT(e.offset + e.bytes.size(), new_end + kDirectPage) << "it ends in the page of the new end";
    EXPECT_LE(e.offset + e.bytes.size(), e.before.size()) << "the journal never grows for it";
    // What it writes again before the end is what the disk holds there.
    for (uint64_t at = e.offset; at < end; ++at) {
      ASSERT_EQ(e.bytes[at - e.offset], e.before[at]) << "byte " << at << " before the end was changed";
    }
    for (uint64_t at = new_end; at < e.offset + e.bytes.size(); ++at) {
      ASSERT_EQ(e.bytes[at - e.offset], 0) << "byte " << at << " after the record";
    }
  }
  // Crossing pages and staying in one both came up.
  int crossed = 0, within = 0;
  for (const WriteThroughLog::Entry& e : log.entries) (e.bytes.size() > kDirectPage ? crossed : within) += 1;
  EXPECT_GT(crossed, 0);
  EXPECT_GT(within, 0);
  // Each was durable when its statement returned: a cut now that keeps
  // none of the writes to the files still gives every record back.
  fault.CutAfterWrites(0);
  f_owner.reset();
  fault.Crash(CrashModel::kKeepNone, 0);
  FileState again(NotesFile(), mem);
  ASSERT_EQ(Open(again), 0);
  EXPECT_EQ(Records(again), static_cast<int32_t>(statements.size()));
}

TEST(JournalOnDisk, IsMadeBesideTheDataFileAndPreallocated) {
  TempDir dir;
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  SetNote(f, "aa", 1);
  Add(f);
  CloseDataFile(f);
  EXPECT_EQ(ReadAll(dir.File("NOTES.JNL")).size(), std::min(kFirstJournalSize, JournalSize()));
}

}  // namespace
}  // namespace storage
