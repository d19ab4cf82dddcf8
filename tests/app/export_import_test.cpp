// Export and import through the commands: a catalogue with every kind of
// field goes out as CSV and comes back, field for field and memo for memo,
// into an empty directory; bad files are refused with their problems'
// lines and columns and leave the catalogue as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv.h"
#include "app/csv_records.h"
#include "app/program_state.h"
#include "command_test_support.h"
#include "runtime/error_codes.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

using testing::CommandDir;
using testing::ReadFile;
using testing::RunCommand;
using testing::StoredRecords;
using testing::WriteFile;
namespace vid = storage::vid;
namespace typ = storage::typ;

// One video to be stored. Fields that are not listed stay as Clear leaves them, and an empty memo
// stands for one of all blanks. Text is given in code page 437 bytes, as the record holds it, not
// in UTF-8.
struct Fields {
  std::vector<std::pair<vid::Field, std::string>> text;
  std::vector<std::pair<vid::Field, int>> numbers;
  std::string memo;  // the 210 characters, as stored
};

// Three rows of 70 characters, as the form's comments box holds them.
std::string Memo(const std::string& row1, const std::string& row2 = "", const std::string& row3 = "") {
  std::string memo;
  for (const std::string* row : {&row1, &row2, &row3}) {
    std::string padded = *row;
    // Pads a short row with blanks and would cut a long one, so each row starts at a multiple of
    // 70: Memo("a", "b") has its b at offset 70 and ends in 70 blanks.
    padded.resize(kCommentsLineLength, ' ');
    memo += padded;
  }
  return memo;
}

// Opens the catalogue's two files in `dir` (making them when they are not
// there yet) and hands them to `add`.
template <typename Add>
void WithCatalogue(const std::string& dir, Add add) {
  storage::FileState video(storage::VideoFile(), storage::DefaultFileSystem(), dir);
  storage::FileState types(storage::TypesFile(), storage::DefaultFileSystem(), dir);
  for (storage::FileState* file : {&video, &types}) {
    if (storage::Open(*file) != 0) {
      // ASSERT_EQ returns from this function when it fails, so `add` never gets a file that could
      // be neither opened nor made. The caller still carries on after that.
      ASSERT_EQ(storage::Create(*file), 0);
    }
  }
  add(video, types);
}

void AddVideos(const std::string& dir, const std::vector<Fields>& videos) {
  WithCatalogue(dir, [&](storage::FileState& video, storage::FileState&) {
    for (const Fields& f : videos) {
      // The record buffer is shared by all videos of the loop. Without Clear, a field the next
      // video does not list could keep the value of the one before.
      storage::Clear(video);
      for (const auto& [field, text] : f.text) RecordField(video, field).SetText(text);
      for (const auto& [field, number] : f.numbers) RecordField(video, field).SetNumber(number);
      // Always writes a memo of full length, so that a record read back compares equal byte for
      // byte, including the blanks at its end.
      video.memo = f.memo.empty() ? std::string(vid::kMemoLength, ' ') : f.memo;
      storage::Add(video);
      // Add reports through the runtime's error code, which has to be read before another storage
      // statement can change it. A failure here leaves the lambda, and the remaining videos are
      // not added.
      ASSERT_EQ(runtime::ErrorCode(), 0);
    }
  });
}

// Each row is owner, code and description in that order, and must have all three. Rows are added
// as listed, which fixes their record numbers.
void AddTypes(const std::string& dir, const std::vector<std::vector<std::string>>& rows) {
  WithCatalogue(dir, [&](storage::FileState&, storage::FileState& types) {
    for (const auto& row : rows) {
      storage::Clear(types);
      RecordField(types, typ::OWNER).SetText(row[0]);
      RecordField(types, typ::CODE).SetText(row[1]);
      RecordField(types, typ::DESCR).SetText(row[2]);
      storage::Add(types);
      ASSERT_EQ(runtime::ErrorCode(), 0);
    }
  });
}

// Fills exactly `length` bytes and cuts the last piece where needed. `piece` must not be empty, or
// the loop would never end. The memo made from the ten characters full,"row" holds them 21 times
// in its 210.
std::string Repeat(const std::string& piece, size_t length) {
  std::string text;
  while (text.size() < length) text += piece;
  text.resize(length);
  return text;
}

