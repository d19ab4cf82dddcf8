/*
 * Runs the file statements on files in temporary directories and checks error code, buffer,
 * POINTER, EOF and BOF after them. Small cases are written as scripts that one class plays step by
 * step; halts, buffering and closed files are tested by direct calls; long random runs are
 * compared with a model of the key kept in memory. The error code is not kept per file, so it has
 * to be read before the next statement runs. The scripts and the random runs each start on newly
 * created files, so record numbers count from 1.
 */
#include "storage/statements/file_statements.h"
#include "runtime/scoped_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "runtime/error_codes.h"
#include "storage/file/sync_policy.h"
#include "support/fault_file_layer.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// TYPES.DAT rows with a code; the description names the record ("#3").

// A statement script: each step is "OP [ARG] [-> EXPECTATIONS]". Ops:
//   ADD c  SETC c  PUT c  (set the code in the buffer first)  DEL  GET n  GETK c
//   SETK  SETV c  SETF  NEXT  PREV  SKIP n  REOPEN  CLEAR
// Expectations: e=N (error code, 0 when absent), c=XX (code in the buffer,
// '_' for a blank), p=N (POINTER), eof=N, bof=N, n=N (RECORDS of the key).
struct Script {
  const char* name;
  std::vector<const char*> steps;
};

// Plays a script on one FileState, so each step meets the buffer, the current record, the open
// files and the reading position that the steps before it left.
class StatementScript {
 public:
  explicit StatementScript(const TempDir& dir) : f_(TypesFile(), DefaultFileSystem(), dir.path()) {
    // EXPECT and not ASSERT: the return statement inside ASSERT does not compile in a constructor.
    EXPECT_EQ(Create(f_), 0);
    std::fill(f_.record.begin(), f_.record.end(), ' ');
    f_.record[0] = 'A';
  }

  void Play(const Script& s) {
    // A step that fails does not stop the script, since FAIL and EXPECT leave Step at most. The
    // first message of a script is therefore the one to look at; later ones may only follow from
    // it.
    for (size_t i = 0; i < s.steps.size(); ++i) Step(s.name, i + 1, s.steps[i]);
  }

 private:
  // Steps are split at blanks, so a blank in a code has to be written as '_': "__" stands for a
  // code of two blanks.
  static std::string Code(std::string c) {
    std::replace(c.begin(), c.end(), '_', ' ');
    return c;
  }

  void Step(const char* name, size_t number, const std::string& step) {
    const std::string where = std::string(name) + ", step " + std::to_string(number) + " '" + step + "'";
    // "ADD 05 -> p=1" gives the action "ADD 05 " and the expectations " p=1". Without an arrow,
    // find answers npos and substr takes the whole step. A negative argument such as "SKIP -1" is
    // no arrow, since '-' must be followed by '>'.
    std::string action = step.substr(0, step.find("->"));
    std::string expect = step.find("->") == std::string::npos ? "" : step.substr(step.find("->") + 2);
    std::istringstream in(action);
    std::string op, arg;
    in >> op >> arg;
    if (op == "ADD") {
      SetTypeCode(f_, Code(arg));
      Add(f_);
    } else if (op == "SETC") {
      SetTypeCode(f_, Code(arg));
    } else if (op == "PUT") {
      // Without an argument PUT writes the buffer as the earlier steps left it.
      if (!arg.empty()) SetTypeCode(f_, Code(arg));
      Put(f_);
    } else if (op == "DEL") {
      Delete(f_);
    } else if (op == "GET") {
      Get(f_, std::stoi(arg));
    } else if (op == "GETK") {
      // The value to look for is taken from the buffer, so after a miss the buffer still holds it:
      // "GETK 04 -> e=35 p=0 c=04".
      SetTypeCode(f_, Code(arg));
      GetByKey(f_, typ::CODEK);
    } else if (op == "SETK") {
      SetKey(f_, typ::CODEK);
    } else if (op == "SETV") {
      SetTypeCode(f_, Code(arg));
      SetKeyValue(f_, typ::CODEK);
    } else if (op == "SETF") {
      SetFile(f_);
    } else if (op == "NEXT") {
      Next(f_);
    } else if (op == "PREV") {
      Previous(f_);
    } else if (op == "SKIP") {
      Skip(f_, std::stoi(arg));
    } else if (op == "REOPEN") {
      CloseDataFile(f_);
      Open(f_);
    } else if (op == "CLEAR") {
      Clear(f_);
    } else {
      FAIL() << where << ": unknown op";
    }
    // Taken once, before the expectations below call the engine themselves (RecordsOfKey, Pointer,
    // Eof), so that e= speaks of the step and not of its checks.
    const int code = runtime::ErrorCode();
    std::istringstream ex(expect);
    std::string item;
    bool code_checked = false;
    while (ex >> item) {
      const std::string key = item.substr(0, item.find('='));
      const std::string value = item.substr(item.find('=') + 1);
      if (key == "e") {
        EXPECT_EQ(code, std::stoi(value)) << where;
        code_checked = true;
      } else if (key == "c") {
        EXPECT_EQ(TypeCode(f_), Code(value)) << where;
      } else if (key == "p") {
        EXPECT_EQ(Pointer(f_), std::stoi(value)) << where;
      } else if (key == "eof") {
        EXPECT_EQ(Eof(f_), std::stoi(value)) << where;
      } else if (key == "bof") {
        EXPECT_EQ(Bof(f_), std::stoi(value)) << where;
      } else if (key == "n") {
        EXPECT_EQ(RecordsOfKey(f_, typ::CODEK), std::stoi(value)) << where;
      } else {
        ADD_FAILURE() << where << ": unknown expectation " << item;
      }
    }
    // A step that names no e= must succeed, so a setup step such as a plain "ADD 02" is checked
    // too. A step that is meant to fail has to say so.
    if (!code_checked) {
      EXPECT_EQ(code, 0) << where << " (error " << runtime::ErrorText(code) << ")";
    }
  }

