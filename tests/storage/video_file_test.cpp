// The program's own VIDEO.DAT through the statements: eight keys kept in
// step, PUT touching only the keys whose value changed, a blank video
// stored but in no key, and Ctrl-Break seen by the reading statements.

#include <gtest/gtest.h>

#include <set>

#include "runtime/break_flag.h"
#include "runtime/error_codes.h"
#include "runtime/packed_decimal.h"
#include "runtime/scoped_setting.h"
#include "storage/journal/journal.h"
#include "storage/statements/file_statements.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"

namespace storage {
namespace {

using namespace storage::testing;

// Fills one field in the record buffer only; a later Add or storage::Put stores it. Text shorter
// than the field is padded with blanks, so nothing of the old value stays behind, and longer text
// is cut at the field's width.
void Put(FileState& f, int field, const std::string& text) {
  const FieldDeclaration& fd = f.decl.field(field);
  for (size_t i = 0; i < fd.width; ++i) f.record[fd.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

void PutNumber(FileState& f, int field, int64_t value) {
  const FieldDeclaration& fd = f.decl.field(field);
  runtime::EncodePackedDecimal(value, std::span(f.record).subspan(fd.offset, fd.width), fd.digits);
}

// Starts from Clear so that nothing of the record read or added before carries over. It stops
// short of Add, which lets a caller set more, such as the memo, before storing.
void Video(FileState& f, int index, const std::string& title, const std::string& director) {
  Clear(f);
  PutNumber(f, vid::INDEX_NUM, index);
  PutNumber(f, vid::SEG_NUM, 1);
  Put(f, vid::TITLE, title);
  Put(f, vid::DIRECTOR, director);
}

void AddVideo(FileState& f, int index, const std::string& title, const std::string& director) {
  Video(f, index, title, director);
  Add(f);
}

// Drops the blank padding so that a field compares equal to the plain literal; an all-blank field
// gives an empty string.
std::string Text(const FileState& f, int field) {
  const FieldDeclaration& fd = f.decl.field(field);
  std::string s(f.record.begin() + fd.offset, f.record.begin() + fd.offset + fd.width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The files written since the log was cleared, once the checkpoint has
// written the statements' pending writes.
std::set<std::string> WrittenFiles(FaultFileSystem& fs) {
  CheckpointJournals();
  std::set<std::string> paths;
  for (const auto& call : fs.log()) {
    // A path without a slash is kept whole, as npos + 1 wraps to 0. The set counts a file once
    // however often it was written, and a cut-back is logged as a write too.
    if (call.op == FaultOp::kWrite) paths.insert(call.path.substr(call.path.rfind('/') + 1));
  }
  return paths;
}

TEST(VideoFile, PutWritesOnlyTheKeysWhoseValueChanged) {
  TempDir dir;
  ThrowOnHalt halts;
  FaultFileSystem fs(DefaultFileSystem());
  FileState f(VideoFile(), fs, dir.path());
  ASSERT_EQ(Create(f), 0);
  AddVideo(f, 1, "Alien", "Scott");
  AddVideo(f, 2, "Brazil", "Gilliam");

  struct Case {
    const char* name;
    int field;
    std::string value;
    std::set<std::string> files;
  };
  // The cases run in this order on record 1 and build on each other: the third finds "Ridley
  // Scott" left by the second, so only the letter case differs.
  const Case cases[] = {
      {"star rating is in no key", vid::STAR, "*****", {"VIDEO.DAT", "VIDEO.JNL"}},
      {"director: BYDIRECTOR only", vid::DIRECTOR, "Ridley Scott", {"VIDEO.DAT", "VIDEO.JNL", "VIDEO.K08"}},
      {"director, other letter case: same key value", vid::DIRECTOR, "RIDLEY SCOTT", {"VIDEO.DAT", "VIDEO.JNL"}},
      {"title: every key but BYINDEX",
       vid::TITLE,
       "Aliens",
       {"VIDEO.DAT", "VIDEO.JNL", "VIDEO.K02", "VIDEO.K03", "VIDEO.K04", "VIDEO.K05", "VIDEO.K06", "VIDEO.K07",
        "VIDEO.K08"}},
  };
  for (const auto& c : cases) {
    Get(f, 1);
    Put(f, c.field, c.value);
    // Writes still pending from the adds or the case before must go out before the log is cleared,
    // or they would be counted against this PUT.
    CheckpointJournals();
    fs.ClearLog();
    // Qualified to name the statement, not the helper above that fills a field.
    storage::Put(f);
    ASSERT_EQ(runtime::ErrorCode(), 0) << c.name;
    EXPECT_EQ(WrittenFiles(fs), c.files) << c.name;
  }
  // The memo is written only when it changed.
  Get(f, 1);
  // Overwrites five characters in place; the record's fields stay as read, so no key file is
  // expected below.
  f.memo.replace(0, 5, "Great");
  CheckpointJournals();
  fs.ClearLog();
  storage::Put(f);
  EXPECT_EQ(WrittenFiles(fs), (std::set<std::string>{"VIDEO.DAT", "VIDEO.JNL", "VIDEO.MEM"}));

  SetKey(f, vid::BYTITLE);
  Next(f);
  EXPECT_EQ(Text(f, vid::TITLE), "Aliens");
  EXPECT_EQ(f.memo.substr(0, 6), "Great ");
  SetKey(f, vid::BYDIRECTOR);
  Next(f);
  EXPECT_EQ(Text(f, vid::DIRECTOR), "Gilliam");
  Next(f);
  EXPECT_EQ(Text(f, vid::DIRECTOR), "RIDLEY SCOTT");
}

TEST(VideoFile, BlankVideoIsStoredButInNoKey) {
  TempDir dir;
  FileState f(VideoFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  Clear(f);
  Add(f);
  EXPECT_EQ(runtime::ErrorCode(), 0);
  EXPECT_EQ(Records(f), 1);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(RecordsOfKey(f, k), 0) << "key " << k;
  // Read by record number, since no key leads to this record.
  Get(f, 1);
  Delete(f);  // deleting it removes nothing from the keys
  EXPECT_EQ(runtime::ErrorCode(), 0);
  EXPECT_EQ(Records(f), 0);
}

int g_breaks = 0;
void CountBreak() { ++g_breaks; }

TEST(VideoFile, ReadingStatementsSeeCtrlBreak) {
  TempDir dir;
  FileState f(VideoFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  AddVideo(f, 1, "Alien", "Scott");
  const runtime::ScopedSetting<runtime::SetBreakHandler> count(&CountBreak);
  // Each raised break below must add exactly one: a break left pending would be counted again by
  // the next statement.
  g_breaks = 0;
  SetKey(f, vid::BYINDEX);
  runtime::RaiseBreak();
  Next(f);
  EXPECT_EQ(g_breaks, 1);
  EXPECT_EQ(Pointer(f), 1);  // the user went on: the read completes
  runtime::RaiseBreak();
  Get(f, 1);
  EXPECT_EQ(g_breaks, 2);
  runtime::RaiseBreak();
  Previous(f);
  EXPECT_EQ(g_breaks, 3);
}

TEST(VideoFile, ReopenedFileReadsTheSameRecordsInEveryOrder) {
  TempDir dir;
  {
    // The inner scope destroys this FileState before the second one opens the same files.
    FileState f(VideoFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    // Index numbers differ from record numbers on purpose: record 1 has index 3, record 2 index 1
    // and record 3 index 2, so BYINDEX must read 2, 3, 1.
    AddVideo(f, 3, "Casablanca", "Curtiz");
    AddVideo(f, 1, "Alien", "Scott");
    Video(f, 2, "brazil", "Gilliam");
    // Set after Video, whose Clear comes first, and before Add, which stores it.
    f.memo.assign(210, 'x');
    Add(f);
  }
  FileState f(VideoFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Open(f), 0);
  struct Case {
    int key;
    std::vector<int32_t> records;
  };
  const Case cases[] = {
      {vid::BYINDEX, {2, 3, 1}},
      {vid::BYTITLE, {2, 3, 1}},  // "brazil" sorts as BRAZIL
      {vid::BYDIRECTOR, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> read;
    SetKey(f, c.key);
    // Eof is asked before each Next, so the loop ends after the last record without a read past
    // it.
    while (Eof(f) == 0) {
      Next(f);
      read.push_back(Pointer(f));
    }
    EXPECT_EQ(read, c.records) << "key " << c.key;
  }
  Get(f, 3);
  EXPECT_EQ(f.memo, std::string(210, 'x'));
}

}  // namespace
}  // namespace storage