// Every kind of field: accents and the code page's glyphs, commas, quotes,
// line breaks in the comments, text a spreadsheet would run, blank and
// zero values, and the longest values each field holds.
std::vector<Fields> EveryKindOfVideo() {
  // clang-format off
  return {
      {{{vid::TITLE, "Am\x82lie"}, {vid::SUBTITLE, "Le fabuleux, destin"}, {vid::MPAA, "R"},
        {vid::STAR, "*****"}, {vid::GENRE, "DR"}, {vid::MEDIA, "VH"}, {vid::SOUND, "ST"}, {vid::IMAGE, "CO"},
        {vid::SPEED, "SP"}, {vid::STARRING, "Audrey Tautou"}, {vid::COSTARRING, "Mathieu \"Kass\" K."},
        {vid::PRODUCER, "Claudie Ossard"}, {vid::DIRECTOR, "Jean-Pierre Jeunet"}, {vid::STUDIO, "UGC, Paris"}},
       {{vid::INDEX_NUM, 1}, {vid::SEG_NUM, 1}, {vid::YEAR, 2001}, {vid::START, 0}, {vid::STOP, 120}},
       Memo("A tale of a \"shy\" waitress,", "Montmartre; see also =SUM(A1)")},
      {{{vid::TITLE, "=HYPERLINK(\"http://x\",\"y\")"}, {vid::SUBTITLE, "+44 20"}, {vid::MPAA, "-"},
        {vid::STAR, "@"}, {vid::STARRING, "'Til Death"}, {vid::COSTARRING, "'=quoted"},
        {vid::PRODUCER, "\x01\xB0\xFF\x7F\xE1\xA4"}, {vid::DIRECTOR, "  leading blanks"},
        {vid::STUDIO, "Ni\xA4o \x9C"}},
       {{vid::INDEX_NUM, 2}, {vid::SEG_NUM, 0}, {vid::YEAR, 0}},
       Memo("=cmd|' /C calc'!A0")},
      {{}, {{vid::INDEX_NUM, 3}}, ""},
      {{{vid::TITLE, Repeat("\x8E\x99X,\"", 30)}, {vid::SUBTITLE, Repeat("s", 30)}, {vid::MPAA, "NC-17"},
        {vid::STAR, "*****"}, {vid::GENRE, "ZZ"}, {vid::MEDIA, "ZZ"}, {vid::SOUND, "ZZ"}, {vid::IMAGE, "ZZ"},
        {vid::SPEED, "SLP"}, {vid::STARRING, Repeat("s", 25)}, {vid::COSTARRING, Repeat("c", 25)},
        {vid::PRODUCER, Repeat("p", 25)}, {vid::DIRECTOR, Repeat("d", 25)}, {vid::STUDIO, Repeat("u", 25)}},
       {{vid::INDEX_NUM, 99999}, {vid::SEG_NUM, 999}, {vid::YEAR, 99999}, {vid::START, 99999},
        {vid::STOP, 99999}},
       Repeat("full,\"row\"", 210)},
      {{{vid::TITLE, "Second row only"}}, {{vid::INDEX_NUM, 5}}, Memo("", "the first row is blank")},
      {{{vid::TITLE, "Am\x82lie"}, {vid::SUBTITLE, "a second segment"}},
       {{vid::INDEX_NUM, 1}, {vid::SEG_NUM, 2}, {vid::YEAR, 2001}}, Memo("", "", "only the third row")},
  };
  // clang-format on
}

// Puts records into an order that does not depend on their record numbers. The import adds videos
// in the order of the CSV, which is index order, while the source holds them as they were added:
// segment 2 of video 1 is sixth there and second in the file. The memo decides between equal
// records, so that a memo on the wrong record still shows.
std::vector<testing::StoredRecord> Sorted(std::vector<testing::StoredRecord> records) {
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.record != b.record ? a.record < b.record : a.memo < b.memo; });
  return records;
}

TEST(ExportImport, EveryKindOfFieldRoundTripsIntoAnEmptyDirectory) {
  // Two directories, so that nothing in the imported catalogue can stem from the source except
  // through the CSV files.
  CommandDir from, into;
  AddVideos(from.path(), EveryKindOfVideo());
  // The owners run A, B, A, D on purpose for the check of record order below: an export sorted by
  // owner would move the CO row ahead of B's DR row. DR appears under two owners, which makes the
  // order matter to a look-up by code alone.
  AddTypes(from.path(), {{"A", "DR", "Drama"},
                         {"B", "DR", "Dr\x82 media, \"same code\""},
                         {"A", "CO", ""},
                         {"D", "=1", "=formula-like code"}});
  const std::string videos_csv = from.File("videos.csv");
  const std::string types_csv = from.File("types.csv");

  auto run = RunCommand(ExportCommand, {videos_csv}, from.path());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = RunCommand(ExportTypesCommand, {types_csv}, from.path());
  ASSERT_EQ(run.code, 0) << run.err;

  run = RunCommand(ImportCommand, {videos_csv}, into.path());
  ASSERT_EQ(run.code, 0) << run.err;
  // The count covers all six videos, the one with nothing but an index number included, and a
  // clean import says nothing else.
  EXPECT_EQ(run.err, "reelkpr: 6 videos added to " + into.File("VIDEO.DAT") + "\n");
  run = RunCommand(ImportTypesCommand, {types_csv}, into.path());
  ASSERT_EQ(run.code, 0) << run.err;

  EXPECT_EQ(Sorted(StoredRecords(storage::VideoFile(), into.path())),
            Sorted(StoredRecords(storage::VideoFile(), from.path())));
  // The code tables keep their record order: a look-up by code alone finds
  // the row with the lowest record number.
  EXPECT_EQ(StoredRecords(storage::TypesFile(), into.path()), StoredRecords(storage::TypesFile(), from.path()));

  // Every key of the imported catalogue holds every record: each order
  // exports the same text from both catalogues.
  for (const char* order : {"index", "title", "mpaa", "genre", "starring", "costarring", "producer", "director"}) {
    // The file name "-" sends the CSV to the command's output, where RunCommand captures it, so no
    // further file is made.
    const auto a = RunCommand(ExportCommand, {"-", "--by", order}, from.path());
    const auto b = RunCommand(ExportCommand, {"-", "--by", order}, into.path());
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.out, b.out) << order;
    // Counts CR and not LF: a row ends in CR LF, but a line break inside the comments is a bare LF
    // and would be counted as a row. The video without a title, rating or names has to appear in
    // every order too.
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\r'), 7) << order << ": the header and six videos";
  }
  // The file written from the source and the output from the copy must agree byte for byte, which
  // also shows that both targets get the same text.
  EXPECT_EQ(ReadFile(videos_csv), RunCommand(ExportCommand, {"-"}, into.path()).out);
}

