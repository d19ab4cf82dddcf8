// Reads through the caches of a file set (record slots, memo blocks, key
// nodes) against the files themselves: whatever the order of ADD, PUT,
// DELETE and reads, the open file reads what a fresh open reads; a
// statement that fails leaves nothing in the caches that its files never
// got; and PUT and DELETE remove the key values of the record as it was
// read, whatever the caller did to the buffer since.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_set_check.h"
#include "runtime/error_codes.h"
#include "runtime/packed_decimal.h"
#include "storage/file/counting_file_layer.h"
#include "storage/file/crc16.h"
#include "storage/journal/journal.h"
#include "support/fault_file_layer.h"
#include "storage/statements/file_statements.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

int Number(const FileState& f) {
  return static_cast<int>(runtime::DecodePackedDecimal(std::span(f.record).subspan(6, 3), 5));
}

// What GET n reads: the error code, and the name, number and memo of a
// live record.
struct Slot {
  int error = 0;
  std::string name;
  int number = 0;
  std::string memo;
  bool operator==(const Slot&) const = default;
};

// Everything the statements read of a NOTES.DAT: every slot by number, and
// the record numbers and names in key order.
struct View {
  std::vector<Slot> slots;
  std::vector<std::pair<uint32_t, std::string>> by_name;
  bool operator==(const View&) const = default;
};

std::vector<Slot> ReadByNumber(FileState& f, uint32_t slots) {
  std::vector<Slot> out;
  for (uint32_t n = 1; n <= slots; ++n) {
    Get(f, static_cast<int32_t>(n));
    Slot s;
    s.error = runtime::ErrorCode();
    if (s.error == 0) s = {0, NoteName(f), Number(f), f.memo};
    out.push_back(s);
  }
  return out;
}

View Read(FileState& f) {
  View v;
  v.slots = ReadByNumber(f, f.files.header.slots);
  SetKey(f, 1);
  for (Next(f); runtime::ErrorCode() == 0; Next(f)) v.by_name.emplace_back(Pointer(f), NoteName(f));
  return v;
}

std::string Memo(std::mt19937& rng) {
  // Blank, one block, or several: the chains grow, shrink and free blocks.
  const size_t lengths[] = {0, 1, 40, 252, 253, 600};
  std::string memo(600, ' ');
  const size_t length = lengths[rng() % std::size(lengths)];
  for (size_t i = 0; i < length; ++i) memo[i] = static_cast<char>('a' + rng() % 26);
  return memo;
}

// Picks a live record and makes it current; false when there is none.
bool GetLive(FileState& f, std::mt19937& rng) {
  if (Records(f) == 0) return false;
  for (;;) {
    Get(f, static_cast<int32_t>(1 + rng() % f.files.header.slots));
    if (runtime::ErrorCode() == 0) return true;
  }
}

TEST(CachedReads, ReadWhatAFreshOpenReadsAfterEveryMixOfStatements) {
  const char* names[] = {"ash", "birch", "cedar", "elm", "fir", "oak"};
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    ThrowOnHalt halts;
    FileState f(NotesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    std::mt19937 rng(seed);
    for (int step = 1; step <= 600; ++step) {
      switch (rng() % 6) {
        case 0:
        case 1:
          SetNote(f, names[rng() % std::size(names)], static_cast<int>(rng() % 1000));
          f.memo = Memo(rng);
          Add(f);
          break;
        case 2:
          if (!GetLive(f, rng)) break;
          if (rng() % 2) SetNote(f, names[rng() % std::size(names)], Number(f));
          if (rng() % 2) f.memo = Memo(rng);
          SetNote(f, NoteName(f), static_cast<int>(rng() % 1000));
          Put(f);
          break;
        case 3:
          if (GetLive(f, rng)) Delete(f);
          break;
        case 4:
          SetKey(f, 1);
          for (int i = static_cast<int>(rng() % 8); i >= 0; --i) Next(f);
          break;
        default:
          if (f.files.header.slots > 0) Get(f, static_cast<int32_t>(1 + rng() % f.files.header.slots));
          break;
      }
      if (step % 60 != 0) continue;
      const View cached = Read(f);
      CloseDataFile(f);
      ASSERT_EQ(Open(f), 0);
      ASSERT_EQ(Read(f), cached) << "after step " << step;
    }
    CloseDataFile(f);
    EXPECT_EQ(CheckFileSet(DefaultFileSystem(), NotesFile(), dir.path()), std::vector<std::string>{});
  }
}

