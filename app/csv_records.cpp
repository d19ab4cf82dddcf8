/*
 * Turns records into CSV cells and CSV rows back into records, with both directions working from
 * the same file declaration. On the way out, RecordCells takes each field through FieldText and
 * FieldCell in the order CsvHeader names them. On the way in, CsvChecker reads the header once
 * when it is made, and then its Next fills a blank record cell by cell and applies the record's
 * rules. Problems gather in a single list instead of stopping the reading, so one pass reports
 * faults from many rows. CheckCsv wraps the checker and hands back records only when that list
 * stays empty.
 */
#include "app/csv_records.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "app/command_support.h"
#include "runtime/packed_decimal.h"

namespace app {
namespace {

using storage::FieldDeclaration;
using storage::FieldType;
using storage::FileDeclaration;

// Only the blank character counts, since it is what pads STRING fields; tabs and line breaks stay.
// Text of nothing but blanks gives an empty view. The result points into the argument, so it lives
// no longer than that does.
std::string_view TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return TrimRight(text.substr(first));
}

// The largest number that fits the given count of decimal digits: 4 gives 10000 - 1 = 9999. The
// power of ten is built first, so digits may be at most 18 for it to fit an int64_t.
int64_t LargestValue(int digits) {
  int64_t largest = 1;
  for (int i = 0; i < digits; ++i) largest *= 10;
  return largest - 1;
}

// Declarations are told apart by address, not by name or content. A copy of one would match
// neither test, and would then get no required columns and no row rules.
bool IsVideoFile(const FileDeclaration& decl) { return &decl == &storage::VideoFile(); }
bool IsTypesFile(const FileDeclaration& decl) { return &decl == &storage::TypesFile(); }

// What the forms insist on beyond the field types; the column is that of
// the field named, 0 when it has none.
void CheckRowRules(const FileDeclaration& decl, const CsvRecord& row, const std::vector<int>& column_of_field,
                   std::vector<CsvProblem>* problems) {
  const auto column = [&](int field) { return column_of_field[static_cast<size_t>(field)]; };
  if (IsVideoFile(decl)) {
    const FieldDeclaration& index = decl.field(storage::vid::INDEX_NUM);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.record.data()) + index.offset;
    // The number is decoded from the record, not taken from the cell, so a blank cell and a
    // written 0 are refused alike: both were stored as zero.
    if (runtime::DecodePackedDecimal(std::span<const uint8_t>(bytes, index.width), index.digits) == 0) {
      problems->push_back({row.line, column(storage::vid::INDEX_NUM), "INDEX_NUM: a video needs an index number"});
    }
  } else if (IsTypesFile(decl)) {
    const char owner = row.record[decl.field(storage::typ::OWNER).offset];
    // Only capitals pass. The cell's text is stored as it was typed, so an "a" in the file is
    // refused here.
    if (owner < 'A' || owner > 'D') {
      problems->push_back({row.line, column(storage::typ::OWNER),
                           "OWNER: the table letter is A (genre), B (media), C (sound) or D (image)"});
    }
    const FieldDeclaration& code = decl.field(storage::typ::CODE);
    // The field is padded with blanks to its full width, so it has to be trimmed before it can be
    // seen to be empty.
    if (Trim(std::string_view(row.record).substr(code.offset, code.width)).empty()) {
      problems->push_back({row.line, column(storage::typ::CODE), "CODE: a row of a code table needs a code"});
    }
  }
}

}  // namespace

// Cutting steps back over UTF-8 continuation bytes, which have the form 10xxxxxx. With a two-byte
// character at positions 39 and 40, the cut at 40 moves to 39 and the whole character is dropped.
// Control characters become "?", which also keeps a cell with line breaks on one line of the
// message.
std::string ShownCell(std::string_view text) {
  constexpr size_t kLongest = 40;
  std::string shown;
  size_t end = text.size();
  if (end > kLongest) {
    end = kLongest;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  }
  for (size_t i = 0; i < end; ++i) shown += static_cast<uint8_t>(text[i]) < 0x20 ? '?' : text[i];
  if (end < text.size()) shown += "...";
  return shown;
}