  FileState f_;
};

// Each script gets its own directory. The locals are destroyed in reverse order: the file state
// goes first, while halts are still thrown and the directory still exists. A halt is not caught
// here, so it fails the test and the remaining scripts do not run.
void RunScripts(const std::vector<Script>& scripts) {
  for (const Script& s : scripts) {
    TempDir dir;
    ThrowOnHalt halts;
    StatementScript run(dir);
    run.Play(s);
  }
}

// EOF comes with the read of the last entry, not with a failing read after it; only the next NEXT
// gives 33. In the third script that failing NEXT leaves the 99 in the buffer but takes away the
// current record (p=0), and PREV then reads the last entry again.
TEST(FileStatements, EmptyKeyAndOneRecord) {
  RunScripts({
      {"empty key", {"SETK -> eof=1 bof=1", "NEXT -> e=33 eof=1", "PREV -> e=33 bof=1", "SKIP 1 -> eof=1 bof=1"}},
      {"only blank codes: stored, but not in the key",
       {"ADD __ -> p=1 n=0", "SETK -> eof=1 bof=1", "NEXT -> e=33 eof=1", "SETF", "NEXT -> c=__ p=1 eof=1"}},
      {"one record",
       {"ADD 05", "SETK -> eof=0 bof=0", "NEXT -> c=05 p=1 eof=1", "SETC 99", "NEXT -> e=33 c=99 p=0 eof=1",
        "PREV -> c=05 p=1 bof=1"}},
      {"ERROR after a successful statement is empty", {"ADD 01", "GET 1 -> e=0 c=01"}},
  });
}

// SETV places the position by value, whether or not an entry has it. With 02, 04, 06, the value 03
// lies in a gap, so NEXT gives 04 and PREV gives 02; the value 04 is an entry not yet read, so
// either direction gives 04. Entries with equal codes are ordered by record number: 05, 03, 05
// added in turn stand in the key as records 2, 1, 3.
TEST(FileStatements, SetByValue) {
  RunScripts({
      {"between: NEXT the greater", {"ADD 02", "ADD 04", "ADD 06", "SETV 03 -> eof=0 bof=0", "NEXT -> c=04 p=2"}},
      {"between: PREVIOUS the smaller", {"ADD 02", "ADD 04", "ADD 06", "SETV 03", "PREV -> c=02 p=1 bof=1"}},
      {"equal: NEXT reads it", {"ADD 02", "ADD 04", "ADD 06", "SETV 04", "NEXT -> c=04 p=2"}},
      {"equal: PREVIOUS reads it", {"ADD 02", "ADD 04", "ADD 06", "SETV 04", "PREV -> c=04 p=2"}},
      {"below the first: BOF at once",
       {"ADD 02", "ADD 04", "SETV 01 -> bof=1 eof=0", "NEXT -> c=02 bof=0", "SETV 01", "PREV -> e=33 bof=1"}},
      {"equal to the first: no BOF", {"ADD 02", "ADD 04", "SETV 02 -> bof=0", "PREV -> c=02 bof=1"}},
      {"beyond every entry",
       {"ADD 02", "ADD 04", "ADD 06", "SETV 99 -> eof=1", "NEXT -> e=33 eof=1", "PREV -> c=06 p=3 bof=0"}},
      {"beyond: PREVIOUS at once", {"ADD 02", "ADD 06", "SETV 99", "PREV -> c=06", "PREV -> c=02 bof=1"}},
      {"duplicates: the lowest record number",
       {"ADD 05", "ADD 03", "ADD 05", "SETV 05", "NEXT -> p=1", "NEXT -> p=3 eof=1"}},
      {"GET by key: exact only", {"ADD 05", "ADD 03", "ADD 05", "GETK 05 -> p=1", "GETK 04 -> e=35 p=0 c=04"}},
  });
}

