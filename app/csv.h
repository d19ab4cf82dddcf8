#pragma once
// Comma-separated values as RFC 4180 writes them, and the conversions
// between the catalogue's code page 437 bytes and the UTF-8 of the files.
//
// Written: cells separated by commas, rows ended by CR LF; a cell that holds
// a comma, a quote, a line break or a blank at either end is quoted, with
// every quote inside it doubled.
// Read: the same, with LF or CR alone also ending a row, a UTF-8 byte order
// mark at the start passed over and rows without any character skipped.
//
// Spreadsheet guard: a cell that a spreadsheet could take for a formula
// (it begins with = + - @, a tab or a carriage return) is written with a
// quote mark ' in front. A cell that begins with quote marks followed by
// one of those characters gets one more, so taking one off on reading
// gives back every cell exactly, while a cell such as "'Til Death" that
// begins with a quote mark before anything else is left alone both ways.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The cell with the spreadsheet guard added when it needs one.
std::string GuardCell(std::string_view cell);
// The cell with one guard mark taken off when it carries one.
std::string_view UnguardCell(std::string_view cell);

// One row, its cells quoted where they need it, ended by CR LF.
std::string CsvRow(const std::vector<std::string>& cells);

struct CsvCell {
  std::string text;        // without its quotes, doubled quotes made single
  int line = 0;            // line of the file on which the cell begins (from 1)
  int column = 0;          // the cell's number in its row (from 1)
  bool malformed = false;  // its quoting is wrong (a problem names it); the text is a guess
};

struct CsvProblem {
  int line = 0;
  int column = 0;
  std::string message;
};

struct CsvTable {
  std::vector<std::vector<CsvCell>> rows;  // the header is rows[0]
  std::vector<CsvProblem> problems;        // quoting; rows stay as far as they could be read
};

// Where a streamed reader's text comes from: appends the next part of it
// to *text; false once there is no more.
using CsvTextSource = std::function<bool(std::string* text)>;

// The rows of CSV text one at a time, so that a large file's cells are
// never all held at once. `delimiter` separates the cells of a row (a
// comma, a semicolon, a tab). Given a source instead of the whole text,
// the reader holds only the part of the text that the row being read
// needs.
class CsvRowReader {
 public:
  CsvRowReader(std::string_view text, char delimiter);
  CsvRowReader(CsvTextSource source, char delimiter);
  // The next row into *row, its quoting problems added to *problems; false
  // past the last row. The cells of *row are reused.
  bool Next(std::vector<CsvCell>* row, std::vector<CsvProblem>* problems);

  // The text of the first row, up to the first line break outside quotes
  // (the whole text when there is none): what DetectDelimiter looks at.
  // REQUIRES: no row read yet.
  std::string_view FirstLine();
  void set_delimiter(char delimiter) { delimiter_ = delimiter; }

 private:
  // True when the text holds position `at`, reading more of it if need be
  // (which never moves what is held).
  bool Has(size_t at) { return at < text_.size() || More(at); }
  bool More(size_t at);
  bool AtRowEnd() { return Has(at_) && (text_[at_] == '\r' || text_[at_] == '\n'); }
  // Moves past the row end at the reading place (CR LF, LF or CR) and
  // counts the line.
  void SkipRowEnd();

  std::string_view text_;
  CsvTextSource source_;
  std::string held_;  // a streamed reader's text from the row being read on
  char delimiter_;
  size_t at_ = 0;
  int line_ = 1;
  bool started_ = false;
};

// Every row of CSV text at once.
CsvTable ParseCsv(std::string_view text, char delimiter = ',');

// The separator of a file's cells as its header row shows it: of comma,
// semicolon and tab the one it holds most of outside quotes (a comma when
// it holds none).
char DetectDelimiter(std::string_view text);

// The UTF-8 text of code page 437 bytes: each byte as its glyph, 0xFF as
// the no-break space the code page has there, 0x00 as a blank.
std::string Cp437ToUtf8(std::string_view bytes);

// The code page 437 bytes of UTF-8 text. On failure: nullopt, and *problem
// names the first thing that cannot be stored (text that is not UTF-8, a
// character the code page does not hold, a control character). With
// `nearest`, a character the code page lacks is written as its near
// equivalent where it has one (app/text_encoding.h), and *nearest counts
// those written so.
std::optional<std::string> Utf8ToCp437(std::string_view text, std::string* problem, size_t* nearest = nullptr);

}  // namespace app