// Splits the cell at its line breaks and lays each line at the start of a 70-character row of the
// memo. The memo is blanked first, so short lines need no padding of their own. On failure *memo
// may already hold the earlier lines, so a caller should use it only after true.
bool CommentsFromCell(std::string_view cell, std::string* memo, std::string* problem, size_t* nearest) {
  memo->assign(kCommentsLines * kCommentsLineLength, ' ');
  std::vector<std::string_view> lines;
  size_t at = 0;
  for (;;) {
    const size_t end = cell.find_first_of("\r\n", at);
    lines.push_back(cell.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    // CR LF is one line break and is stepped over as two characters; taken singly it would add an
    // empty line between every two lines.
    at = end + (cell[end] == '\r' && end + 1 < cell.size() && cell[end + 1] == '\n' ? 2 : 1);
  }
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  size_t row = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string why;
    const std::optional<std::string> bytes = Utf8ToCp437(TrimRight(lines[i]), &why, nearest);
    if (!bytes) {
      *problem = "line " + std::to_string(i + 1) + " of the comments: " + why;
      return false;
    }
    // The rows a line takes, rounded up: 150 characters give (150 + 69) / 70 = 3. An empty line in
    // the middle still takes one row, so the spacing between paragraphs is kept.
    const size_t rows = std::max<size_t>(1, (bytes->size() + kCommentsLineLength - 1) / kCommentsLineLength);
    // Checked before the text is written, because replace past the end of the memo would make it
    // longer instead of failing.
    if (row + rows > kCommentsLines) {
      *problem = "the comments need more than " + std::to_string(kCommentsLines) + " lines of " +
                 std::to_string(kCommentsLineLength) + " characters";
      return false;
    }
    // The rows lie one after another in the memo, so a single replace also carries a long line
    // over into the following rows.
    memo->replace(row * kCommentsLineLength, bytes->size(), *bytes);
    row += rows;
  }
  return true;
}

// The record must already have its full length and blank STRING fields, as BlankRecord makes it,
// since a text shorter than its field overwrites only its own bytes. The record is changed only
// when the value fits; each false return comes before the write.
bool FieldFromCell(const FieldDeclaration& field, std::string_view cell, std::string* record, std::string* problem,
                   size_t* nearest) {
  if (field.type == FieldType::kDecimal) {
    const std::string_view digits = Trim(cell);
    int64_t value = 0;
    // A blank cell has no digits to go through, so the value stays 0, which is how a number not
    // set is stored. Signs, decimal points and blanks between digits are refused; leading zeros
    // are accepted, so "0012" is 12.
    for (char c : digits) {
      if (c < '0' || c > '9') {
        *problem =
            "\"" + ShownCell(cell) + "\" is not a whole number from 0 to " + std::to_string(LargestValue(field.digits));
        return false;
      }
      value = value * 10 + (c - '0');
      // Tested after each digit, not at the end, so a very long run of digits is refused before
      // the value can overflow. For a field of 4 digits, "12345" passes at 1234 and stops at
      // 12345.
      if (value > LargestValue(field.digits)) {
        *problem = ShownCell(digits) + " is larger than " + std::to_string(LargestValue(field.digits));
        return false;
      }
    }
    runtime::EncodePackedDecimal(
        value, std::span<uint8_t>(reinterpret_cast<uint8_t*>(record->data()) + field.offset, field.width),
        field.digits);
    return true;
  }
  std::string why;
  const std::optional<std::string> bytes = Utf8ToCp437(TrimRight(cell), &why, nearest);
  if (!bytes) {
    *problem = why;
    return false;
  }
  // The width is compared after conversion, when each character is one byte. An "é" takes two
  // bytes in the file's UTF-8 but only one in the field.
  if (bytes->size() > field.width) {
    *problem = std::to_string(bytes->size()) + " characters; the field holds " + std::to_string(field.width);
    return false;
  }
  record->replace(field.offset, bytes->size(), *bytes);
  return true;
}

// The memo's name comes last, at index fields.size(), so a field numbered n is at n - 1.
// ReadHeader relies on this to name columns in its messages.
std::vector<std::string> CsvHeader(const FileDeclaration& decl) {
  std::vector<std::string> header;
  for (const FieldDeclaration& field : decl.fields) header.push_back(field.name);
  if (decl.has_memo()) header.push_back(decl.memo_name);
  return header;
}

std::string FieldText(const FileDeclaration& decl, int field_number, std::string_view record) {
  const FieldDeclaration& field = decl.field(field_number);
  const std::string_view bytes = record.substr(field.offset, field.width);
  if (field.type == FieldType::kDecimal) {
    return std::to_string(runtime::DecodePackedDecimal(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), field.digits));
  }
  return Cp437ToUtf8(TrimRight(bytes));
}