// A record read lately is read again from memory: GET of it reads neither
// the data file nor the memo file, and a PUT leaves the new bytes there.
TEST(CachedReads, ARecordReadOrWrittenLatelyIsNotReadAgain) {
  TempDir dir;
  CountingFileSystem fs;
  FileState f(NotesFile(), fs, dir.path());
  ASSERT_EQ(Create(f), 0);
  for (int i = 1; i <= 20; ++i) {
    SetNote(f, "n" + std::to_string(i), i);
    f.memo.assign(600, static_cast<char>('a' + i));
    Add(f);
  }
  CloseDataFile(f);
  ASSERT_EQ(Open(f), 0);
  auto reads = [&] { return fs.counts(dir.File("NOTES.DAT")).reads + fs.counts(dir.File("NOTES.MEM")).reads; };
  Get(f, 7);
  const uint64_t first = reads();
  Get(f, 7);
  Get(f, 7);
  EXPECT_EQ(reads(), first);
  SetNote(f, "seven", 77);
  f.memo.assign(600, 'z');
  Put(f);
  const uint64_t written = reads();
  Get(f, 3);
  Get(f, 7);
  EXPECT_EQ(NoteName(f), "seven");
  EXPECT_EQ(Number(f), 77);
  EXPECT_EQ(f.memo, std::string(600, 'z'));
  EXPECT_EQ(reads() - written, 4u);  // record 3 only: its slot and its memo's three blocks
}

// What the files themselves hold: a copy of the set without its journal,
// opened afresh (nothing replayed), read by number (a statement cut off
// half way may leave its key file naming a record the data file lacks).
std::vector<Slot> FilesHold(const TempDir& dir) {
  TempDir copy;
  for (const char* name : {"NOTES.DAT", "NOTES.MEM", "NOTES.K01"}) {
    std::filesystem::copy_file(dir.File(name), copy.File(name));
  }
  FileState f(NotesFile(), DefaultFileSystem(), copy.path());
  EXPECT_EQ(Open(f), 0);
  std::vector<Slot> slots = ReadByNumber(f, f.files.header.slots);
  CloseDataFile(f);
  return slots;
}

// A statement that stops half way, before its journal record is safe or
// while its writes go to the files, leaves the open file reading what the
// files hold: no slot or memo block it wrote stays cached.
TEST(CachedReads, AFailedStatementLeavesNothingCachedThatTheFilesLack) {
  struct Statement {
    const char* name;
    void (*run)(FileState&);
  };
  const Statement statements[] = {
      {"ADD into a freed slot",
       [](FileState& f) {
         SetNote(f, "new", 9);
         f.memo.assign(600, 'n');
         Add(f);
       }},
      {"PUT of the number and the comment",
       [](FileState& f) {
         Get(f, 3);
         SetNote(f, NoteName(f), 99);
         f.memo.assign(600, 'p');
         Put(f);
       }},
      {"DELETE",
       [](FileState& f) {
         Get(f, 1);
         Delete(f);
       }},
  };
  const FaultRule faults[] = {
      {FaultOp::kWrite, "NOTES.JNL", 1, ENOSPC},
      {FaultOp::kSync, "NOTES.JNL", 1, EIO},
      {FaultOp::kWrite, "NOTES.DAT", 1, EIO},
      {FaultOp::kWrite, "NOTES.MEM", 1, EIO},
  };
  for (const Statement& statement : statements) {
    for (const FaultRule& fault : faults) {
      SCOPED_TRACE(std::string(statement.name) + ", failing " + fault.path_contains +
                   (fault.op == FaultOp::kSync ? " flush" : " write"));
      TempDir dir;
      ThrowOnHalt halts;
      FaultFileSystem fs(DefaultFileSystem());
      FileState f(NotesFile(), fs, dir.path());
      ASSERT_EQ(Create(f), 0);
      for (int i = 1; i <= 3; ++i) {
        SetNote(f, "rec" + std::to_string(i), i);
        f.memo.assign(600, static_cast<char>('0' + i));
        Add(f);
      }
      Get(f, 2);
      Delete(f);                                            // slot 2 and its memo blocks are free for the ADD
      CheckpointJournals();                                 // the files hold every statement so far
      const std::vector<Slot> before = ReadByNumber(f, 3);  // and every slot is cached
      fs.AddRule(fault);
      bool halted = false;
      try {
        statement.run(f);
      } catch (const HaltThrown&) {
        halted = true;
      }
      if (!halted) continue;  // the statement made no such call
      EXPECT_EQ(fs.fired(), 1);
      const std::vector<Slot> held = FilesHold(dir);
      EXPECT_EQ(ReadByNumber(f, 3), held);
      // Before the record is safe nothing reaches the files at all.
      if (fault.path_contains == "NOTES.JNL") {
        EXPECT_EQ(held, before);
      }
    }
  }
}