TEST(ExportImport, TheCsvCellsAreWhatTheFieldsHold) {
  CommandDir dir;
  AddVideos(dir.path(), EveryKindOfVideo());
  const auto run = RunCommand(ExportCommand, {"-"}, dir.path());
  ASSERT_EQ(run.code, 0);
  const CsvTable table = ParseCsv(run.out);
  ASSERT_TRUE(table.problems.empty());
  // Ends the test if the row count is off, since the cells below are read by fixed row numbers.
  ASSERT_EQ(table.rows.size(), 7u);
  const std::vector<std::string> header = {"INDEX_NUM",  "SEG_NUM",  "TITLE",    "SUBTITLE", "MPAA",
                                           "GENRE",      "MEDIA",    "SOUND",    "IMAGE",    "YEAR",
                                           "START",      "STOP",     "SPEED",    "STAR",     "STARRING",
                                           "COSTARRING", "PRODUCER", "DIRECTOR", "STUDIO",   "COMMENTS"};
  std::vector<std::string> got;
  for (const CsvCell& cell : table.rows[0]) got.push_back(cell.text);
  EXPECT_EQ(got, header);
  // Index order: 1 (segments 1 and 2), 2, 3, 5, 99999.
  const auto cell = [&](size_t row, size_t column) { return table.rows[row][column - 1].text; };
  // Row 0 is the header, so rows count videos from 1, and columns count from 1 as in the problem
  // messages. Byte 0x82 of the title comes out as the UTF-8 letter é.
  EXPECT_EQ(cell(1, 3), "Amélie");
  EXPECT_EQ(cell(1, 20), "A tale of a \"shy\" waitress,\nMontmartre; see also =SUM(A1)");
  // Blank rows before the text stay as empty lines, or the text would come back in the wrong row.
  // Blank rows after it are dropped: the cell before this one holds two lines although its memo
  // has three rows.
  EXPECT_EQ(cell(2, 20), "\n\nonly the third row");
  EXPECT_EQ(cell(3, 3), "'=HYPERLINK(\"http://x\",\"y\")");
  EXPECT_EQ(cell(3, 4), "'+44 20");
  EXPECT_EQ(cell(3, 5), "'-");
  EXPECT_EQ(cell(3, 14), "'@");
  EXPECT_EQ(cell(3, 15), "'Til Death");
  // The stored text already looks guarded, so it gets a second mark; with only its own, the import
  // would take that off and store "=quoted".
  EXPECT_EQ(cell(3, 16), "''=quoted");
  // These are bytes 0x01, 0xB0, 0xFF, 0x7F, 0xE1 and 0xA4, one character each. 0xFF becomes a
  // no-break space, which must not be trimmed or merged with the plain blank.
  EXPECT_EQ(cell(3, 17), "☺░\u00A0⌂ßñ");
  // Only the padding at a field's end is dropped; blanks at its start are part of the value.
  EXPECT_EQ(cell(3, 18), "  leading blanks");
  EXPECT_EQ(cell(3, 19), "Niño £");
  EXPECT_EQ(cell(3, 20), "'=cmd|' /C calc'!A0");
  EXPECT_EQ(cell(3, 10), "") << "a year not set is blank, not 0";
  EXPECT_EQ(cell(4, 1), "3");
  EXPECT_EQ(cell(4, 3), "");
  EXPECT_EQ(cell(4, 12), "");
  EXPECT_EQ(cell(4, 20), "");
  EXPECT_EQ(cell(5, 20), "\nthe first row is blank");
  EXPECT_EQ(cell(6, 1), "99999");
  EXPECT_EQ(cell(6, 2), "999");
  // size() counts bytes, which equals characters here because the memo is plain ASCII.
  EXPECT_EQ(cell(6, 20).size(), 210u + 2u) << "three full rows and two line breaks";
}

// A file to be refused and everything that must be said about it. The test puts the path and a
// colon before each problem, in the order listed. A problem that belongs to a row, the header or
// the encoding, and not to one cell, carries the line number alone.
struct BadFile {
  const char* name;
  std::string csv;
  std::vector<std::string> problems;  // the lines after the file name: "LINE:COLUMN: message"
};