// The segment is compared as text, which works because FieldText gives a zero number as "0".
std::string VideoNumbers(std::string_view record) {
  const FileDeclaration& decl = storage::VideoFile();
  const std::string segment = FieldText(decl, storage::vid::SEG_NUM, record);
  return FieldText(decl, storage::vid::INDEX_NUM, record) + (segment != "0" ? "/" + segment : "");
}

// Only text gets the guard. A zero becomes an empty cell, and FieldFromCell reads an empty cell
// back as zero, so the round trip keeps the value.
std::string FieldCell(const FileDeclaration& decl, int field_number, std::string_view record) {
  const std::string text = FieldText(decl, field_number, record);
  if (decl.field(field_number).type != FieldType::kDecimal) return GuardCell(text);
  return text == "0" ? std::string() : text;  // not set: a spreadsheet shows no year 0
}

// The reverse of CommentsFromCell, but by rows of the memo: a line that was carried over on
// reading comes back as separate lines. Blank rows at the end are dropped, while those between
// lines stay as empty lines.
std::string CommentsText(std::string_view memo) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < memo.size(); at += kCommentsLineLength) {
    lines.push_back(TrimRight(memo.substr(at, kCommentsLineLength)));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += Cp437ToUtf8(lines[i]);
  }
  return text;
}

std::string CommentsCell(std::string_view memo) { return GuardCell(CommentsText(memo)); }

// Works on whatever record is in the file's buffers at the moment, so the caller must have read
// one first. The cells have to follow the order of CsvHeader, fields by number from 1 and then the
// memo, or they would stand under the wrong names.
std::vector<std::string> RecordCells(const storage::FileState& file) {
  const std::string_view record(reinterpret_cast<const char*>(file.record.data()), file.record.size());
  std::vector<std::string> cells;
  for (size_t i = 1; i <= file.decl.fields.size(); ++i)
    cells.push_back(FieldCell(file.decl, static_cast<int>(i), record));
  if (file.decl.has_memo()) cells.push_back(CommentsCell(file.memo));
  return cells;
}