// SKIP moves the position without reading. From a fresh SET a negative count goes back from the
// end: with ten entries, SKIP -3 stops after the seventh and NEXT reads 08. The two ways to reach
// EOF differ: SKIP 10 stands on the last entry, so PREV reads 09, while SKIP 20 runs past it, so
// PREV reads 10 and NEXT starts again at 01.
TEST(FileStatements, SkipAndItsEnds) {
  // Added in order to an empty file, so code and record number agree: GET 7 brings code 07.
  std::vector<const char*> ten = {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "ADD 05",
                                  "ADD 06", "ADD 07", "ADD 08", "ADD 09", "ADD 10"};
  // Puts the ten ADDs in front of a case's own steps. Step numbers in a failure message count
  // them, so the first own step is step 11. Copying the pointers is enough, because string
  // literals live as long as the program.
  auto with = [&](std::vector<const char*> steps) {
    std::vector<const char*> all = ten;
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
  };
  RunScripts({
      {"SET; SKIP 3; NEXT reads the fourth", with({"SETK", "SKIP 3 -> eof=0", "NEXT -> c=04"})},
      {"SET; SKIP -1; NEXT reads the last", with({"SETK", "SKIP -1", "NEXT -> c=10 eof=1"})},
      {"SET; SKIP -3; three NEXTs read the last three",
       with({"SETK", "SKIP -3", "NEXT -> c=08", "NEXT -> c=09", "NEXT -> c=10 eof=1"})},
      {"SKIP beyond the end: on the last with EOF, NEXT then reads the first",
       with({"SETK", "SKIP 20 -> eof=1 bof=0", "NEXT -> c=01 bof=0"})},
      {"SKIP beyond the end: PREVIOUS reads the last", with({"SETK", "SKIP 20", "PREV -> c=10"})},
      {"SKIP exactly onto the last: no start-pending", with({"SETK", "SKIP 10 -> eof=1", "PREV -> c=09"})},
      {"SKIP before the start: on the first with BOF, NEXT reads it",
       with({"SETK", "SKIP -20 -> bof=1 eof=0", "NEXT -> c=01"})},
      {"SET; SKIP -14 on ten entries: NEXT reads entry 1, EOF after the tenth",
       with({"SETK", "SKIP -14", "NEXT -> c=01 eof=0", "NEXT -> c=02 eof=0", "NEXT -> c=03 eof=0", "NEXT -> c=04 eof=0",
             "NEXT -> c=05 eof=0", "NEXT -> c=06 eof=0", "NEXT -> c=07 eof=0", "NEXT -> c=08 eof=0",
             "NEXT -> c=09 eof=0", "NEXT -> c=10 eof=1", "NEXT -> e=33 eof=1"})},
      {"SET by value; SKIP -1; NEXT reads the entry found", with({"SETV 05", "SKIP -1", "NEXT -> c=05"})},
      {"... also when it is the first", with({"SETV 00", "SKIP -1 -> bof=1", "NEXT -> c=01"})},
      {"NEXT; SKIP -1; NEXT reads it twice", with({"SETK", "NEXT", "NEXT -> c=02", "SKIP -1", "NEXT -> c=02"})},
      {"... also at the first", with({"SETK", "NEXT -> c=01 bof=0", "SKIP -1 -> bof=1", "NEXT -> c=01"})},
      {"SKIP reads nothing", with({"GET 7", "SETK", "SKIP 2 -> c=07 p=7"})},
      {"SKIP 0 does nothing", with({"SETK", "NEXT", "SKIP 0", "NEXT -> c=02"})},
  });
}

// A GET that finds nothing leaves the buffer alone but drops the current record, which is why the
// PUT after it gives 33. GET by number does not touch the sequence: after NEXT on 01 and GET 3,
// NEXT still reads 02. PUT 07 replaces the key entry, so a lookup of 01 then gives 35. In the last
// script the blank record is stored as number 2 while the key stays at one entry.
TEST(FileStatements, GetDeletePutAndTheCurrentRecord) {
  RunScripts({
      {"GET 0, deleted, beyond: 35, buffer unchanged, no current record",
       {"ADD 01", "ADD 02", "ADD 03", "GET 2", "DEL", "GET 1 -> c=01 p=1", "GET 0 -> e=35 c=01 p=0",
        "GET 2 -> e=35 c=01 p=0", "GET 4 -> e=35 c=01 p=0", "GET -1 -> e=35 p=0", "PUT -> e=33"}},
      {"GET on a file without live records", {"ADD 01", "GET 1", "DEL", "GET 1 -> e=35 p=0"}},
      {"DELETE twice", {"ADD 01", "GET 1", "DEL -> p=0", "DEL -> e=33"}},
      {"PUT right after OPEN", {"ADD 01", "REOPEN -> eof=1 bof=1 p=0", "PUT -> e=33", "DEL -> e=33"}},
      {"PUT keeps the record current", {"ADD 01", "GET 1", "PUT 07 -> p=1", "GETK 07 -> p=1", "GETK 01 -> e=35"}},
      {"GET leaves the sequence alone", {"ADD 01", "ADD 02", "ADD 03", "SETK", "NEXT", "GET 3", "NEXT -> c=02"}},
      {"CLEAR blanks the buffer, nothing else", {"ADD 01", "GET 1", "CLEAR -> p=1 c=__", "ADD -> p=2 n=1"}},
  });
}