void PutField(FileState& f, int field, const std::string& text) {
  const FieldDeclaration& fd = f.decl.field(field);
  for (size_t i = 0; i < fd.width; ++i) f.record[fd.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

std::string Text(const FileState& f, int field) {
  const FieldDeclaration& fd = f.decl.field(field);
  std::string s(f.record.begin() + fd.offset, f.record.begin() + fd.offset + fd.width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Video(FileState& f, int index, const std::string& title, const std::string& star) {
  Clear(f);
  const FieldDeclaration& fd = f.decl.field(vid::INDEX_NUM);
  runtime::EncodePackedDecimal(index, std::span(f.record).subspan(fd.offset, fd.width), fd.digits);
  const FieldDeclaration& sd = f.decl.field(vid::SEG_NUM);
  runtime::EncodePackedDecimal(1, std::span(f.record).subspan(sd.offset, sd.width), sd.digits);
  PutField(f, vid::TITLE, title);
  PutField(f, vid::STARRING, star);
  PutField(f, vid::COSTARRING, "Co " + star);
  PutField(f, vid::DIRECTOR, "Director " + title);
  PutField(f, vid::PRODUCER, "Producer " + title);
  PutField(f, vid::GENRE, "DR");
  PutField(f, vid::MPAA, "PG");
}

// The buffer changed between the read and the PUT or DELETE: the entries
// removed are those of the record as read, in every key, however it was
// read (by number, or in the order of one key, which compares only that
// key's value).
TEST(CachedReads, PutAndDeleteRemoveTheKeyValuesOfTheRecordAsRead) {
  struct Reading {
    const char* name;
    void (*read)(FileState&);  // makes "Middle" current
  };
  const Reading readings[] = {
      {"GET by number", [](FileState& f) { Get(f, 2); }},
      {"NEXT by title",
       [](FileState& f) {
         SetKey(f, vid::BYTITLE);
         Next(f);
         Next(f);
       }},
      {"PREVIOUS by star",
       [](FileState& f) {
         SetKey(f, vid::BYSTARRING);
         Previous(f);
         Previous(f);
       }},
  };
  for (const Reading& reading : readings) {
    for (const bool put : {true, false}) {
      SCOPED_TRACE(std::string(reading.name) + (put ? ", PUT" : ", DELETE"));
      TempDir dir;
      ThrowOnHalt halts;
      {
        FileState f(VideoFile(), DefaultFileSystem(), dir.path());
        ASSERT_EQ(Create(f), 0);
        Video(f, 1, "Alpha", "Star C");
        Add(f);
        Video(f, 2, "Middle", "Star B");
        Add(f);
        Video(f, 3, "Zulu", "Star A");
        Add(f);
        CloseDataFile(f);
        ASSERT_EQ(Open(f), 0);
        reading.read(f);
        ASSERT_EQ(Pointer(f), 2);
        // Every field of every key changed in the buffer.
        Video(f, 7, "Changed", "Other star");
        PutField(f, vid::GENRE, "CO");
        PutField(f, vid::COSTARRING, "Another");
        PutField(f, vid::MPAA, "R");
        if (put) {
          Put(f);
        } else {
          Delete(f);
        }
        ASSERT_EQ(runtime::ErrorCode(), 0);
        CloseDataFile(f);
      }
      EXPECT_EQ(CheckFileSet(DefaultFileSystem(), VideoFile(), dir.path()), std::vector<std::string>{});
      FileState f(VideoFile(), DefaultFileSystem(), dir.path());
      ASSERT_EQ(Open(f), 0);
      EXPECT_EQ(Records(f), put ? 3 : 2);
      for (int key = 1; key <= static_cast<int>(VideoFile().keys.size()); ++key) {
        EXPECT_EQ(RecordsOfKey(f, key), put ? 3 : 2) << "key " << key;
      }
      std::vector<std::string> titles;
      SetKey(f, vid::BYTITLE);
      for (Next(f); runtime::ErrorCode() == 0; Next(f)) titles.push_back(Text(f, vid::TITLE));
      const std::vector<std::string> expected =
          put ? std::vector<std::string>{"Alpha", "Changed", "Zulu"} : std::vector<std::string>{"Alpha", "Zulu"};
      EXPECT_EQ(titles, expected);
      CloseDataFile(f);
    }
  }
}

// A comment changed into one with the same CRC-16 is still written: PUT
// compares the memo with the one read, not a checksum of it.
TEST(CachedReads, PutWritesAChangedMemoWhoseCrcIsTheSame) {
  std::string old_memo(600, ' ');
  old_memo.replace(0, 12, "first draft.");
  std::string new_memo = old_memo;
  const uint16_t crc = Crc16({reinterpret_cast<const uint8_t*>(old_memo.data()), old_memo.size()});
  // With one character changed, some pair of bytes before it brings the
  // CRC back: a CRC-16 maps the 65,536 values of two bytes onto every CRC.
  new_memo[22] = 'x';
  bool found = false;
  for (int v = 0; v < 65536 && !found; ++v) {
    new_memo[20] = static_cast<char>(v & 0xFF);
    new_memo[21] = static_cast<char>(v >> 8);
    found = Crc16({reinterpret_cast<const uint8_t*>(new_memo.data()), new_memo.size()}) == crc;
  }
  ASSERT_TRUE(found);
  ASSERT_NE(new_memo, old_memo);
  TempDir dir;
  {
    FileState f(NotesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    SetNote(f, "note", 1);
    f.memo = old_memo;
    Add(f);
    CloseDataFile(f);
    ASSERT_EQ(Open(f), 0);
    Get(f, 1);
    f.memo = new_memo;
    Put(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  FileState f(NotesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Open(f), 0);
  Get(f, 1);
  EXPECT_EQ(f.memo, new_memo);
}

// A walk in key order reads the slots of records that lie side by side in
// the data file, as its leaf names them, in one call; a read of such a run
// that fails or comes back short is no error of the NEXT that made it, and
// nothing of it is cached: the NEXT reads its own slot
// alone, and every record still reads as it is.
TEST(CachedReads, AWalkInKeyOrderReadsSlotsSideBySideInOneCall) {
  TempDir dir;
  {
    FileState f(NotesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    for (int i = 1; i <= 10; ++i) {
      SetNote(f, "n" + std::to_string(100 + i), i);  // key order is record order
      Add(f);
    }
  }
  // How the first read of a run comes back: whole, failed, or short (half
  // the slots asked for, which must not be cached as the whole run).
  enum class FirstRun { kWhole, kFails, kShort };
  for (const bool forward : {true, false}) {
    for (const FirstRun first : {FirstRun::kWhole, FirstRun::kFails, FirstRun::kShort}) {
      const bool fail = first != FirstRun::kWhole;
      SCOPED_TRACE(std::string(forward ? "NEXT, " : "PREVIOUS, ") +
                   (first == FirstRun::kFails   ? "the first run fails"
                    : first == FirstRun::kShort ? "the first run comes back short"
                                                : "every read succeeds"));
      ThrowOnHalt halts;
      FaultFileSystem fs(DefaultFileSystem());
      FileState f(NotesFile(), fs, dir.path());
      ASSERT_EQ(Open(f), 0);
      fs.ClearLog();
      if (fail) {
        fs.AddRule({.op = FaultOp::kRead,
                    .path_contains = "NOTES.DAT",
                    .nth = 1,
                    .short_read = first == FirstRun::kShort});
      }
      SetKey(f, 1);
      auto move = [&] { forward ? Next(f) : Previous(f); };
      std::vector<int> read;
      for (move(); runtime::ErrorCode() == 0; move()) read.push_back(Number(f));
      EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable);
      std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(read, expected);
      size_t data_reads = 0;
      for (const FaultFileSystem::Call& c : fs.log())
        data_reads += c.op == FaultOp::kRead && c.path == dir.File("NOTES.DAT");
      // One run, or the failed run, slot 1 alone and a run of the rest.
      EXPECT_EQ(data_reads, fail ? 3u : 1u);
      EXPECT_EQ(fs.fired(), fail ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace storage