// Two of the bad files replace text at fixed offsets: INDEX_NUM fills bytes 0 to 8, and TITLE
// starts at byte 18, after "INDEX_NUM," (10) and "SEG_NUM," (8). A change to the first three names
// has to be carried over there.
const char* const kHeader =
    "INDEX_NUM,SEG_NUM,TITLE,SUBTITLE,MPAA,GENRE,MEDIA,SOUND,IMAGE,YEAR,START,STOP,SPEED,STAR,"
    "STARRING,COSTARRING,PRODUCER,DIRECTOR,STUDIO,COMMENTS\r\n";

// A good row with one cell replaced (cells count from 1).
std::string Row(int column = 0, const std::string& cell = "") {
  // The cells are joined as they stand, with no quoting, so that a case can put broken quotes into
  // the file. A cell with a comma or line break that is meant to be valid has to bring its own
  // quotes.
  std::vector<std::string> cells = {"7", "1",   "Title", "",    "PG", "DR", "VH", "ST", "CO", "1999",
                                    "0", "100", "SP",    "***", "A",  "B",  "C",  "D",  "E",  "Comments"};
  // Column 0 leaves the row as it is; otherwise the column must be from 1 to 20, as it is not
  // checked.
  if (column > 0) cells[static_cast<size_t>(column - 1)] = cell;
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) row += (i > 0 ? "," : "") + cells[i];
  return row + "\r\n";
}

std::vector<BadFile> BadVideoFiles() {
  // clang-format off
  return {
      {"empty", "", {"1: the file is empty; it needs a header row naming the columns"}},
      {"unknown column", std::string(kHeader).replace(18, 5, "TITEL") + Row(),
       {"1: the header has no column TITLE",
        "1:3: \"TITEL\" is not a column of VIDEO.DAT (the columns are INDEX_NUM and so on, as the export writes "
        "them; --columns \"TITEL=FIELD\" reads it as FIELD, --columns \"TITEL=-\" leaves it out)"}},
      {"column twice", std::string(kHeader).replace(0, 9, "TITLE") + Row(),
       {"1: the header has no column INDEX_NUM", "1:3: TITLE is a second time in the header"}},
      {"missing column", "INDEX_NUM,SEG_NUM\r\n1,1\r\n", {"1: the header has no column TITLE"}},
      {"too few cells", kHeader + Row() + "8,1,Short\r\n", {"3: the row has 3 cells; the header has 20"}},
      {"title too long", kHeader + Row(3, std::string(31, 'x')),
       {"2:3: TITLE: 31 characters; the field holds 30"}},
      {"no such character", kHeader + Row(3, "5 日"),
       {"2:3: TITLE: the character U+65E5 日 at character 3 is not in code page 437"}},
      {"not UTF-8", kHeader + Row(17, "Ren\xE9"),
       {"2: the byte 0xE9 is not UTF-8; a file saved in another encoding is read with --encoding cp1252 (Windows) "
        "or --encoding latin1"}},
      {"a tab", kHeader + Row(18, "a\tb"), {"2:18: DIRECTOR: a tab at character 2 cannot be stored"}},
      {"line break in a title", kHeader + Row(3, "\"two\nlines\""),
       {"2:3: TITLE: a line break cannot be stored"}},
      {"not a number", kHeader + Row(1, "12a"), {"2:1: INDEX_NUM: \"12a\" is not a whole number from 0 to 99999"}},
      {"a fraction", kHeader + Row(10, "1999.5"), {"2:10: YEAR: \"1999.5\" is not a whole number from 0 to 99999"}},
      {"negative", kHeader + Row(11, "-1"), {"2:11: START: \"-1\" is not a whole number from 0 to 99999"}},
      {"too large", kHeader + Row(2, "1000"), {"2:2: SEG_NUM: 1000 is larger than 999"}},
      {"no index number", kHeader + Row(1, ""), {"2:1: INDEX_NUM: a video needs an index number"}},
      {"four lines of comments", kHeader + Row(20, "\"1\n2\n3\n4\""),
       {"2:20: COMMENTS: the comments need more than 3 lines of 70 characters"}},
      {"comments too long", kHeader + Row(20, std::string(211, 'c')),
       {"2:20: COMMENTS: the comments need more than 3 lines of 70 characters"}},
      {"bad character in the comments", kHeader + Row(20, "\"ok\nfine \xE2\x98\x83\""),
       {"2:20: COMMENTS: line 2 of the comments: the character U+2603 ☃ at character 6 is not in code page 437"}},
      {"quote never closed", kHeader + Row() + "9,1,\"open,x\r\n",
       {"3: the row has 3 cells; the header has 20", "3:3: the quoted cell is never closed"}},
      {"stray quote", kHeader + Row(3, "say \"hi\""),
       {"2:3: a quote inside a cell that does not begin with one"}},
      {"text after a closing quote", kHeader + Row(3, "\"x\"y"), {"2:3: text after the closing quote of a cell"}},
      {"lines counted across quoted line breaks", kHeader + Row(20, "\"a\nb\nc\"") + Row(1, "x") + Row(12, "y"),
       {"5:1: INDEX_NUM: \"x\" is not a whole number from 0 to 99999",
        "6:12: STOP: \"y\" is not a whole number from 0 to 99999"}},
  };
  // clang-format on
}