// In record order the ends are the lowest and highest live slots, not slot 1 and the last slot.
// With 2 and 5 of five slots deleted, reading goes 1, 3, 4 and EOF comes on 4. EOF also follows
// changes without a read: standing on 2 of 3, deleting 3 sets it at once.
TEST(FileStatements, RecordOrder) {
  RunScripts({
      {"passes deleted slots, EOF on the highest live record",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "ADD 05", "GET 2", "DEL", "GET 5", "DEL", "SETF",
        "NEXT -> p=1 bof=0 eof=0", "NEXT -> p=3", "NEXT -> p=4 eof=1", "NEXT -> e=33 eof=1", "PREV -> p=4",
        "PREV -> p=3", "PREV -> p=1 bof=1", "PREV -> e=33 bof=1", "NEXT -> p=1"}},
      {"PREVIOUS from the start reads the highest", {"ADD 01", "ADD 02", "SETF", "PREV -> p=2 eof=0"}},
      {"no live records", {"ADD 01", "GET 1", "DEL", "SETF -> eof=1 bof=1", "NEXT -> e=33"}},
      {"deleting the highest at the position: EOF",
       {"ADD 01", "ADD 02", "ADD 03", "SETF", "NEXT", "NEXT -> p=2 eof=0", "GET 3", "DEL", "GET 2", "DEL -> eof=1"}},
      {"deleting the highest after the position leaves the position on the new highest: EOF",
       {"ADD 01", "ADD 02", "ADD 03", "SETF", "NEXT", "NEXT -> p=2 eof=0", "GET 3", "DEL -> eof=1",
        "NEXT -> e=33 eof=1", "PREV -> p=2"}},
      {"PREVIOUS reaches BOF on the lowest live slot when slot 1 is deleted",
       {"ADD 01", "ADD 02", "ADD 03", "GET 1", "DEL", "SETF", "PREV -> p=3 bof=0", "PREV -> p=2 bof=1",
        "PREV -> e=33 bof=1", "NEXT -> p=2"}},
  });
}