namespace {

// The header row read against the layout.
struct CsvColumns {
  std::vector<int> field_of_column;  // column of the file -> field number (0 the memo, -1 not read)
  std::vector<int> column_of_field;  // field number -> column of the file (from 1; 0 none); [0] unused
  bool complete = false;             // every required field has its column and no column is unknown
};

// The fields a row of `decl` cannot be without.
std::vector<int> RequiredFields(const FileDeclaration& decl) {
  if (IsVideoFile(decl)) return {storage::vid::INDEX_NUM, storage::vid::TITLE};
  if (IsTypesFile(decl)) return {storage::typ::OWNER, storage::typ::CODE};
  return {};
}

// Matches each header cell to a field, first through the --columns map and then by the layout's
// own names. Problems are collected, not returned at once, so that one run shows as many as the
// limit allows.
CsvColumns ReadHeader(const FileDeclaration& decl, const std::vector<CsvCell>& header, const CsvReading& reading,
                      CheckedCsv* checked) {
  const std::vector<std::string> names = CsvHeader(decl);
  // The memo gets the number after the last field while the header is read, because 0 could not
  // index names[field - 1]. With 10 fields it is 11, and its name is names[10].
  const int memo_column = decl.has_memo() ? static_cast<int>(decl.fields.size()) + 1 : -1;
  CsvColumns columns;
  columns.column_of_field.assign(names.size() + 1, 0);
  size_t problems = 0;
  const auto complain = [&](int line, int column, std::string message) {
    if (++problems > kHeaderProblemsListed) {
      ++checked->header_problems_unlisted;
    } else {
      checked->problems.push_back({line, column, std::move(message)});
    }
  };
  std::vector<bool> mapped(reading.columns.size(), false);
  for (const CsvCell& cell : header) {
    const std::string name = Upper(Trim(cell.text));
    int field = -1;
    bool left_out = false;
    bool renamed = false;
    for (size_t m = 0; m < reading.columns.size(); ++m) {
      if (Upper(Trim(reading.columns[m].first)) != name) continue;
      mapped[m] = true;
      renamed = true;
      left_out = reading.columns[m].second == "-";
      if (!left_out) field = LayoutColumn(decl, reading.columns[m].second);
      if (field == 0) field = memo_column;
      break;
    }
    // A column found in the map is not looked up by its own name as well. If the map sends it to a
    // name the layout lacks, that is a problem even when the heading itself is a layout name.
    if (!renamed) {
      field = LayoutColumn(decl, name);
      if (field == 0) field = memo_column;
    }
    const std::string written = ShownCell(Trim(cell.text));
    if (left_out) {
      // read past
    } else if (field < 0) {
      complain(cell.line, cell.column,
               "\"" + written + "\" is not a column of " + decl.name + " (the columns are " + names.front() +
                   " and so on, as the export writes them; --columns \"" + written +
                   "=FIELD\" reads it as FIELD, --columns \"" + written + "=-\" leaves it out)");
    } else if (columns.column_of_field[static_cast<size_t>(field)] != 0) {
      complain(cell.line, cell.column, names[static_cast<size_t>(field) - 1] + " is a second time in the header");
      field = -1;
    } else {
      columns.column_of_field[static_cast<size_t>(field)] = cell.column;
    }
    columns.field_of_column.push_back(field == memo_column ? 0 : field);
  }
  // An entry of the map that met no header cell is reported, so that a misspelt heading in
  // --columns does not pass unnoticed. It belongs to no cell, hence column 0.
  for (size_t m = 0; m < reading.columns.size(); ++m) {
    if (!mapped[m]) {
      complain(header.front().line, 0,
               "--columns names \"" + reading.columns[m].first + "\", which the header does not have");
    }
  }
  for (int field : RequiredFields(decl)) {
    if (columns.column_of_field[static_cast<size_t>(field)] == 0) {
      complain(header.front().line, 0, "the header has no column " + names[static_cast<size_t>(field) - 1]);
    }
  }
  // The count includes the problems past the listing limit, so a header with more than that is not
  // complete either.
  columns.complete = problems == 0;
  return columns;
}

// One row of cells as a record into *row (string fields blank, the rest
// zero bytes, before its cells go in), with a problem for each cell that
// does not fit its field; with a complete header, a row without such
// problems is checked against the record's rules too.
void ReadRow(const FileDeclaration& decl, const CsvColumns& columns, size_t header_cells,
             const std::vector<CsvCell>& cells, const CsvRecord& blank, CsvRecord* row,
             std::vector<CsvProblem>* problems) {
  // The row is reused from call to call, so it must be reset. Without this, "JAWS" written over an
  // earlier "ALIEN" would leave "JAWSN" in the field.
  row->record.assign(blank.record);
  row->memo.assign(blank.memo);
  row->line = cells.front().line;
  row->nearest = 0;
  row->left_out = 0;
  size_t* nearest = &row->nearest;
  if (cells.size() != header_cells) {
    problems->push_back(
        {row->line, 0,
         "the row has " + std::to_string(cells.size()) + " cells; the header has " + std::to_string(header_cells)});
  }
  // Taken after the cell count was checked, so a row with too many or too few cells still has its
  // rules checked if the cells it has fit.
  const size_t problems_before = problems->size();
  for (size_t c = 0; c < cells.size() && c < columns.field_of_column.size(); ++c) {
    const int field = columns.field_of_column[c];
    if (field < 0 || cells[c].malformed) continue;
    const std::string_view cell = UnguardCell(cells[c].text);
    std::string why;
    if (field == 0) {
      std::string memo;
      if (!CommentsFromCell(cell, &memo, &why, nearest)) {
        problems->push_back({cells[c].line, cells[c].column, decl.memo_name + ": " + why});
      } else {
        row->memo.replace(0, memo.size(), memo);
      }
    } else {
      const FieldDeclaration& declared = decl.field(field);
      // Caught before the conversion so that the message speaks of a line break. A DECIMAL field
      // needs no such test, as its digit check refuses the character.
      if (declared.type == FieldType::kString && cell.find_first_of("\r\n") != std::string::npos) {
        problems->push_back({cells[c].line, cells[c].column, declared.name + ": a line break cannot be stored"});
      } else if (!FieldFromCell(declared, cell, &row->record, &why, nearest)) {
        problems->push_back({cells[c].line, cells[c].column, declared.name + ": " + why});
      }
    }
  }
  if (columns.complete && problems->size() == problems_before) {
    CheckRowRules(decl, *row, columns.column_of_field, problems);
  }
}

}  // namespace

// Numbers stay zero bytes here, not an encoded zero; a DECIMAL field whose column is in the file
// is encoded when its cell is read.
CsvRecord BlankRecord(const FileDeclaration& decl, int line) {
  CsvRecord row;
  row.line = line;
  row.record.assign(decl.record_length, '\0');
  for (const FieldDeclaration& field : decl.fields) {
    if (field.type == FieldType::kString) row.record.replace(field.offset, field.width, field.width, ' ');
  }
  if (decl.has_memo()) row.memo.assign(decl.memo_length, ' ');
  return row;
}

