#pragma once
// The records of VIDEO.DAT and TYPES.DAT as rows of a CSV file (csv.h):
// one column per field, named as the record layout names the field
// (INDEX_NUM ... STUDIO, then COMMENTS for the memo; OWNER, CODE, DESCR),
// in declaration order.
//
// A STRING field is its text without the blanks that pad it on the right;
// a DECIMAL field the number in digits, blank for zero (a number not set:
// no year, no counter reading, no segment). The comments are the
// three lines of 70 characters the video form shows, each without its
// padding, joined by line feeds and without the blank lines at the end.
// Every cell carries the spreadsheet guard where it needs one.
//
// Reading a file back checks every row before anything is stored, against
// what the program's forms accept: the columns of the layout (in any order,
// names in any case, each at most once; a video needs INDEX_NUM and TITLE,
// a code-table row OWNER and CODE, and a column that is not there leaves
// its field blank or zero), a STRING of at most its width in characters
// that code page 437 holds (or has a near equivalent for), a DECIMAL a
// whole number from 0 to the largest its digits hold (blank is not set,
// which is 0), the comments at most three lines of 70 characters (a longer
// line goes on to the next), a video with an index number, a code-table
// row with a code and one of the table letters A to D. Columns of other
// names are read through a map of their names to the layout's (--columns).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/csv.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"

namespace app {

inline constexpr size_t kCommentsLines = 3;
inline constexpr size_t kCommentsLineLength = 70;

// The header row of a file's CSV form.
std::vector<std::string> CsvHeader(const storage::FileDeclaration& decl);

// The cells of the record in `file`'s record and memo buffers.
std::vector<std::string> RecordCells(const storage::FileState& file);

// The text of one field of a record, in UTF-8, without its padding and
// without the spreadsheet guard; a DECIMAL field as its number.
std::string FieldText(const storage::FileDeclaration& decl, int field, std::string_view record);
// "12", or "12/3" with a segment number: how a video is named in lists.
std::string VideoNumbers(std::string_view record);
// The cell of one field (or, with field 0, of the memo) of a record.
std::string FieldCell(const storage::FileDeclaration& decl, int field, std::string_view record);
std::string CommentsCell(std::string_view memo);
// The comments' lines joined by line feeds, without the guard.
std::string CommentsText(std::string_view memo);

// One row read back: the record and the memo, ready for the buffers.
struct CsvRecord {
  std::string record;   // the record length
  std::string memo;     // the memo length; empty without a memo
  int line = 0;         // where the row begins in the file
  size_t nearest = 0;   // characters written as their near equivalent (app/text_encoding.h)
  size_t left_out = 0;  // another program's values that found no room in the comments
};

// A header lists at most this many of its problems; the rest are counted.
inline constexpr size_t kHeaderProblemsListed = 20;

struct CheckedCsv {
  std::vector<CsvRecord> records;
  std::vector<CsvProblem> problems;     // by line, then column; none: every record is good
  size_t header_problems_unlisted = 0;  // problems of the header past kHeaderProblemsListed
};

// How a file is read: its separator, and the names of its columns that
// are not the layout's, each with the layout's column it holds ("-" for
// one to leave out).
struct CsvReading {
  char delimiter = ',';
  std::vector<std::pair<std::string, std::string>> columns;
};

// Reads and checks the rows of a CSV file of `decl`'s records one at a
// time, as the reader gives them: the header first (when it is made),
// then each row against it, its problems noted by line and column.
class CsvChecker {
 public:
  CsvChecker(const storage::FileDeclaration& decl, CsvRowReader& reader, const CsvReading& reading);
  ~CsvChecker();
  CsvChecker(const CsvChecker&) = delete;
  CsvChecker& operator=(const CsvChecker&) = delete;

  // The next row without a problem of its own into *row (the rows with
  // one are read past, their problems noted); false past the last row.
  bool Next(CsvRecord* row);
  // The header's problems and then the rows', in the order found.
  std::vector<CsvProblem>& problems() { return problems_; }
  size_t header_problems_unlisted() const { return header_problems_unlisted_; }
  const std::vector<CsvCell>& header() const { return header_; }
  // Puts the problems in order of line, then column.
  void SortProblems();

 private:
  struct Columns;
  const storage::FileDeclaration& decl_;
  CsvRowReader& reader_;
  CsvRecord blank_;
  std::vector<CsvCell> header_;
  std::vector<CsvCell> cells_;
  std::unique_ptr<Columns> columns_;
  std::vector<CsvProblem> problems_;
  size_t header_problems_unlisted_ = 0;
};

// Reads and checks a whole CSV file of `decl`'s records, a row at a time.
CheckedCsv CheckCsv(const storage::FileDeclaration& decl, std::string_view text, const CsvReading& reading = {});
// The characters of `records` written as their near equivalent, and the
// values they left out.
size_t NearestCount(const std::vector<CsvRecord>& records);
size_t LeftOutCount(const std::vector<CsvRecord>& records);
// Puts the problems in order of line, then column.
void SortProblems(std::vector<CsvProblem>* problems);

// The column of the layout that --columns names (the field's name or the
// memo's, in any case, with or without the file's prefix); -1 for none, 0
// for the memo.
int LayoutColumn(const storage::FileDeclaration& decl, std::string_view name);

// Stores text into a STRING field or a number into a DECIMAL field of
// `record` (the record length); false with *problem set when the field
// cannot hold it. `nearest` as Utf8ToCp437 takes it.
bool FieldFromCell(const storage::FieldDeclaration& field, std::string_view cell, std::string* record,
                   std::string* problem, size_t* nearest);
// Reads comments text into the memo's lines (the memo length); false with
// *problem set when it does not fit.
bool CommentsFromCell(std::string_view cell, std::string* memo, std::string* problem, size_t* nearest);
// A cell's text as a message quotes it: at most 40 bytes (not splitting a
// UTF-8 character, "..." after it when cut), control characters as "?".
std::string ShownCell(std::string_view text);
// A record of `decl` with nothing set: STRING fields blank, the rest zero,
// the memo (if any) blank.
CsvRecord BlankRecord(const storage::FileDeclaration& decl, int line);

}  // namespace app