// Deleting the record at the position leaves the position in the gap. With 01 to 04 and 02
// deleted, NEXT gives 03 and PREV gives 01; SKIP 1 uses up 03, so NEXT gives 04. Deleting an entry
// elsewhere must not make NEXT pass over a record, yet PREV may give the position's own record
// once more, as the script with GET 1 after reading 03 expects.
TEST(FileStatements, DeleteMovesTheKeyPosition) {
  RunScripts({
      {"NEXT after deleting at the position reads the one that followed",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETK", "NEXT", "NEXT -> c=02", "DEL", "NEXT -> c=03"}},
      {"PREVIOUS after deleting at the position reads the one before",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETK", "NEXT", "NEXT -> c=02", "DEL", "PREV -> c=01"}},
      {"deleting the first entry at the position",
       {"ADD 01", "ADD 02", "ADD 03", "SETK", "NEXT -> c=01", "DEL", "NEXT -> c=02 bof=0"}},
      {"deleting the first entry, then PREVIOUS", {"ADD 01", "ADD 02", "SETK", "NEXT", "DEL", "PREV -> e=33 bof=1"}},
      {"deleting the last entry at the position: EOF",
       {"ADD 01", "ADD 02", "ADD 03", "SETK", "SKIP 3", "GET 3", "DEL -> eof=1", "NEXT -> e=33", "PREV -> c=02"}},
      {"SKIP after the delete starts from the neighbour",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETK", "NEXT", "NEXT", "DEL", "SKIP 1", "NEXT -> c=04"}},
      {"deleting before the position does not skip a record",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETK", "NEXT", "NEXT", "NEXT -> c=03", "GET 1", "DEL",
        "NEXT -> c=04 eof=1"}},
      {"deleting before the position in its leaf: PREVIOUS reads the position's record again",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETK", "NEXT", "NEXT", "NEXT -> c=03", "GET 1", "DEL", "PREV -> c=03",
        "PREV -> c=02 bof=1"}},
      {"deleting the only record", {"ADD 01", "SETK", "NEXT", "DEL -> eof=1 bof=1", "NEXT -> e=33", "PREV -> e=33"}},
      {"deleting the last entry after the position: EOF",
       {"ADD 01", "ADD 02", "ADD 03", "SETK", "NEXT", "NEXT -> c=02 eof=0", "GET 3", "DEL -> eof=1", "NEXT -> e=33",
        "PREV -> c=02", "PREV -> c=01"}},
      {"deleting the first entry before the position: BOF",
       {"ADD 01", "ADD 02", "ADD 03", "SETK", "NEXT", "NEXT -> c=02 bof=0", "GET 1", "DEL -> bof=1 eof=0",
        "NEXT -> c=03 eof=1"}},
      {"the entry SET by value found, deleted before any read: NEXT reads the one that followed",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETV 03", "GET 3", "DEL", "NEXT -> c=04"}},
      {"... and PREVIOUS the one before",
       {"ADD 01", "ADD 02", "ADD 03", "ADD 04", "SETV 03", "GET 3", "DEL", "PREV -> c=02"}},
      {"... the first entry: PREVIOUS finds nothing before it",
       {"ADD 01", "ADD 02", "SETV 01", "GET 1", "DEL", "PREV -> e=33 bof=1", "NEXT -> c=02"}},
  });
}

// The position is a place in the key order, not a record to be followed. When PUT turns the 02
// just read into 05, NEXT goes on with 04 and then meets the same record again as 05. After SETV
// 05 the position is the value 05 until a read replaces it: an ADD 06 before the read is found by
// NEXT, but once 06 has been read, an added 05 lies behind it and NEXT gives 08.
TEST(FileStatements, ChangesKeepTheReadingPosition) {
  RunScripts({
      {"ADD after the position is read next",
       {"ADD 02", "ADD 04", "ADD 06", "SETK", "NEXT -> c=02", "ADD 03", "NEXT -> c=03", "NEXT -> c=04"}},
      {"ADD before the position is not read",
       {"ADD 02", "ADD 04", "SETK", "NEXT", "NEXT -> c=04 eof=1", "ADD 01 -> eof=1", "NEXT -> e=33", "PREV -> c=04"}},
      {"ADD beyond the last entry clears EOF",
       {"ADD 02", "ADD 04", "SETK", "NEXT", "NEXT -> eof=1", "ADD 09 -> eof=0", "NEXT -> c=09 eof=1"}},
      {"PUT moving the position's record: NEXT reads what followed it",
       {"ADD 02", "ADD 04", "ADD 06", "SETK", "NEXT -> c=02", "PUT 05", "NEXT -> c=04", "NEXT -> c=05",
        "NEXT -> c=06 eof=1"}},
      {"PUT of the last to the front: EOF", {"ADD 02", "ADD 04", "SETK", "SKIP 2", "GET 2", "PUT 01 -> bof=1"}},
      {"NEXT from a position SET by value takes the value of the record it read",
       {"ADD 04", "ADD 06", "ADD 08", "SETV 05", "NEXT -> c=06", "ADD 05", "NEXT -> c=08"}},
      {"... and PREVIOUS then", {"ADD 04", "ADD 06", "ADD 08", "SETV 05", "NEXT -> c=06", "ADD 05", "PREV -> c=05"}},
      {"... also on the last entry", {"ADD 04", "ADD 06", "SETV 05", "NEXT -> c=06 eof=1", "ADD 05", "NEXT -> e=33"}},
      {"SET by value keeps its meaning after an ADD", {"ADD 02", "ADD 08", "SETV 05", "ADD 06", "NEXT -> c=06"}},
  });
}

TEST(FileStatements, ClosedFile) {
  TempDir dir;
  ThrowOnHalt halts;
  {
    // This state ends with the block, so the one below finds the files on disk but starts with
    // them closed.
    FileState f(TypesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    SetTypeCode(f, "01");
    Add(f);
  }
  FileState f(TypesFile(), DefaultFileSystem(), dir.path());
  Next(f);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable);
  Previous(f);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable);
  Put(f);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable);
  Delete(f);
  EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable);
  Skip(f, 3);
  EXPECT_EQ(runtime::ErrorCode(), 0);
  EXPECT_EQ(Eof(f), 1);
  EXPECT_EQ(Bof(f), 1);
  EXPECT_EQ(Pointer(f), 0);
  // None of the statements so far has opened the files: NEXT, PREVIOUS, PUT and DELETE only give
  // their error, and SKIP gives none. RECORDS, GET and SET, which follow, open them on their own.
  EXPECT_FALSE(f.files.open);
  EXPECT_EQ(Records(f), 1);  // opens the file
  EXPECT_TRUE(f.files.open);
  CloseDataFile(f);
  Get(f, 1);
  EXPECT_EQ(Pointer(f), 1);
  CloseDataFile(f);
  SetKey(f, typ::CODEK);
  Next(f);
  EXPECT_EQ(TypeCode(f), "01");
}

