/*
 * Writes and reads CSV text and converts cells between UTF-8 and code page 437. On the way out a
 * cell can pass through Cp437ToUtf8 and GuardCell before CsvRow quotes and joins; on the way in
 * CsvRowReader splits the text, and UnguardCell and Utf8ToCp437 undo the rest. The reader works on
 * a view, either of a whole text or of a buffer that More fills from a source, and keeps its place
 * as an index, because the buffer may move. Problems in the text are collected and reading goes
 * on, so one pass can report them all.
 */
#include "app/csv.h"

#include <cstdio>

#include "app/text_encoding.h"
#include "screen/cp437.h"

namespace app {
namespace {

// The characters at which a spreadsheet may take a cell for a formula.
bool IsFormulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// True when the cell begins with quote marks followed by a formula start.
bool StartsWithGuardedFormula(std::string_view cell) {
  // At least one quote mark must come first and something must follow: "'=A1" is true, while
  // "'tis", "''" and "=A1" are false.
  const size_t first = cell.find_first_not_of('\'');
  return first != 0 && first != std::string_view::npos && IsFormulaStart(cell[first]);
}

// Blanks at either end are quoted because some readers trim them from bare cells. A semicolon
// needs no quotes, since CsvRow separates with commas.
bool NeedsQuotes(std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return !cell.empty() && (cell.front() == ' ' || cell.back() == ' ');
}

// Pads to four digits and lets longer values run on: U+00E9, U+1F600.
std::string CodePointName(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

}  // namespace

// Text that already looks guarded gets one more quote mark, so that UnguardCell gives back exactly
// what was there: "-5" becomes "'-5", and "'-5" becomes "''-5". Without this, a stored "'-5" would
// come back as "-5".
std::string GuardCell(std::string_view cell) {
  if (cell.empty()) return {};
  if (IsFormulaStart(cell.front()) || StartsWithGuardedFormula(cell)) return "'" + std::string(cell);
  return std::string(cell);
}

// Takes off one mark, not all of them. The result points into the caller's text and lasts no
// longer than that.
std::string_view UnguardCell(std::string_view cell) {
  if (StartsWithGuardedFormula(cell)) cell.remove_prefix(1);
  return cell;
}

// Quotes only where NeedsQuotes asks for it, doubling the quotes inside: a "b" is written as "a
// ""b""". Guarding is left to the caller.
std::string CsvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ',';
    const std::string& cell = cells[i];
    if (!NeedsQuotes(cell)) {
      row += cell;
      continue;
    }
    row += '"';
    for (char c : cell) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  row += "\r\n";
  return row;
}

// Counts the three candidates in the header row and takes the most frequent. The comparison is
// strict, so a tie goes to the earlier one, and a header of one column gives a comma.
char DetectDelimiter(std::string_view text) {
  // The header row: up to the first line break outside quotes.
  size_t counts[3] = {0, 0, 0};
  constexpr char kDelimiters[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    // A doubled quote flips the state twice and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    for (size_t i = 0; i < 3; ++i) counts[i] += c == kDelimiters[i];
  }
  size_t best = 0;
  for (size_t i = 1; i < 3; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return kDelimiters[best];
}

CsvRowReader::CsvRowReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

// The view starts empty; More fills it when a byte is first asked for.
CsvRowReader::CsvRowReader(CsvTextSource source, char delimiter) : source_(std::move(source)), delimiter_(delimiter) {}

namespace {
// Below this many bytes already read, Next does not bother to shorten the buffer.
constexpr size_t kLetGoOf = 64 * 1024;
}  // namespace

// Tries to make the byte at `at` available, calling the source as often as that takes. The source
// must append to held_, not replace it, since indexes into it stay in use.
bool CsvRowReader::More(size_t at) {
  if (!source_) return false;
  while (at >= held_.size()) {
    if (!source_(&held_)) {
      // Dropped at the end of input, so it is not called again and later calls return at once.
      source_ = nullptr;
      text_ = held_;
      return false;
    }
  }
  // Growing the string may have moved its bytes, so the view has to be taken anew.
  text_ = held_;
  return true;
}

// Looks ahead without moving the reading position. It counts from the start of the buffer, so it
// belongs before the first Next, which may later discard those bytes. The view holds until more
// text is read in.
std::string_view CsvRowReader::FirstLine() {
  bool quoted = false;
  size_t at = 0;
  for (; Has(at); ++at) {
    const char c = text_[at];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\r' || c == '\n')) break;
  }
  return text_.substr(0, at);
}

// Call only at a row end. CR, LF and CR LF each count as one line.
void CsvRowReader::SkipRowEnd() {
  if (text_[at_] == '\r' && Has(at_ + 1) && text_[at_ + 1] == '\n') ++at_;
  ++at_;
  ++line_;
}

// Reuses the cells of *row and their strings from call to call. A malformed row is still
// delivered, with its cells marked, and true is returned.
bool CsvRowReader::Next(std::vector<CsvCell>* row, std::vector<CsvProblem>* problems) {
  if (!started_) {
    started_ = true;
    // Asking for the third byte first makes sure a source has delivered the whole byte order mark.
    if (Has(2) && text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
  }
  // Done between rows only, where no index into the buffer but at_ is in use. With 200 KiB held
  // and 70 KiB read it waits, as less than half is done.
  if (source_ && at_ >= kLetGoOf && at_ >= held_.size() / 2) {
    // What was read is let go of, in large parts, so that each byte is
    // moved about once.
    held_.erase(0, at_);
    text_ = held_;
    at_ = 0;
  }
  size_t cells = 0;
  while (AtRowEnd()) SkipRowEnd();  // rows without any character
  if (!Has(at_)) {
    row->clear();
    return false;
  }
  for (;;) {
    if (cells == row->size()) row->emplace_back();
    CsvCell& cell = (*row)[cells++];
    cell.text.clear();
    cell.malformed = false;
    cell.line = line_;
    // `cells` has already been raised, so columns count from 1.
    cell.column = static_cast<int>(cells);
    if (Has(at_) && text_[at_] == '"') {
      ++at_;
      bool closed = false;
      while (Has(at_)) {
        // The run up to the next quote or line break as it is.
        size_t end = at_;
        while (Has(end) && text_[end] != '"' && text_[end] != '\r' && text_[end] != '\n') ++end;
        cell.text.append(text_.substr(at_, end - at_));
        at_ = end;
        if (!Has(at_)) break;
        const char c = text_[at_];
        if (c == '"') {
          // A doubled quote stands for one quote in the text; a single one closes the cell.
          if (Has(at_ + 1) && text_[at_ + 1] == '"') {
            cell.text += '"';
            at_ += 2;
            continue;
          }
          ++at_;
          closed = true;
          break;
        }
        // A line break inside the quotes belongs to the cell as it is.
        cell.text += c;
        // Both bytes of a CR LF are kept, yet line_ goes up by one.
        if (c == '\r' && Has(at_ + 1) && text_[at_ + 1] == '\n') cell.text += text_[++at_];
        ++at_;
        ++line_;
      }
      if (!closed) {
        // Reported at the line where the cell began, since by now line_ has run on to the end of
        // the text.
        problems->push_back({cell.line, cell.column, "the quoted cell is never closed"});
        cell.malformed = true;
      } else if (Has(at_) && text_[at_] != delimiter_ && !AtRowEnd()) {
        problems->push_back({line_, cell.column, "text after the closing quote of a cell"});
        cell.malformed = true;
        while (Has(at_) && text_[at_] != delimiter_ && !AtRowEnd()) cell.text += text_[at_++];
      }
    } else {
      bool stray_quote = false;
      size_t end = at_;
      for (; Has(end); ++end) {
        const char c = text_[end];
        if (c == delimiter_ || c == '\r' || c == '\n') break;
        if (c == '"') stray_quote = true;
      }
      cell.text.assign(text_.substr(at_, end - at_));
      at_ = end;
      // The quote stays in the text as an ordinary character; the cell is only marked.
      if (stray_quote) {
        cell.malformed = true;
        problems->push_back({cell.line, cell.column, "a quote inside a cell that does not begin with one"});
      }
    }
    if (Has(at_) && text_[at_] == delimiter_) {
      // A delimiter promises another cell, so "a," gives two, the second empty.
      ++at_;
      continue;
    }
    break;
  }
  // Removes cells left over from a longer row before.
  row->resize(cells);
  if (AtRowEnd()) SkipRowEnd();
  return true;
}

CsvTable ParseCsv(std::string_view text, char delimiter) {
  CsvTable table;
  CsvRowReader reader(text, delimiter);
  std::vector<CsvCell> row;
  while (reader.Next(&row, &table.problems)) table.rows.push_back(std::move(row));
  return table;
}

// Byte 0xFF, the no-break space, is written as U+00A0 here; the other bytes come from the screen's
// table.
std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0xFF) {
      screen::AppendUtf8(U'\u00A0', out);
    } else {
      out += screen::Cp437Utf8(b);
    }
  }
  return out;
}

