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
// what the program's forms accept: every column of the layout once (in any
// order, names in any case), a STRING of at most its width in characters
// that code page 437 holds, a DECIMAL a whole number from 0 to the largest
// its digits hold (blank is 0), the comments at most three lines of 70
// characters (a longer line goes on to the next), a video with an index
// number, a code-table row with a code and one of the table letters A to D.

#include <string>
#include <string_view>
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
  std::string record;  // the record length
  std::string memo;    // the memo length; empty without a memo
  int line = 0;        // where the row begins in the file
};

struct CheckedCsv {
  std::vector<CsvRecord> records;
  std::vector<CsvProblem> problems;  // by line, then column; none: every record is good
};

// Reads and checks a whole CSV file of `decl`'s records.
CheckedCsv CheckCsv(const storage::FileDeclaration& decl, std::string_view text);

}  // namespace app
