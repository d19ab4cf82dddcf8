/*
 * Checks the text layer under export and import: guarding cells that a spreadsheet would run,
 * writing and parsing CSV rows, and converting between UTF-8 and code page 437. Most tests run a
 * table of cases and print the case's input when an expectation fails. ParseCsv's result also
 * serves as the reference for CsvRowReader, which has to give the same rows and problems from text
 * that arrives in pieces.
 */
#include "app/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

TEST(Csv, GuardMarksFormulasAndOnlyThem) {
  struct Case {
    const char* cell;
    const char* written;
  } cases[] = {
      {"", ""},
      {"Alien", "Alien"},
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+1", "'+1"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"'Til Death", "'Til Death"},  // an apostrophe before a letter is the title's own
      {"'=x", "''=x"},               // already looks guarded: one more mark
      {"''-x", "'''-x"},
      {"'", "'"},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GuardCell(c.cell), c.written) << c.cell;
    // The way back matters as much as the mark: "'=x" is written as "''=x" so that taking one mark
    // off gives "'=x" again and not "=x".
    EXPECT_EQ(UnguardCell(GuardCell(c.cell)), c.cell) << c.cell;
  }
}

TEST(Csv, RowsQuoteOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvRow({"a", "b c", ""}), "a,b c,\r\n");
  EXPECT_EQ(CsvRow({"a,b", "say \"hi\"", "two\nlines", " lead", "trail "}),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" lead\",\"trail \"\r\n");
}

// Keeps the cells' text and drops their positions, so that a whole table compares with nested
// string lists.
std::vector<std::vector<std::string>> Texts(const CsvTable& table) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : table.rows) {
    rows.emplace_back();
    for (const CsvCell& cell : row) rows.back().push_back(cell.text);
  }
  return rows;
}

TEST(Csv, ParsesWhatRfc4180AndSpreadsheetsWrite) {
  // The parts cover a byte order mark, doubled quotes, an empty row, a line break in quotes, a
  // bare LF and an end without a line break. The empty row yields no row, while the lone comma
  // yields one of two empty cells.
  const CsvTable table = ParseCsv(
      "\xEF\xBB\xBF"
      "A,B\r\n"
      "1,\"x, \"\"y\"\"\"\r\n"
      "\r\n"
      "2,\"line\r\nbreak\"\n"
      ",\n"
      "3,last");
  EXPECT_TRUE(table.problems.empty());
  const std::vector<std::vector<std::string>> expected = {
      {"A", "B"}, {"1", "x, \"y\""}, {"2", "line\r\nbreak"}, {"", ""}, {"3", "last"}};
  EXPECT_EQ(Texts(table), expected);
  // Lines count the line break inside the quoted cell and the empty row.
  EXPECT_EQ(table.rows[2][0].line, 4);
  EXPECT_EQ(table.rows[3][0].line, 6);
  EXPECT_EQ(table.rows[4][1].line, 7);
  // Columns count cells from 1, not characters.
  EXPECT_EQ(table.rows[4][1].column, 2);
}

TEST(Csv, QuotingProblemsNameLineAndColumn) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"A,B\n1,\"open\n\n", 2, 2, "the quoted cell is never closed"},
      {"A,B\n1,x\"y\n", 2, 2, "a quote inside a cell that does not begin with one"},
      {"A,B\n\"a\nb\"c,2\n", 3, 1, "text after the closing quote of a cell"},
  };
  for (const auto& c : cases) {
    const CsvTable table = ParseCsv(c.text);
    // ASSERT and not EXPECT, because problems[0] is read next.
    ASSERT_EQ(table.problems.size(), 1u) << c.text;
    EXPECT_EQ(table.problems[0].line, c.line) << c.text;
    EXPECT_EQ(table.problems[0].column, c.column) << c.text;
    EXPECT_EQ(table.problems[0].message, c.message) << c.text;
  }
}