// Stops at the first character it cannot store. With `nearest` null only exact matches pass;
// otherwise a near equivalent may stand in, and *nearest is raised by one for each, starting from
// the caller's value.
std::optional<std::string> Utf8ToCp437(std::string_view text, std::string* problem, size_t* nearest) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    // Printable ASCII is the same byte in code page 437.
    if (text[at] >= 0x20 && text[at] < 0x7F) {
      out += text[at++];
      continue;
    }
    const size_t start = at;
    const std::optional<char32_t> cp = DecodeUtf8(text, &at);
    // Counted in stored bytes, not UTF-8 bytes: in "é" followed by a tab, the tab is character 2
    // although two bytes precede it.
    const int position = static_cast<int>(out.size()) + 1;
    if (!cp) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<uint8_t>(text[start]));
      *problem = "the byte " + std::string(hex) + " at character " + std::to_string(position) + " is not UTF-8";
      return std::nullopt;
    }
    if (*cp == '\t') {
      *problem = "a tab at character " + std::to_string(position) + " cannot be stored";
      return std::nullopt;
    }
    if (*cp == '\r' || *cp == '\n') {
      *problem = "a line break at character " + std::to_string(position) + " cannot be stored";
      return std::nullopt;
    }
    const std::optional<uint8_t> byte = screen::Cp437FromCodePoint(*cp);
    // A replacement is looked up only when there is no exact byte and the caller counts them; it
    // may be longer than one byte.
    const std::string_view instead = byte || nearest == nullptr ? std::string_view() : NearestCp437(*cp);
    if (!instead.empty()) {
      out += instead;
      ++*nearest;
      continue;
    }
    if (!byte) {
      // A control character is named by its code alone, since printing it would disturb the
      // message.
      const std::string glyph = *cp < 0x20 || *cp == 0x7F ? "" : " " + std::string(text.substr(start, at - start));
      *problem = "the character " + CodePointName(*cp) + glyph + " at character " + std::to_string(position) +
                 " is not in code page 437";
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace app