// The stop of an automatic open names the file that failed, not the data
// file it belongs to.
TEST(FileStatements, AutomaticOpenFailureNamesTheFileThatFailed) {
  struct Case {
    const char* name;
    const char* file;
    void (*damage)(const std::string& path);
    int code;
  };
  const Case cases[] = {
      {"zero-length key file", "VIDEO.K02", [](const std::string& p) { Truncate(p, 0); }, runtime::kInvalidKeyFile},
      {"missing key file", "VIDEO.K05", [](const std::string& p) { std::remove(p.c_str()); },
       runtime::kKeyFileMustBeRebuilt},
      {"memo file with a wrong signature", "VIDEO.MEM", [](const std::string& p) { PatchBytes(p, 0, "XX"); },
       runtime::kInvalidMemoFile},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ThrowOnHalt halts;
    {
      FileState f(VideoFile(), DefaultFileSystem(), dir.path());
      ASSERT_EQ(Create(f), 0);
    }
    // The damage is done after the files were created and that state is gone, so it is met by the
    // automatic open below.
    c.damage(dir.File(c.file));
    FileState f(VideoFile(), DefaultFileSystem(), dir.path());
    try {
      // SET names key 1, while the damaged files are K02, K05 and MEM: the automatic open takes in
      // the whole set, so a file that the statement does not ask for can halt it.
      SetKey(f, 1);
      ADD_FAILURE() << c.name << ": no halt";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.error_code, c.code) << c.name;
      EXPECT_EQ(h.halt.place, "ERROR IN SET") << c.name;
      EXPECT_EQ(h.halt.detail, dir.File(c.file)) << c.name;
    }
  }
}