// The given name is put in capitals but the declared names are compared as they are, so those must
// be in capitals to be found. Fields are numbered from 1, which leaves 0 free for the memo.
int LayoutColumn(const FileDeclaration& decl, std::string_view name) {
  std::string upper = Upper(Trim(name));
  const std::string prefixed = Upper(decl.prefix) + ":";
  if (upper.rfind(prefixed, 0) == 0) upper.erase(0, prefixed.size());
  for (size_t i = 0; i < decl.fields.size(); ++i) {
    if (decl.fields[i].name == upper) return static_cast<int>(i) + 1;
  }
  if (decl.has_memo() && upper == decl.memo_name) return 0;
  return -1;
}

size_t NearestCount(const std::vector<CsvRecord>& records) {
  size_t count = 0;
  for (const CsvRecord& row : records) count += row.nearest;
  return count;
}

size_t LeftOutCount(const std::vector<CsvRecord>& records) {
  size_t count = 0;
  for (const CsvRecord& row : records) count += row.left_out;
  return count;
}

// The sort is stable, so several problems of one cell stay in the order they were found. Those
// with column 0, which concern a whole row, come before the problems of its cells.
void SortProblems(std::vector<CsvProblem>* problems) {
  std::stable_sort(problems->begin(), problems->end(), [](const CsvProblem& a, const CsvProblem& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

// Gives the header's forward declaration a body, so that CsvColumns can stay private to this file.
struct CsvChecker::Columns : CsvColumns {};

// Takes the first row from the reader, so the reader must not have given any row yet and its
// separator must be set by then. The declaration and the reader are kept as references and must
// outlive the checker.
CsvChecker::CsvChecker(const FileDeclaration& decl, CsvRowReader& reader, const CsvReading& reading)
    : decl_(decl), reader_(reader), blank_(BlankRecord(decl, 0)) {
  CheckedCsv header_problems;
  if (!reader_.Next(&header_, &header_problems.problems)) {
    problems_.push_back({1, 0, "the file is empty; it needs a header row naming the columns"});
    return;
  }
  // Without every column the rows cannot be judged as records, only cell by cell.
  columns_ = std::make_unique<Columns>(Columns{ReadHeader(decl, header_, reading, &header_problems)});
  problems_ = std::move(header_problems.problems);
  header_problems_unlisted_ = header_problems.header_problems_unlisted;
}

// Defined here because unique_ptr needs the whole of Columns to delete it, and the header only
// declares the name.
CsvChecker::~CsvChecker() = default;

bool CsvChecker::Next(CsvRecord* row) {
  // With no header there is nothing to read rows against; the problem noted by the constructor
  // says why.
  if (!columns_) return false;
  for (;;) {
    // A malformed cell has its problem from the reader.
    const size_t before = problems_.size();
    if (!reader_.Next(&cells_, &problems_)) return false;
    ReadRow(decl_, *columns_, header_.size(), cells_, blank_, row, &problems_);
    // The count was taken before the reader ran, so a quoting problem also rejects the row. *row
    // is overwritten by rejected rows too and means something only after true.
    if (problems_.size() == before) return true;
  }
}

void CsvChecker::SortProblems() { app::SortProblems(&problems_); }

CheckedCsv CheckCsv(const FileDeclaration& decl, std::string_view text, const CsvReading& reading) {
  CheckedCsv checked;
  CsvRowReader reader(text, reading.delimiter);
  CsvChecker checker(decl, reader, reading);
  // Row by row, so that only the records are held, not every cell; none
  // once a problem is found, since a file with one adds nothing.
  CsvRecord record;
  // Reading goes on to the end after a problem is found, so that the later rows' problems are
  // listed as well.
  while (checker.Next(&record)) {
    if (checker.problems().empty() && checker.header_problems_unlisted() == 0) checked.records.push_back(record);
  }
  checker.SortProblems();
  checked.problems = std::move(checker.problems());
  checked.header_problems_unlisted = checker.header_problems_unlisted();
  // Good rows before the first problem were already kept, so they are dropped here: the caller
  // gets either all the records or none.
  if (!checked.problems.empty() || checked.header_problems_unlisted > 0) checked.records.clear();
  return checked;
}

}  // namespace app