// A reader fed a few bytes at a time, as an import's file comes in parts,
// reads every row, cell, line and problem as the reader of the whole text
// does, wherever a part ends: inside a CR LF, between the two quotes of a
// doubled quote, right after a delimiter at the very end, in a BOM.
TEST(Csv, AStreamedReaderReadsWhatTheWholeTextGivesWhereverItsPartsEnd) {
  const char* const texts[] = {
      "\xEF\xBB\xBF"
      "A,B\r\n1,\"x, \"\"y\"\"\"\r\n\r\n2,\"line\r\nbreak\"\n,\n3,last",
      "A;B\r\n\"\"\"\";x\r\r\n1;",
      "A,B\n1,\"open\n\n",
      "A,B\n1,x\"y\n\"a\nb\"c,2\n",
      "\xEF\xBB",
      "",
  };
  for (const char* text : texts) {
    const std::string whole(text);
    const char delimiter = whole.find(';') != std::string::npos ? ';' : ',';
    const CsvTable expected = ParseCsv(whole, delimiter);
    // Parts of one and two bytes split the three-byte mark at the start of the text; parts of
    // three deliver it whole.
    for (size_t part = 1; part <= 3; ++part) {
      size_t at = 0;
      CsvRowReader reader(
          [&](std::string* out) {
            // False tells the reader that the text has ended. The last part may be shorter than
            // the others, as substr stops at the end of the text.
            if (at >= whole.size()) return false;
            out->append(whole.substr(at, part));
            at += part;
            return true;
          },
          delimiter);
      CsvTable table;
      std::vector<CsvCell> row;
      while (reader.Next(&row, &table.problems)) table.rows.push_back(row);
      const std::string what = "parts of " + std::to_string(part) + " of \"" + whole + "\"";
      EXPECT_EQ(Texts(table), Texts(expected)) << what;
      // The loops below index the expected table by this table's sizes, so unequal row counts must
      // end the test here.
      ASSERT_EQ(table.rows.size(), expected.rows.size()) << what;
      for (size_t r = 0; r < table.rows.size(); ++r) {
        for (size_t c = 0; c < table.rows[r].size(); ++c) {
          EXPECT_EQ(table.rows[r][c].line, expected.rows[r][c].line) << what;
          EXPECT_EQ(table.rows[r][c].malformed, expected.rows[r][c].malformed) << what;
        }
      }
      ASSERT_EQ(table.problems.size(), expected.problems.size()) << what;
      for (size_t i = 0; i < table.problems.size(); ++i) {
        EXPECT_EQ(table.problems[i].line, expected.problems[i].line) << what;
        EXPECT_EQ(table.problems[i].column, expected.problems[i].column) << what;
        EXPECT_EQ(table.problems[i].message, expected.problems[i].message) << what;
      }
    }
  }
}

TEST(Csv, CodePage437RoundTripsThroughUtf8) {
  std::string every;
  // Starts at 1 because byte 0 does not come back: the last expectation shows it turned into a
  // space. The counter is an int, as an unsigned char could never reach 256.
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  const std::string utf8 = Cp437ToUtf8(every);
  std::string why;
  const std::optional<std::string> back = Utf8ToCp437(utf8, &why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(*back, every);
  // clang-format off
  EXPECT_EQ(Cp437ToUtf8("\x82\xA4\x01\xFF"), "é" "ñ" "☺" "\u00A0");
  // clang-format on
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), "a b");
}

TEST(Csv, Utf8ThatCannotBeStoredIsNamed) {
  // Positions count characters, not bytes: in the sixth case the two-byte é, a space and a 5 come
  // first, so the euro sign is character 4 although it starts at byte 5. U+0001 and U+007F are
  // refused although bytes 0x01 and 0x7F are storable, since those bytes stand for glyphs with
  // code points of their own. The last case encodes a value beyond U+10FFFF.
  struct Case {
    std::string text;
    const char* problem;
  } cases[] = {
      {"price 5€", "the character U+20AC € at character 8 is not in code page 437"},
      {"a\tb", "a tab at character 2 cannot be stored"},
      {"a\nb", "a line break at character 2 cannot be stored"},
      {"ab\x01", "the character U+0001 at character 3 is not in code page 437"},
      {"ab\x7F", "the character U+007F at character 3 is not in code page 437"},
      {"\xC3\xA9 5\xE2\x82\xAC", "the character U+20AC \xE2\x82\xAC at character 4 is not in code page 437"},
      {"x\xC3", "the byte 0xC3 at character 2 is not UTF-8"},
      {"\xC0\xAF", "the byte 0xC0 at character 1 is not UTF-8"},      // overlong '/'
      {"\xED\xA0\x80", "the byte 0xED at character 1 is not UTF-8"},  // a surrogate
      {"\xF4\x90\x80\x80", "the byte 0xF4 at character 1 is not UTF-8"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(Utf8ToCp437(c.text, &why).has_value()) << c.text;
    EXPECT_EQ(why, c.problem) << c.text;
  }
}

}  // namespace
}  // namespace app