TEST(ExportImport, BadFilesAreRefusedWithEveryProblemAndNothingIsAdded) {
  CommandDir existing;
  AddVideos(existing.path(), {{{{vid::TITLE, "Kept"}}, {{vid::INDEX_NUM, 1}}, ""}});
  // Taken once for all the bad files: a change made by any of them makes its own check fail and
  // every later one as well.
  const std::string before = existing.SnapshotWithoutJournals();
  for (const BadFile& bad : BadVideoFiles()) {
    // A new directory for each file, so that the list of names below shows what this one import
    // left behind.
    CommandDir empty;
    const std::string csv = empty.File("bad.csv");
    WriteFile(csv, bad.csv);
    std::string expected;
    for (const std::string& problem : bad.problems) expected += csv + ":" + problem + "\n";
    const size_t count = bad.problems.size();
    // The closing line counts the problems and uses the singular for one.
    expected += "reelkpr: " + csv + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") +
                "; nothing was added\n";

    auto run = RunCommand(ImportCommand, {csv}, empty.path());
    EXPECT_EQ(run.code, 1) << bad.name;
    EXPECT_EQ(run.err, expected) << bad.name;
    // The check of the file comes before the catalogue is made: a refused import into an empty
    // directory must not leave empty data files there.
    EXPECT_EQ(empty.Names(), std::vector<std::string>{"bad.csv"}) << bad.name << ": no catalogue is made";

    // The same file once more, now against a catalogue that exists, where a partial import would
    // show as changed bytes.
    run = RunCommand(ImportCommand, {csv}, existing.path());
    EXPECT_EQ(run.code, 1) << bad.name;
    EXPECT_EQ(existing.SnapshotWithoutJournals(), before) << bad.name << ": the catalogue is untouched";
  }
}