TEST(FileStatements, UnreadableMemoFileStopNamesTheMemoFile) {
  TempDir dir;
  ThrowOnHalt halts;
  {
    FileState f(VideoFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
  }
  FaultFileSystem fs(DefaultFileSystem());
  // Fails opens of the memo file with EACCES from the first one on; the last field, 0, means no
  // limit on how often, where 1 would mean once. The files were created through the plain file
  // system, so the rule meets only the statement's own open.
  fs.AddRule(FaultRule{FaultOp::kOpen, "VIDEO.MEM", 1, EACCES, false, 0});
  FileState f(VideoFile(), fs, dir.path());
  try {
    Get(f, 1);
    ADD_FAILURE() << "no halt";
  } catch (const HaltThrown& h) {
    EXPECT_EQ(h.halt.error_code, runtime::kAccessDenied);
    EXPECT_EQ(h.halt.detail, dir.File("VIDEO.MEM"));
  }
}

TEST(FileStatements, AutomaticOpenFailureAndWrongKeyHalt) {
  TempDir dir;
  ThrowOnHalt halts;
  // Nothing has been created in the directory yet, so GET's automatic open has no data file to
  // find. The Create further down has to stay after this part.
  FileState missing(TypesFile(), DefaultFileSystem(), dir.path());
  try {
    Get(missing, 1);
    ADD_FAILURE() << "no halt";
  } catch (const HaltThrown& h) {
    EXPECT_EQ(h.halt.error_code, runtime::kFileNotFound);
    EXPECT_EQ(h.halt.place, "ERROR FROM GET");
    EXPECT_EQ(h.halt.detail, dir.File("TYPES.DAT"));
  }
  FileState f(TypesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  struct Case {
    const char* name;
    void (*call)(FileState&);
    const char* place;
  };
  // A key number the file does not have halts the statement instead of setting an error code, and
  // the place names the statement that was called. The cases share one open file, so a halt must
  // leave it fit for the next call.
  const Case cases[] = {
      {"SET(key 0)", [](FileState& s) { SetKey(s, 0); }, "ERROR IN SET"},
      {"SET(key 2, key 2)", [](FileState& s) { SetKeyValue(s, 2); }, "ERROR IN SET"},
      {"GET(key 5)", [](FileState& s) { GetByKey(s, 5); }, "ERROR FROM GET"},
      {"RECORDS(key 9)", [](FileState& s) { RecordsOfKey(s, 9); }, "ERROR IN RECORDS"},
  };
  for (const auto& c : cases) {
    try {
      c.call(f);
      ADD_FAILURE() << c.name << ": no halt";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.error_code, runtime::kInvalidRecordDeclaration) << c.name;
      EXPECT_EQ(h.halt.place, c.place) << c.name;
    }
  }
}

TEST(FileStatements, BufferReadsAheadAndStaysInStepWithWrites) {
  TempDir dir;
  FileState f(TypesFile(), DefaultFileSystem(), dir.path());
  ASSERT_EQ(Create(f), 0);
  for (int i = 0; i < 40; ++i) {
    SetTypeCode(f, std::to_string(10 + i));
    Add(f);
  }
  struct Case {
    double amount;
    uint32_t slots;
  };
  // The amount is read in three ways. Up to 1 it is a share of the file: 0.25 of 40 records is 10
  // slots. Above that it is a number of slots, cut to a whole number and held to the file's size:
  // 7.9 gives 7 and 1000 gives 40. Larger still it is bytes at 38 a slot: 38 * 27 + 5 = 1031 gives
  // 27, and 1e6 is again held to 40. Zero and below give no cache.
  const Case cases[] = {{0, 0}, {-1, 0}, {0.25, 10}, {1, 40}, {7.9, 7}, {1000, 40}, {38 * 27 + 5, 27}, {1e6, 40}};
  for (const auto& c : cases) {
    Flush(f);
    Buffer(f, c.amount);
    EXPECT_EQ(f.files.cache.capacity(), c.slots) << "amount " << c.amount;
  }
  Buffer(f, 0.25);
  SetFile(f);
  Next(f);
  EXPECT_EQ(TypeCode(f), "10");
  // Slots 1 to 10 are cached now; a change to slot 3 is seen by the next read.
  Get(f, 3);
  SetTypeCode(f, "99");
  Put(f);
  // GET and PUT of slot 3 have not moved the sequence, so this reads slot 2 (code 11), and the
  // NEXT after it reads slot 3 with its new code.
  Next(f);
  EXPECT_EQ(TypeCode(f), "11");
  Next(f);
  EXPECT_EQ(TypeCode(f), "99");
  Get(f, 4);
  Delete(f);
  Next(f);
  EXPECT_EQ(Pointer(f), 5);  // the deleted slot 4 is passed over from the cache too
  // Room for two slots of 38 bytes, so the ten asked for below become two. The limit is not tied
  // to this file, so it is raised again afterwards, to 16777216 bytes.
  SetCacheMemoryLimit(38 * 2);
  Buffer(f, 10);
  EXPECT_EQ(f.files.cache.capacity(), 2u);  // limited by the memory the caches may take
  SetCacheMemoryLimit(size_t{16} << 20);
  EXPECT_TRUE(ReleaseCacheMemory());
  EXPECT_EQ(f.files.cache.capacity(), 0u);
  SetFile(f);
  int read = 0;
  // Reading has to work just as well once the cache is gone. EOF is set by the read of the last
  // live record, so no NEXT in this loop may fail; 40 records less the deleted slot 4 make 39.
  while (Eof(f) == 0) {
    Next(f);
    ASSERT_EQ(runtime::ErrorCode(), 0);
    ++read;
  }
  EXPECT_EQ(read, 39);
}

// The model of one key: (code, record) pairs in key order.
using Entry = std::pair<std::string, uint32_t>;

TEST(FileStatements, RandomChangesReadEveryRecordOnceInKeyOrder) {
  const runtime::ScopedSetting<SetDeferredSync> deferred(true);
  // Fixed seeds, so that a failing run can be repeated; the trace names the seed.
  for (uint32_t seed : {1u, 7u, 42u, 2024u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir dir;
    ThrowOnHalt halts;
    FileState f(TypesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    LiveCodes live;
    // One code in about twenty is blank and so stays out of the key. The others come from 6 * 26 =
    // 156 values for several hundred ADDs, so many codes are equal and the order by record number
    // is put to the test.
    auto random_code = [&] {
      if (rng() % 20 == 0) return std::string("  ");
      return std::string(1, char('A' + rng() % 6)) + char('A' + rng() % 26);
    };
    const int operations = 700 + static_cast<int>(rng() % 300);
    for (int i = 0; i < operations; ++i) {
      // An empty file can only take an ADD. Otherwise two of three steps add, so the file grows
      // while deletes are spread among them.
      if (live.empty() || rng() % 3 != 0) {
        ASSERT_EQ(AddRemembered(f, random_code(), &live), 0);
      } else {
        ASSERT_EQ(DeleteRemembered(f, GetOneOf(f, rng, &live), &live), 0);
      }
    }
    std::vector<Entry> expected;
    for (const auto& [n, code] : live) {
      // The pair is turned round to (code, record), so that a plain sort gives the key's order: by
      // code, then by record number among equal codes.
      if (code != "  ") expected.emplace_back(code, n);
    }
    std::sort(expected.begin(), expected.end());
    // The two counts differ by the blank records, which the file holds and the key does not.
    ASSERT_EQ(RecordsOfKey(f, typ::CODEK), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(Records(f), static_cast<int32_t>(live.size()));

    std::vector<std::pair<uint32_t, std::string>> in_key_order;
    for (const auto& [code, n] : expected) in_key_order.emplace_back(n, code);
    SetKey(f, typ::CODEK);
    EXPECT_EQ(WalkCodes(f, true, expected.size()), in_key_order);
    // The walk before has left the position at the end, so SET starts anew; PREVIOUS after a fresh
    // SET begins with the last entry.
    SetKey(f, typ::CODEK);
    auto backward = WalkCodes(f, false, expected.size());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, in_key_order);

    // Walking forward and deleting at random: NEXT after a DELETE at the
    // position reads the record that followed it.
    std::vector<Entry> kept;
    SetKey(f, typ::CODEK);
    size_t at = 0;
    // `expected` stays as it was before the deletes, since removing the entry just read must
    // neither hide nor repeat a later one. The bound on `at` ends the loop if EOF fails to come;
    // an EOF that comes too early shows in the check after the loop.
    while (Eof(f) == 0 && at < expected.size()) {
      Next(f);
      ASSERT_EQ(runtime::ErrorCode(), 0);
      ASSERT_EQ(Entry(TypeCode(f), Pointer(f)), expected[at]) << "entry " << at;
      if (rng() % 3 == 0) {
        Delete(f);
        ASSERT_EQ(runtime::ErrorCode(), 0);
      } else {
        kept.push_back(expected[at]);
      }
      ++at;
    }
    EXPECT_EQ(at, expected.size());
    std::vector<Entry> after;
    SetKey(f, typ::CODEK);
    // Lets in one entry more than was kept, so a surplus entry shows as a difference below instead
    // of an endless loop.
    while (Eof(f) == 0 && after.size() <= kept.size()) {
      Next(f);
      ASSERT_EQ(runtime::ErrorCode(), 0);
      after.emplace_back(TypeCode(f), static_cast<uint32_t>(Pointer(f)));
    }
    EXPECT_EQ(after, kept);
  }
  // Runs while `deferred` is still in scope, so the syncs put off by the runs are dealt with
  // before the setting ends.
  SyncDeferred();
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// Reading in key order while the records change under the position: after
// every ADD, PUT or DELETE the next NEXT (PREVIOUS) reads the first entry
// after (the last entry before) the old position in the key as it now is.
TEST(FileStatements, RandomChangesDuringAWalkKeepThePosition) {
  const runtime::ScopedSetting<SetDeferredSync> deferred(true);
  for (bool forward : {true, false}) {
    for (uint32_t seed : {3u, 11u, 99u}) {
      SCOPED_TRACE(std::string(forward ? "NEXT" : "PREVIOUS") + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      TempDir dir;
      ThrowOnHalt halts;
      FileState f(TypesFile(), DefaultFileSystem(), dir.path());
      ASSERT_EQ(Create(f), 0);
      // The model of the key: a set of (code, record) pairs has the key's order by itself and can
      // be searched for a position whose entry is gone.
      std::set<Entry> key;
      auto random_code = [&] {
        if (rng() % 25 == 0) return std::string("  ");
        return std::string(1, char('A' + rng() % 4)) + char('A' + rng() % 26);
      };
      // An ASSERT in here returns from the lambda only; the test itself goes on. A blank code is
      // added to the file but not to the model, and the record number is taken from POINTER, which
      // ADD leaves on the new record.
      auto add = [&] {
        std::string code = random_code();
        SetTypeCode(f, code);
        Add(f);
        ASSERT_EQ(runtime::ErrorCode(), 0);
        if (code != "  ") key.emplace(code, static_cast<uint32_t>(Pointer(f)));
      };
      for (int i = 0; i < 300; ++i) add();

      SetKey(f, typ::CODEK);
      bool have_position = false;
      Entry position;
      int reads = 0;
      // The bound ends a walk that never reaches the end of the key. A step adds 0 to 3 records in
      // two of six cases, half a record per read on average, so a walk that works uses up the
      // entries long before it.
      for (int guard = 0; guard < 3000; ++guard) {
        std::optional<Entry> expected;
        if (forward) {
          // The first entry strictly after the position, even when the position's own entry was
          // deleted or moved. Among equal codes the record number decides: after ("BC", 12) comes
          // ("BC", 40), if it is there. The other branch takes the last entry strictly before the
          // position in the same way.
          auto it = have_position ? key.upper_bound(position) : key.begin();
          if (it != key.end()) expected = *it;
        } else {
          auto it = have_position ? key.lower_bound(position) : key.end();
          if (it != key.begin()) expected = *std::prev(it);
        }
        forward ? Next(f) : Previous(f);
        // The model is at its end, so the statement has to report that too.
        if (!expected) {
          EXPECT_EQ(runtime::ErrorCode(), runtime::kRecordNotAvailable) << "after " << reads << " reads";
          break;
        }
        ASSERT_EQ(runtime::ErrorCode(), 0) << "read " << reads;
        ASSERT_EQ(Entry(TypeCode(f), Pointer(f)), *expected) << "read " << reads;
        // Kept as the entry was read. The changes below may take it out of the key, but the next
        // read is still measured from here.
        position = *expected;
        have_position = true;
        ++reads;
        switch (rng() % 6) {
          case 0:  // DELETE the record at the position
            Delete(f);
            ASSERT_EQ(runtime::ErrorCode(), 0);
            key.erase(position);
            break;
          case 1: {  // PUT it with another code
            std::string code = random_code();
            SetTypeCode(f, code);
            Put(f);
            ASSERT_EQ(runtime::ErrorCode(), 0);
            // The old entry goes out before the new one comes in. If the same code is drawn again,
            // the other order would insert nothing and then erase the entry that should stay. A
            // blank code takes the record out of the key altogether.
            key.erase(position);
            if (code != "  ") key.emplace(code, position.second);
            break;
          }
          case 2:
          case 3:
            // The random number is drawn once, for 0 to 3 ADDs, which may fall on either side of
            // the position; only those ahead of it are read later.
            for (uint32_t n = rng() % 4; n > 0; --n) add();
            break;
          default: break;
        }
      }
      // The walk starts on about 288 entries (300 ADDs, one in 25 blank), so fewer reads would
      // mean that it ended before the changes had been tried often enough.
      EXPECT_GT(reads, 250);
    }
  }
  SyncDeferred();
}

}  // namespace
}  // namespace storage