TEST(ExportImport, BadCodeTableRowsAreRefused) {
  CommandDir dir;
  const std::string csv = dir.File("types.csv");
  // "owner" and "Code" are accepted in any case, so only DESCRIPTION is reported. That DESCR is
  // then missing draws no complaint, unlike a missing OWNER in the next file.
  WriteFile(csv, "owner,Code,DESCRIPTION\n");
  auto run = RunCommand(ImportTypesCommand, {csv}, dir.path());
  EXPECT_EQ(run.err, csv +
                         ":1:3: \"DESCRIPTION\" is not a column of TYPES.DAT (the columns are OWNER and so on, as the "
                         "export writes them; --columns \"DESCRIPTION=FIELD\" reads it as FIELD, --columns "
                         "\"DESCRIPTION=-\" leaves it out)\nreelkpr: " +
                         csv + ": 1 problem; nothing was added\n");
  WriteFile(csv, "Code,DESCR\nDR,Drama\n");
  run = RunCommand(ImportTypesCommand, {csv}, dir.path());
  EXPECT_EQ(run.err, csv + ":1: the header has no column OWNER\nreelkpr: " + csv + ": 1 problem; nothing was added\n");
  WriteFile(csv, "owner,Code,DESCR\nA,DR,Drama\nE,XX,No table\nB,,No code\nC,TOO,Long code\n");
  run = RunCommand(ImportTypesCommand, {csv}, dir.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, csv + ":3:1: OWNER: the table letter is A (genre), B (media), C (sound) or D (image)\n" + csv +
                         ":4:2: CODE: a row of a code table needs a code\n" + csv +
                         ":5:2: CODE: 3 characters; the field holds 2\n" + "reelkpr: " + csv +
                         ": 3 problems; nothing was added\n");
  // Three refused imports in a row have made no TYPES.DAT.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"types.csv"});

  // Semicolons, Windows-1252 and a column of another name, as for the videos.
  WriteFile(csv,
            "Tabelle;Code;DESCR\r\nA;DR;Dr\xE8me \x96 \x8A"
            "erif\r\n");
  // No option names the delimiter: the import finds the semicolons itself. The literal above is
  // split before "erif" because a hex escape takes every hex digit that follows, and the e would
  // become part of \x8A.
  run = RunCommand(ImportTypesCommand, {csv, "--encoding", "cp1252", "--columns", "Tabelle=OWNER"}, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  // Code page 437 has è, so that letter is stored as it is. The two that count are byte 0x96, a
  // dash written as "-", and byte 0x8A, an S with a caron written as "S".
  EXPECT_EQ(run.err, "reelkpr: 1 code-table rows added to " + dir.File("TYPES.DAT") +
                         "; 2 characters that code page 437 lacks written as the nearest it holds\n");
  EXPECT_EQ(RunCommand(ExportTypesCommand, {"-"}, dir.path()).out, "OWNER,CODE,DESCR\r\nA,DR,Drème - Serif\r\n");
}

TEST(ExportImport, SpreadsheetFormsAreRead) {
  // Columns in another order and case, the VID: prefix, a byte order mark,
  // LF line ends, padded numbers and a guarded formula.
  CommandDir dir;
  const std::string csv = dir.File("sheet.csv");
  // COMMENTS comes first here, so the data row opens with the quoted comments, followed by the
  // title and the index number. The remaining 17 cells are empty, which is allowed for every
  // column but the index number.
  WriteFile(csv,
            "\xEF\xBB\xBF"
            "comments,vid:title,INDEX_NUM,SEG_NUM,SUBTITLE,MPAA,GENRE,MEDIA,SOUND,IMAGE,YEAR,START,STOP,SPEED,"
            "STAR,STARRING,COSTARRING,PRODUCER,DIRECTOR,STUDIO\n"
            "\"" +
                std::string(100, 'a') + "\nend\",'=1+1, 0042 ,,,,,,,,,,,,,,,,,\n");
  const auto run = RunCommand(ImportCommand, {csv}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const auto records = StoredRecords(storage::VideoFile(), dir.path());
  ASSERT_EQ(records.size(), 1u);
  // The title starts at byte 5 of the record and fills 30 bytes. The apostrophe was only the guard
  // and is gone, which leaves 4 characters and 26 blanks.
  EXPECT_EQ(records[0].record.substr(5, 30), "=1+1" + std::string(26, ' '));
  // " 0042 " is read as 42, and its two decimal digits share the last of three bytes, 0x42. The
  // length is passed because the text begins with zero bytes, where a plain C string would end.
  EXPECT_EQ(records[0].record.substr(0, 3), std::string("\x00\x00\x42", 3));
  // A line longer than a row goes on to the next; the next line starts a row of its own.
  EXPECT_EQ(records[0].memo, Memo(std::string(70, 'a'), std::string(30, 'a'), "end"));
}

// The catalogue opened by another process, as a running ReelKeeperMax
// holds it, until Close().
class OpenInAnotherProcess {
 public:
  // Forks a child that opens the catalogue and holds it, and returns once the child has reported.
  // Two pipes keep the processes in step: over `ready` the child sends one byte when it has tried
  // to open the file, and `done` never carries data, its closing being the signal to leave.
  explicit OpenInAnotherProcess(const std::string& dir) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // The child closes the ends it does not use. Its copy of done[1] matters most: left open, it
    // would keep the read below from ever seeing the end of the pipe.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      // Opened after the fork, so the child and not the test process holds the file.
      storage::FileState video(storage::VideoFile(), storage::DefaultFileSystem(), dir);
      const char opened = storage::Open(video) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &opened, 1);
      // Blocks until the parent closes its end, then leaves by _exit, which skips the destructors,
      // exit handlers and buffered output that the child has copied from the test process.
      char c;
      (void)!::read(done[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    // The only write end still open once the child has closed its copy, so closing it in Close()
    // is what wakes the child.
    done_ = done[1];
    // Stays 'n' if the child dies before it writes: read then meets the end of the pipe and leaves
    // the byte alone. That works because this process has closed its own ready[1].
    char opened = 'n';
    (void)!::read(ready[0], &opened, 1);
    ::close(ready[0]);
    // EXPECT, as the ASSERT macros return from the function and cannot be used in a constructor.
    EXPECT_EQ(opened, 'y') << "the other process opened the catalogue";
  }
  ~OpenInAnotherProcess() { Close(); }
  // Closes the pipe first and waits afterwards; the other way round both processes would wait for
  // each other. When it returns the child has ended, and its lock with it.
  void Close() {
    // Lets the destructor follow an explicit Close() without closing the descriptor twice. It also
    // covers a failed fork, whose -1 would make waitpid wait for any child.
    if (pid_ <= 0) return;
    ::close(done_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int done_ = -1;
};

TEST(ExportImport, ACatalogueOpenElsewhereIsRefusedAndNothingIsWritten) {
  CommandDir dir;
  AddVideos(dir.path(), {{{{vid::TITLE, "Kept"}}, {{vid::INDEX_NUM, 1}}, ""}});
  const std::string csv = dir.File("in.csv");
  WriteFile(csv, kHeader + Row());
  // Taken with in.csv in place and before the other process opens the catalogue. Journals are
  // included this time, as a refusal for a lock must not touch even those.
  const std::string before = dir.Snapshot();
  OpenInAnotherProcess other(dir.path());
  const std::string locked = "reelkpr: the catalogue in " + dir.path() + " is open in another ReelKeeperMax (" +
                             dir.File("VIDEO.DAT") + " is locked); nothing was read or written\n";

  auto run = RunCommand(ImportCommand, {csv}, dir.path());
  // Exit code 2 means the command could not start its work, as with a lock, a usage error or a
  // file that cannot be read; 1 is for a CSV whose contents are refused.
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, locked);
  run = RunCommand(ExportCommand, {dir.File("out.csv")}, dir.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, locked);
  EXPECT_EQ(dir.Snapshot(), before) << "no out.csv, no change";
  // Must come before the next import, which would otherwise meet the lock again.
  other.Close();

  EXPECT_EQ(RunCommand(ImportCommand, {csv}, dir.path()).code, 0) << "the lock is gone with the other program";
  // The video that was there and the one row of in.csv.
  EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), 2u);
}

TEST(ExportImport, UsageErrorsAndFilesThatCannotBeRead) {
  CommandDir dir;
  AddVideos(dir.path(), {{{{vid::TITLE, "Kept"}}, {{vid::INDEX_NUM, 1}}, ""}});
  const std::string before = dir.Snapshot();
  // Ends the messages about wrong arguments. A file that cannot be read or written gets the
  // system's reason instead, without this line.
  const std::string hint = "Try 'reelkpr --help' for the commands and their arguments.\n";
  // The path with "/./" names a catalogue file in another spelling, so comparing the text of the
  // paths would not be enough to keep an export from overwriting it. The order "year" is refused
  // although YEAR is a column, because only the listed orders exist.
  struct Case {
    int (*command)(const std::vector<std::string>&, const CommandIo&);
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      // clang-format off
      {ExportCommand, {}, "reelkpr: --export needs a file name\n" + hint},
      {ExportCommand, {"a.csv", "b.csv"}, "reelkpr: --export takes one file; b.csv is one too many\n" + hint},
      {ExportCommand, {"-", "--by", "year"},
       "reelkpr: --export: no order \"year\"; the orders are index, title, mpaa, genre, starring, costarring, "
       "producer, director\n" + hint},
      {ExportCommand, {"-", "--by"},
       "reelkpr: --export: --by needs an order (index, title, mpaa, genre, starring, costarring, producer, "
       "director)\n" + hint},
      {ExportCommand, {"-", "--sorted"}, "reelkpr: --export: unknown option --sorted\n" + hint},
      {ExportTypesCommand, {"-", "--by", "title"}, "reelkpr: --export-types: unknown option --by\n" + hint},
      {ExportCommand, {dir.File("VIDEO.DAT")},
       "reelkpr: --export: " + dir.File("VIDEO.DAT") + " is a file of the catalogue itself\n" + hint},
      {ExportCommand, {dir.path() + "/./TYPES.K01"},
       "reelkpr: --export: " + dir.path() + "/./TYPES.K01 is a file of the catalogue itself\n" + hint},
      {ImportCommand, {dir.File("none.csv")}, "reelkpr: cannot read " + dir.File("none.csv") +
                                                  ": No such file or directory\n"},
      {ExportCommand, {dir.File("no/such/dir.csv")},
       "reelkpr: cannot write " + dir.File("no/such/dir.csv") + ": No such file or directory\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    const auto run = RunCommand(c.command, c.arguments, dir.path());
    EXPECT_EQ(run.code, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    // Checked after every case, so a stray a.csv or a touched data file is tied to the arguments
    // that caused it.
    EXPECT_EQ(dir.Snapshot(), before) << c.err;
  }
  // A directory without a catalogue is an error for an export, whereas an import makes the files.
  CommandDir empty;
  const auto run = RunCommand(ExportCommand, {"-"}, empty.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "reelkpr: there is no catalogue in " + empty.path() + " (" + empty.File("VIDEO.DAT") + " is not there)\n");
  EXPECT_TRUE(empty.Names().empty()) << "an export makes no catalogue";
}

TEST(ExportImport, AnExportReplacesItsFileWhole) {
  CommandDir dir;
  AddVideos(dir.path(), {{{{vid::TITLE, "Kept"}}, {{vid::INDEX_NUM, 1}}, ""}});
  const std::string csv = dir.File("out.csv");
  WriteFile(csv, "old text that is longer than the new one will be, and then some more, and more, and more\n");
  ASSERT_EQ(RunCommand(ExportCommand, {csv}, dir.path()).code, 0);
  // Compares the whole file with a fresh export, so anything left of the old text would show.
  EXPECT_EQ(ReadFile(csv), RunCommand(ExportCommand, {"-"}, dir.path()).out);
  // Looks for the name with a further dot, such as a temporary file beside the target would have;
  // out.csv itself does not match.
  for (const std::string& name : dir.Names()) EXPECT_EQ(name.find("out.csv."), std::string::npos) << name;
}

// Every key file of VIDEO.DAT in `dir` is sound and holds exactly the
// entries of the live records.
void ExpectKeysHoldEveryRecord(const std::string& dir, const std::string& why) {
  // Works out from the records alone what each key should hold, then has the key files checked
  // against that, so an entry that is missing, extra or points to the wrong record is found.
  storage::FileState video(storage::VideoFile(), storage::DefaultFileSystem(), dir);
  ASSERT_EQ(storage::Open(video), 0) << why;
  // One list for each key, in the order in which the declaration has them.
  std::vector<storage::KeyEntryList> expected(video.decl.keys.size());
  ForEachInRecordOrder(video, [&] {
    for (size_t k = 0; k < expected.size(); ++k) {
      std::vector<uint8_t> value;
      storage::BuildKeyValue(video.decl, video.decl.keys[k], video.record, &value);
      // A blank value has no entry in its key file, so none is expected. Counting it would report
      // a video without a producer as missing from that key.
      if (!storage::IsBlankKeyValue(video.decl, video.decl.keys[k], value)) {
        expected[k].emplace_back(value, static_cast<uint32_t>(storage::Pointer(video)));
      }
    }
  });
  // Copied while the file is open, for the key files' names are built from it after the close.
  const std::string path = video.files.path;
  storage::CloseDataFile(video);
  for (size_t k = 0; k < expected.size(); ++k) {
    // Keys count from 1 and the lists from 0: expected[1] belongs to key 2, the titles in
    // VIDEO.K02.
    const storage::KeyCheckReport report =
        storage::CheckKeyFile(storage::DefaultFileSystem(), storage::KeyFilePath(path, static_cast<int>(k + 1)),
                              storage::VideoFile(), static_cast<int>(k + 1), &expected[k]);
    // problems[0] is read only when the report is not ok, as the list may be empty otherwise.
    EXPECT_TRUE(report.ok()) << why << ": key " << k + 1 << ": " << (report.ok() ? "" : report.problems[0]);
  }
}

// Makes `count` valid rows from number `first` on, the same ones on each call. Ranges that do not
// overlap give different videos, so a second import can add to the first.
std::string NumberedCsv(int first, int count) {
  std::string csv = kHeader;
  for (int i = first; i < first + count; ++i) {
    // Row 0 is index 1, segment 0, "Title 0"; row 1 is index 2, segment 1, "Title 2919", from 7919
    // % 5000. As 7919 and 5000 share no factor, titles repeat only after 5000 rows but come in
    // scattered order, while the 37 actors and 11 directors give keys with many equal values. The
    // index starts again at 1 after 99999. Up to i = 271181 the product fits an int.
    csv += std::to_string(i % 99999 + 1) + "," + std::to_string(i % 7) + ",Title " + std::to_string((i * 7919) % 5000) +
           ",,PG,DR,VH,ST,CO,1980,0,90,SP,***,Actor " + std::to_string(i % 37) + ",,,Director " +
           std::to_string(i % 11) + ",,\"comment " + std::to_string(i) + "\"\r\n";
  }
  return csv;
}

TEST(ExportImport, ALargeImportBuildsEveryKeyAtOnce) {
  CommandDir dir;
  // A catalogue with a deleted slot, which the import takes first.
  AddVideos(dir.path(), {{{{vid::TITLE, "Kept"}}, {{vid::INDEX_NUM, 1}, {vid::SEG_NUM, 9}}, Memo("kept comments")},
                         {{{vid::TITLE, "Removed"}}, {{vid::INDEX_NUM, 2}, {vid::SEG_NUM, 9}}, ""}});
  {
    // In a block of its own, so that this FileState is gone before the import opens the catalogue.
    storage::FileState video(storage::VideoFile(), storage::DefaultFileSystem(), dir.path());
    ASSERT_EQ(storage::Open(video), 0);
    // Record 2 is "Removed", the second one added. Delete acts on the record that Get has just
    // read.
    storage::Get(video, 2);
    storage::Delete(video);
    ASSERT_EQ(runtime::ErrorCode(), 0);
  }
  const std::string csv = dir.File("large.csv");
  WriteFile(csv, NumberedCsv(0, 1500));
  auto run = RunCommand(ImportCommand, {csv}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  // The 1500 rows and "Kept". Its segment 9 cannot clash with the rows, whose segments run from 0
  // to 6.
  EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), 1501u);
  ExpectKeysHoldEveryRecord(dir.path(), "after the bulk build");
  // Built at once, every leaf but the last holds three quarters of what a
  // node holds: 1501 titles, 9 a leaf of 12. Inserted one by one in title
  // order's disorder, leaves split half full.
  const storage::KeyCheckReport titles =
      storage::CheckKeyFile(storage::DefaultFileSystem(), dir.File("VIDEO.K02"), storage::VideoFile(), vid::BYTITLE);
  // Adding 8 before the division rounds up: 1509 / 9 gives 167 leaves, of which 166 hold 9 titles
  // and the last holds 7.
  EXPECT_EQ(titles.leaves, (1501u + 8u) / 9u);
  for (const std::string& name : dir.Names()) {
    // A key file's name is "VIDEO.K" and two digits, nine characters. A longer name with that
    // beginning would be a work file of the build that was not removed.
    EXPECT_TRUE(name.find("VIDEO.K") != 0 || name.size() == 9) << name << ": a key file's leftover";
  }

  // The built files take ADD's inserts as any other: a smaller import next,
  // in three batches.
  WriteFile(csv, NumberedCsv(2000, 250));
  // Rows 2000 to 2249 repeat neither an index number nor a title of the first import, so all 250
  // are new to the keys.
  run = RunCommand(ImportCommand, {csv}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  // The first check covers files built in one go; this one shows that single inserts split and
  // fill those leaves correctly.
  ExpectKeysHoldEveryRecord(dir.path(), "after ADD into the built files");
  for (const char* order : {"index", "title", "director"}) {
    const auto exported = RunCommand(ExportCommand, {"-", "--by", order}, dir.path());
    // The header, the 1501 videos from before and the 250 new ones. "Kept" has no director and
    // still has to be in the director order.
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\r'), 1752) << order;
  }
}

}  // namespace
}  // namespace app
