// The import as a user with another program's files meets it: CSV files
// with only some of the columns, other separators and encodings, rows that
// are there already, columns of other names; the files of GCstar, Tellico,
// Ant Movie Catalog and Griffith, every field landing where
// docs/import_formats.md says; each bad or foreign input refused with its
// exact message and nothing added.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "command_test_support.h"
#include "runtime/halt.h"
#include "storage/schema/declarations.h"
#include "support/fault_file_layer.h"

namespace app {
namespace {

using testing::CommandDir;
using testing::RunCommand;
using testing::StoredRecords;
using testing::WriteFile;
namespace vid = storage::vid;

using FieldTexts = std::vector<std::pair<vid::Field, std::string>>;

// The fields of a stored video as text, the numbers as digits.
std::string Field(const testing::StoredRecord& r, vid::Field field) {
  // The comments of a video are kept in its memo, not in the record, so this reads everything but
  // COMMENTS; callers compare those through CommentsText.
  return FieldText(storage::VideoFile(), field, r.record);
}

// Every field of `r` is blank or zero but those of `expected`, which hold
// their text; the comments are `comments` (lines joined by line feeds).
void ExpectVideo(const testing::StoredRecord& r, const FieldTexts& expected, const std::string& comments,
                 const std::string& why) {
  // Fields are numbered from 1, so the loop runs to the field count inclusive, and each number is
  // also the value of its vid::Field name.
  for (int f = 1; f <= static_cast<int>(storage::VideoFile().fields.size()); ++f) {
    const auto field = static_cast<vid::Field>(f);
    // A field that `expected` does not list must still be unset: a decimal field reads as "0",
    // another one as an empty string. With only INDEX_NUM and TITLE listed, a stray YEAR of 1995
    // fails here, because "0" is wanted.
    std::string want = storage::VideoFile().field(f).type == storage::FieldType::kDecimal ? "0" : "";
    for (const auto& [name, text] : expected) {
      if (name == field) want = text;
    }
    EXPECT_EQ(Field(r, field), want) << why << ": " << storage::VideoFile().field(f).name;
  }
  EXPECT_EQ(CommentsText(r.memo), comments) << why << ": COMMENTS";
}

// The code tables a foreign file's names are looked up in.
void AddCodes(const CommandDir& dir) {
  const std::string csv = dir.File("codes.csv");
  // The descriptions are what the foreign files' names are matched with: "Crime" comes in as GENRE
  // CR, "DVD" as MEDIA DV, "Dolby Stereo" as SOUND DS and "Color" as IMAGE CO. "Thriller" and
  // "Laserdisc" have no row here on purpose of the expected results below, which find them in the
  // comments.
  WriteFile(csv,
            "OWNER,CODE,DESCR\n"
            "A,CR,Crime\nA,DR,Drama\nA,SF,Science Fiction\nB,VH,VHS\nB,DV,DVD\nC,DS,Dolby Stereo\nD,CO,Color\n");
  const auto run = RunCommand(ImportTypesCommand, {csv}, dir.path());
  // ASSERT_EQ leaves the enclosing function with a plain return, so this helper has to return
  // void, and the test that called it goes on after a failure here.
  ASSERT_EQ(run.code, 0) << run.err;
}

// Builds the closing line the import prints. A '|' splits `rest`: the text before it follows
// "videos", the text after it follows the path. So " from a GCstar collection|; 1 value left out"
// gives "2 videos from a GCstar collection added to PATH; 1 value left out". Without a '|' the
// whole of `rest` goes before " added to". The word stays "videos" for a count of 1 too.
std::string Added(const CommandDir& dir, size_t count, const std::string& rest = "") {
  return "reelkpr: " + std::to_string(count) + " videos" + rest.substr(0, rest.find('|')) + " added to " +
         dir.File("VIDEO.DAT") + (rest.find('|') == std::string::npos ? "" : rest.substr(rest.find('|') + 1)) + "\n";
}

// --- CSV files as spreadsheets save them -------------------------------

struct GoodCsv {
  // More than a label for failures: the test compares it with "cp1252" and "--columns" to pick the
  // comments it expects, so renaming those two cases changes what is checked.
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::vector<FieldTexts> videos;  // in index order
  std::string closing;             // after "N videos added to PATH"
};

// The counts in the closing texts are of characters replaced, not of characters written. In the
// cp1252 case the bytes 93, 94, 96, 80, 85, 91 and 92 make 7; the euro sign counts once although
// it becomes "EUR", and the é counts not at all, as code page 437 has it. The literal is split
// after \x93 because the C and a of "Caf" are hex digits and would be read as part of the escape.
std::vector<GoodCsv> GoodCsvFiles() {
  // clang-format off
  return {
      {"only the two required columns and a few others", "Title,Year,Director,INDEX_NUM\nHeat,1995,Michael Mann,4\n",
       {}, {{{vid::INDEX_NUM, "4"}, {vid::TITLE, "Heat"}, {vid::YEAR, "1995"}, {vid::DIRECTOR, "Michael Mann"}}}, ""},
      {"semicolons", "index_num;title;studio\n1;\"Heat; the film\";Warner, Bros\n", {},
       {{{vid::INDEX_NUM, "1"}, {vid::TITLE, "Heat; the film"}, {vid::STUDIO, "Warner, Bros"}}}, ""},
      {"tabs", "INDEX_NUM\tSEG_NUM\tTITLE\n2\t3\tA, B; C\n", {},
       {{{vid::INDEX_NUM, "2"}, {vid::SEG_NUM, "3"}, {vid::TITLE, "A, B; C"}}}, ""},
      {"a separator inside the header's quotes is not counted", "\"a;b;c;d\",INDEX_NUM,TITLE\n,5,x\n",
       {"--columns", "a;b;c;d=-"}, {{{vid::INDEX_NUM, "5"}, {vid::TITLE, "x"}}}, ""},
      {"--delimiter for a separator the header does not suggest", "INDEX_NUM|TITLE\n6|a,b\n", {"--delimiter", "|"},
       {{{vid::INDEX_NUM, "6"}, {vid::TITLE, "a,b"}}}, ""},
      {"--delimiter tab", "INDEX_NUM\tTITLE\n7\tT,;\n", {"--delimiter=tab"},
       {{{vid::INDEX_NUM, "7"}, {vid::TITLE, "T,;"}}}, ""},
      {"blank numbers are not set", "INDEX_NUM,YEAR,START,STOP,TITLE\n8,,,,blank\n9,0,0,0,zero\n", {},
       {{{vid::INDEX_NUM, "8"}, {vid::TITLE, "blank"}}, {{vid::INDEX_NUM, "9"}, {vid::TITLE, "zero"}}}, ""},
      {"cp1252", "INDEX_NUM,TITLE,COMMENTS\n10,\x93" "Caf\xE9\x94 \x96 5 \x80,\x85 and \x91so\x92 on\n",
       {"--encoding", "cp1252"},
       {{{vid::INDEX_NUM, "10"}, {vid::TITLE, "\"Café\" - 5 EUR"}}}, "; 7 characters that code page 437 lacks written as the nearest it holds"},
      {"latin1", "INDEX_NUM,TITLE\n11,\xC9t\xE9 \xC0 Paris\n", {"--encoding", "LATIN1"},
       {{{vid::INDEX_NUM, "11"}, {vid::TITLE, "Été A Paris"}}},
       "; 1 character that code page 437 lacks written as the nearest it holds"},
      {"UTF-8 with near equivalents", "INDEX_NUM,TITLE\n12,It’s “Ça” — Œuvre…\n", {},
       {{{vid::INDEX_NUM, "12"}, {vid::TITLE, "It's \"Ça\" - OEuvre..."}}},
       "; 6 characters that code page 437 lacks written as the nearest it holds"},
      {"--columns", "Film;Nr;Jahr;Notiz;Bewertung\nDas Boot;13;1981;U-96;5\n",
       {"--columns", "Film=TITLE,Nr=INDEX_NUM,Jahr=year,Notiz=vid:comments,Bewertung=-"},
       {{{vid::INDEX_NUM, "13"}, {vid::TITLE, "Das Boot"}, {vid::YEAR, "1981"}}}, ""},
  };
  // clang-format on
}

TEST(ImportCsv, SpreadsheetFilesComeInWithWhatTheyHold) {
  for (const GoodCsv& good : GoodCsvFiles()) {
    CommandDir dir;
    const std::string csv = dir.File("in.csv");
    WriteFile(csv, good.bytes);
    // The file name comes first and the case's options after it, so options are also tried behind
    // the positional argument.
    std::vector<std::string> arguments = {csv};
    arguments.insert(arguments.end(), good.options.begin(), good.options.end());
    const auto run = RunCommand(ImportCommand, arguments, dir.path());
    EXPECT_EQ(run.code, 0) << good.name << ": " << run.err;
    // The leading '|' makes Added put the closing text after the path; without it the text would
    // be expected before " added to".
    EXPECT_EQ(run.err, Added(dir, good.videos.size(), "|" + good.closing)) << good.name;
    const auto stored = StoredRecords(storage::VideoFile(), dir.path());
    // This has to be fatal: the loop below indexes good.videos by the position of the stored
    // record, so a surplus record would read past its end.
    ASSERT_EQ(stored.size(), good.videos.size()) << good.name;
    for (size_t i = 0; i < stored.size(); ++i) {
      // GoodCsv has no member for comments, and just two cases bring any, so they are chosen by
      // name. The cp1252 cell begins with the single byte 85, which is stored as three full stops,
      // and its curly quotes become straight ones.
      const std::string comments = std::string(good.name) == "cp1252"      ? "... and 'so' on"
                                   : std::string(good.name) == "--columns" ? "U-96"
                                                                           : "";
      ExpectVideo(stored[i], good.videos[i], comments, good.name);
    }
  }
}

struct BadInput {
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::vector<std::string> problems;  // after "FILE:"
};

std::vector<BadInput> BadInputs() {
  // Two good columns and 25 unknown ones make 27. The data row of that case, "1,a" and 25 commas,
  // has 27 cells as well, so the header's problems are the only ones.
  std::string many_columns = "INDEX_NUM,TITLE";
  for (int i = 1; i <= 25; ++i) many_columns += ",X" + std::to_string(i);
  std::vector<std::string> many_problems;
  // X1 is the third column of the header, hence the i + 2: the messages run from "1:3" for X1 to
  // "1:22" for X20.
  for (int i = 1; i <= 20; ++i) {
    many_problems.push_back("1:" + std::to_string(i + 2) + ": \"X" + std::to_string(i) +
                            "\" is not a column of VIDEO.DAT (the columns are INDEX_NUM and so on, as the export "
                            "writes them; --columns \"X" +
                            std::to_string(i) + "=FIELD\" reads it as FIELD, --columns \"X" + std::to_string(i) +
                            "=-\" leaves it out)");
  }
  // 25 unknown columns less the 20 listed leave 5, told in one line without a column number.
  many_problems.push_back("1: and 5 more problems in the header");
  const std::string encodings =
      "a file saved in another encoding is read with --encoding cp1252 (Windows) or "
      "--encoding latin1";
  // clang-format off
  return {
      {"not UTF-8", "INDEX_NUM,TITLE\n1,ok\n2,Caf\xE9\n", {}, {"3: the byte 0xE9 is not UTF-8; " + encodings}},
      {"UTF-16", std::string("\xFF\xFEI\0N\0", 6), {},
       {"1: the file is UTF-16; save it as UTF-8 (or as Windows-1252 and give --encoding cp1252)"}},
      {"a byte cp1252 has no character for", "INDEX_NUM,TITLE\n1,a\x81\n", {"--encoding", "cp1252"},
       {"2: the byte 0x81 is not a character of cp1252"}},
      {"no near equivalent", "INDEX_NUM,TITLE\n1,☃ x\n", {},
       {"2:2: TITLE: the character U+2603 ☃ at character 1 is not in code page 437"}},
      {"the same numbers twice in the file", "INDEX_NUM,SEG_NUM,TITLE\n5,1,a\n5,2,b\n5,1,c\n", {},
       {"4: INDEX_NUM 5, SEG_NUM 1 are on line 2 already (--skip-existing leaves out such rows)"}},
      {"a column --columns names is not there", "INDEX_NUM,TITLE\n1,a\n", {"--columns", "Film=TITLE"},
       {"1: --columns names \"Film\", which the header does not have"}},
      {"a column read twice through --columns", "INDEX_NUM,TITLE,Film\n1,a,b\n", {"--columns", "Film=TITLE"},
       {"1:3: TITLE is a second time in the header"}},
      {"a column's name is quoted in part", "INDEX_NUM,TITLE," + std::string(100, 'x') + "\n1,a,b\n", {},
       {"1:3: \"" + std::string(40, 'x') + "...\" is not a column of VIDEO.DAT (the columns are INDEX_NUM and so on, "
        "as the export writes them; --columns \"" + std::string(40, 'x') + "...=FIELD\" reads it as FIELD, --columns "
        "\"" + std::string(40, 'x') + "...=-\" leaves it out)"}},
      {"a number's text is quoted in part", "INDEX_NUM,TITLE\n" + std::string(60, '7') + ",a\n", {},
       {"2:1: INDEX_NUM: " + std::string(40, '7') + "... is larger than 99999"}},
      {"at most 20 of the header's problems", many_columns + "\n1,a" + std::string(25, ',') + "\n", {},
       many_problems},
  };
  // clang-format on
}

// Each case runs in a folder of its own and compares the whole of the error output, so a message
// too many, or one in another order, fails as well as a wrong text.
TEST(ImportCsv, BadInputsAreRefusedWithTheirExactMessages) {
  for (const BadInput& bad : BadInputs()) {
    CommandDir dir;
    const std::string csv = dir.File("bad.csv");
    WriteFile(csv, bad.bytes);
    std::vector<std::string> arguments = {csv};
    arguments.insert(arguments.end(), bad.options.begin(), bad.options.end());
    std::string expected;
    for (const std::string& problem : bad.problems) expected += csv + ":" + problem + "\n";
    // The total counts the problems found, not the lines printed. The case of the wide header
    // prints 21 problem lines but has 25 problems, so its count can't be taken from the list and
    // is picked by the case's name.
    const size_t count = std::string(bad.name) == "at most 20 of the header's problems" ? 25 : bad.problems.size();
    expected += "reelkpr: " + csv + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") +
                "; nothing was added\n";
    const auto run = RunCommand(ImportCommand, arguments, dir.path());
    EXPECT_EQ(run.code, 1) << bad.name;
    EXPECT_EQ(run.err, expected) << bad.name;
    // The CSV file itself is the one name left, which shows that neither catalogue files nor
    // helper files stay behind after a refusal.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bad.csv"}) << bad.name << ": no catalogue is made";
  }
}

// INDEX_NUM and TITLE are good and there is no data row, so the million "c" columns are the whole
// number of problems. The listing has to stop at 20 while the counting goes on to the end.
TEST(ImportCsv, AHeaderOfAMillionColumnsListsTwentyProblems) {
  CommandDir dir;
  const std::string csv = dir.File("wide.csv");
  std::string header = "INDEX_NUM,TITLE";
  for (int i = 0; i < 1000000; ++i) header += ",c";
  WriteFile(csv, header + "\n");
  const auto run = RunCommand(ImportCommand, {csv}, dir.path());
  EXPECT_EQ(run.code, 1);
  // Counting line feeds checks the length of the output without spelling it out: 20 + 1 + 1 = 22.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 22) << "20 problems, the count of the rest, the total";
  // The first "c" is new; each one after it is a second "c", which is not a column either.
  EXPECT_NE(run.err.find(csv + ":1: and 999980 more problems in the header\n"), std::string::npos);
  EXPECT_NE(run.err.find("reelkpr: " + csv + ": 1000000 problems; nothing was added\n"), std::string::npos);
}

TEST(ImportCsv, RowsThereAlreadyAreRefusedOrLeftOut) {
  CommandDir dir;
  const std::string first = dir.File("first.csv");
  WriteFile(first, "INDEX_NUM,SEG_NUM,TITLE\n1,1,one\n1,2,two\n");
  ASSERT_EQ(RunCommand(ImportCommand, {first}, dir.path()).code, 0);
  const std::string again = dir.File("again.csv");
  WriteFile(again, "INDEX_NUM,SEG_NUM,TITLE\n1,2,two again\n1,3,three\n1,3,three again\n2,0,four\n");
  // Taken once again.csv is written, so that the new CSV file doesn't show up as a difference and
  // the comparison tells of the import alone.
  const std::string before = dir.Snapshot();

  auto run = RunCommand(ImportCommand, {again}, dir.path());
  EXPECT_EQ(run.code, 1);
  // The two kinds of repeat have different messages: numbers the catalogue holds name no line,
  // while numbers met earlier in the file name the line that had them first.
  EXPECT_EQ(run.err, again +
                         ":2: INDEX_NUM 1, SEG_NUM 2 are in the catalogue already (--skip-existing leaves out "
                         "such rows)\n" +
                         again +
                         ":4: INDEX_NUM 1, SEG_NUM 3 are on line 3 already (--skip-existing leaves out such "
                         "rows)\nreelkpr: " +
                         again + ": 2 problems; nothing was added\n");
  EXPECT_EQ(dir.Snapshot(), before) << "nothing is added";

  run = RunCommand(ImportCommand, {again, "--skip-existing"}, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, Added(dir, 2, "|; 2 rows left out, their index and segment numbers there already"));
  std::vector<std::string> titles;
  for (const auto& r : StoredRecords(storage::VideoFile(), dir.path())) titles.push_back(Field(r, vid::TITLE));
  // The first row with given numbers wins. "two" is not overwritten by "two again", and of the two
  // rows for 1/3 the title "three" stays.
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "three", "four"}));

  // The same file once more adds nothing, and says so.
  run = RunCommand(ImportCommand, {again, "--skip-existing"}, dir.path());
  // Now all four rows are in the catalogue, the repeated 1/3 included, so 0 are added and 4 left
  // out, and the message keeps its form with a count of 0.
  EXPECT_EQ(run.err, Added(dir, 0, "|; 4 rows left out, their index and segment numbers there already"));
  EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), 4u);
}

TEST(ImportCsv, AnExportWithBlankNumbersComesBackUnset) {
  // The export leaves a number that is not set blank; the import reads it so.
  CommandDir from, into;
  const std::string csv = from.File("v.csv");
  // Video 3 has blank numbers and video 4 has zeros in the same columns, so the two can be told
  // apart after the round trip.
  WriteFile(csv, "INDEX_NUM,SEG_NUM,TITLE,YEAR,START,STOP\n3,,Not set,,,\n4,0,Zero,0,0,0\n");
  ASSERT_EQ(RunCommand(ImportCommand, {csv}, from.path()).code, 0);
  // A "-" for the file name sends the export to standard output, which RunCommand hands back in
  // `out`.
  const auto exported = RunCommand(ExportCommand, {"-"}, from.path());
  // The export replaces the CSV text the first catalogue was filled from, so the second one is
  // built from what the export wrote.
  WriteFile(csv, exported.out);
  const auto run = RunCommand(ImportCommand, {csv}, into.path());
  ASSERT_EQ(run.code, 0) << run.err;
  // The records themselves are compared rather than their field texts, because the text of a
  // decimal field is "0" for a blank and for a zero alike and would hide the difference this test
  // is about.
  EXPECT_EQ(StoredRecords(storage::VideoFile(), into.path()), StoredRecords(storage::VideoFile(), from.path()));
}

// No a.csv exists in the folder, so these errors have to come from the arguments alone, before the
// file is looked for. They end with code 2, where a file with bad contents ends with 1.
TEST(ImportCsv, UsageErrors) {
  CommandDir dir;
  const std::string hint = "Try 'reelkpr --help' for the commands and their arguments.\n";
  // In "--columns=Film=NAME" the option ends at the first '=', so the message quotes "Film=NAME"
  // as the value; it is refused because NAME is not a column.
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"a.csv", "--delimiter", "ab"}, "reelkpr: --import: --delimiter takes one character (tab for a tab), not \"ab\"\n" + hint},
      {{"a.csv", "--delimiter", "\""}, "reelkpr: --import: --delimiter takes one character (tab for a tab), not \"\"\"\n" + hint},
      {{"a.csv", "--delimiter"}, "reelkpr: --import: --delimiter needs a separator (a comma, a semicolon or tab)\n" + hint},
      {{"a.csv", "--encoding", "koi8-r"}, "reelkpr: --import: no encoding \"koi8-r\"; the encodings are utf-8, cp1252 or latin1\n" + hint},
      {{"a.csv", "--columns", "Film"},
       "reelkpr: --import: --columns: \"Film\" is not NAME=COLUMN with COLUMN one of INDEX_NUM, SEG_NUM, TITLE, "
       "SUBTITLE, MPAA, GENRE, MEDIA, SOUND, IMAGE, YEAR, START, STOP, SPEED, STAR, STARRING, COSTARRING, PRODUCER, "
       "DIRECTOR, STUDIO, COMMENTS or - (left out)\n" + hint},
      {{"a.csv", "--columns=Film=NAME"},
       "reelkpr: --import: --columns: \"Film=NAME\" is not NAME=COLUMN with COLUMN one of INDEX_NUM, SEG_NUM, TITLE, "
       "SUBTITLE, MPAA, GENRE, MEDIA, SOUND, IMAGE, YEAR, START, STOP, SPEED, STAR, STARRING, COSTARRING, PRODUCER, "
       "DIRECTOR, STUDIO, COMMENTS or - (left out)\n" + hint},
      {{"a.csv", "--skip-existing=yes"}, "reelkpr: --import: unknown option --skip-existing=yes\n" + hint},
      {{"a.csv", "b.csv"}, "reelkpr: --import takes one file; b.csv is one too many\n" + hint},
      {{"--skip-existing"}, "reelkpr: --import needs a file name\n" + hint},
      // clang-format on
  };
  for (const auto& c : cases) {
    const auto run = RunCommand(ImportCommand, c.arguments, dir.path());
    EXPECT_EQ(run.code, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(dir.Names().empty());
}

// --- Other programs' files ---------------------------------------------

// A zip archive holding one member, stored or deflated, as Tellico writes
// its .tc file.
std::string ZipOf(const std::string& name, const std::string& data, bool deflated) {
  // For a stored member the packed bytes are the data itself; the block below replaces them when
  // the member is to be deflated.
  std::string packed = data;
  if (deflated) {
    z_stream z{};
    // The negative window size makes zlib write a raw deflate stream. Zip members are held that
    // way, without zlib's own header and checksum around them.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can take, so one call of deflate with
    // Z_FINISH ends the stream and no loop is needed.
    packed.resize(deflateBound(&z, data.size()));
    // zlib's input pointer is not const unless it is built so, but deflate doesn't write through
    // it, so the cast leaves `data` unchanged.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    // Cut to the bytes written. The length of `packed` goes into the headers below, so the spare
    // room from deflateBound must not stay in it.
    packed.resize(z.total_out);
    deflateEnd(&z);
  }
  // Zip keeps the checksum of the unpacked data, whatever the method, so this is taken from `data`
  // and not from `packed`.
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  // Writes the lowest `bytes` bytes of v, least significant first, as zip stores its numbers:
  // le(20, 2) gives the bytes 14 00 in hex.
  const auto le = [](uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const uint16_t method = deflated ? 8 : 0;
  // The 26 bytes that the local header and the central directory entry have in common, from the
  // version needed to the length of the extra field. Their order is fixed by the zip format. The
  // date 0x21 is 1 January 1980, the earliest that format can express.
  const std::string common = le(20, 2) + le(0, 2) + le(method, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) +
                             le(packed.size(), 4) + le(data.size(), 4) + le(name.size(), 2) + le(0, 2);
  // With its 4-byte signature the local header takes 30 bytes, then come the name and the data.
  // For "tellico.xml", 11 characters long, the data therefore begins at offset 41.
  const std::string local = le(0x04034b50, 4) + common + name + packed;
  // The entry's last number is the offset of the local header, 0 because the only member opens the
  // archive.
  const std::string central =
      le(0x02014b50, 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + name;
  // The end record says there is 1 entry and where the central directory starts, which is
  // local.size(), as it follows the member directly. A reader finds the archive's contents from
  // here, so cutting off the tail makes the archive unreadable.
  const std::string end = le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) + le(central.size(), 4) +
                          le(local.size(), 4) + le(0, 2);
  return local + central + end;
}

// The two items give the same facts in different forms. Item 7 lists actors and genres as lines,
// with the role in a second column; item 12 has them as plain text with roles in brackets, one
// pair empty. The roles are dropped either way. The year is taken out of "20/10/1970", and the
// rating 9 of 10 becomes five stars. The long synopsis of item 12 is the one value for which the
// comments have no room.
const char* const kGcstar = R"(<?xml version="1.0" encoding="UTF-8"?>
<collection type="GCfilms" items="2" version="1.7.3">
 <information><maxId>12</maxId></information>
 <item id="7" title="Le Cercle rouge" original="The Red Circle" date="20/10/1970" director="Jean-Pierre Melville"
       rating="9" format="DVD" image="covers/7.jpg">
  <comment>Criterion disc</comment>
  <actors>
   <line><col>Alain Delon</col><col>Corey</col></line>
   <line><col>Bourvil</col><col>Mattei</col></line>
   <line><col>Gian Maria Volontè</col><col>Vogel</col></line>
  </actors>
  <genre><line><col>Crime</col></line><line><col>Thriller</col></line></genre>
 </item>
 <item id="12" title="Playtime" date="1967" director="Jacques Tati, Jacques Lagrange" rating="" format="Laserdisc"
       time="124 min" country="France" age="1" seen="1">
  <synopsis>Monsieur Hulot in a Paris of glass and steel, with tourists, a trade fair and a restaurant opening night.</synopsis>
  <actors>Jacques Tati (Hulot), Barbara Dennek ()</actors>
  <genre>Comedy</genre>
 </item>
</collection>
)";

// "Shelf" is a field the user declared, and it has to reach the comments under its title. The
// escaped <br/> in the comments turns into a line break, "R (USA)" into MPAA R, and the second
// column of each cast line, the role, is dropped. The rating is out of five here, so 4 gives four
// stars where 4 of 10 would not.
const char* const kTellico = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tellico PUBLIC "-//Robby Stephenson/DTD Tellico V11.0//EN" "http://periapsis.org/tellico/dtd/v11/tellico.dtd">
<tellico xmlns="http://periapsis.org/tellico/" syntaxVersion="11">
 <collection title="My Videos" type="3">
  <fields>
   <field name="_default"/>
   <field flags="0" title="Shelf" category="Personal" format="4" type="1" name="shelf"/>
  </fields>
  <entry id="3">
   <title>Brazil</title>
   <medium>VHS</medium>
   <year>1985</year>
   <certification>R (USA)</certification>
   <genres><genre>Science Fiction</genre><genre>Comedy</genre></genres>
   <casts>
    <cast><column>Jonathan Pryce</column><column>Sam Lowry</column></cast>
    <cast><column>Robert De Niro</column><column>Tuttle</column></cast>
    <cast><column>Katherine Helmond</column><column>Ida Lowry</column></cast>
   </casts>
   <directors><director>Terry Gilliam</director></directors>
   <producers><producer>Arnon Milchan</producer></producers>
   <studios><studio>Universal</studio><studio>Embassy</studio></studios>
   <audio-tracks><audio-track>Dolby Stereo</audio-track></audio-tracks>
   <color>Color</color>
   <rating>4</rating>
   <comments>Director&apos;s cut&lt;br/&gt;on tape 2</comments>
   <running-time>142</running-time>
   <shelf>B-3</shelf>
   <cover>brazil.jpeg</cover>
  </entry>
 </collection>
</tellico>
)";

// Ordinary literals instead of a raw string, since \xFC and \xF6 have to become single Latin-1
// bytes. The case gives no --encoding, so the import must take the encoding from the XML
// declaration. The rating 7.5 of 10 is 3.75 of five and comes in as four stars.
const char* const kAntXml =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<AntMovieCatalog Format=\"35\" Version=\"3.5.1 (2007-09-22)\" Date=\"01.02.2010\">\n"
    " <Catalog>\n"
    "  <Properties Owner=\"me\"/>\n"
    "  <Contents>\n"
    "   <Movie Number=\"21\" Checked=\"True\" MediaLabel=\"Tape 4\" MediaType=\"VHS\" Rating=\"7.5\"\n"
    "          OriginalTitle=\"Das Boot\" TranslatedTitle=\"The Boat\" Director=\"Wolfgang Petersen\"\n"
    "          Producer=\"G\xFCnter Rohrbach\" Country=\"Germany\" Category=\"War\" Year=\"1981\" Length=\"149\"\n"
    "          Actors=\"J\xFCrgen Prochnow (Captain), Herbert Gr\xF6nemeyer (Werner), Klaus Wennemann\"\n"
    "          AudioFormat=\"Dolby Stereo\" Comments=\"Long version\" Picture=\"boot.jpg\"/>\n"
    "  </Contents>\n"
    " </Catalog>\n"
    "</AntMovieCatalog>\n";

// The rows end in CR LF and the quoted comments cell has such a line end inside it. The bytes 96,
// 93 and 94 are the 3 characters replaced. Both titles are "Alien", so no original title is
// expected in the comments.
const char* const kAntCsv =
    "Number;Media Label;Original Title;Translated Title;Year;Director;Actors;Category;Rating;Comments\r\n"
    "5;T1;Alien;Alien;1979;Ridley Scott;Sigourney Weaver, Tom Skerritt;Science Fiction;8;\"Two\r\nlines \x96 a \x93"
    "quote\x94\"\r\n";

const char* const kGriffith =
    "number,o_title,title,director,year,classification,country,genre,rating,runtime,studio,seen,loaned,o_site,"
    "site,trailer,plot,cast,notes,image,volumes.name,collections.name,media.name\r\n"
    "9,Ran,Ran,Akira Kurosawa,1985,R,Japan,Drama/War,9,162,Toho,True,False,,,,Lear in Japan.,"
    "\"Tatsuya Nakadai as Hidetora\nAkira Terao as Taro\nJinpachi Nezu as Jiro\",Laserdisc,ran.jpg,,,DVD\r\n"
    "10,Shichinin no samurai,Seven Samurai,Akira Kurosawa,1954,,,,,207,,,,,,,,,,,,,VHS\r\n";

struct ForeignFile {
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::string from;                                        // the closing line's " from ..." and what follows the path
  std::vector<std::pair<FieldTexts, std::string>> videos;  // in index order: fields, comments
};

// What finds no field goes into the comments as "Name: value" after the file's own comment: the
// second and later directors, genres or studios, the third actor on, and names without a code. The
// line breaks inside those texts, as in "Running\ntime", are where the comment lines wrap. One
// expected Tellico video serves the plain XML and both zip forms, as all three must give the same
// result.
std::vector<ForeignFile> ForeignFiles() {
  // clang-format off
  const std::vector<std::pair<FieldTexts, std::string>> tellico = {
      {{{vid::INDEX_NUM, "3"}, {vid::TITLE, "Brazil"}, {vid::MPAA, "R"}, {vid::GENRE, "SF"}, {vid::MEDIA, "VH"},
        {vid::SOUND, "DS"}, {vid::IMAGE, "CO"}, {vid::YEAR, "1985"}, {vid::STAR, "****"},
        {vid::STARRING, "Jonathan Pryce"}, {vid::COSTARRING, "Robert De Niro"}, {vid::PRODUCER, "Arnon Milchan"},
        {vid::DIRECTOR, "Terry Gilliam"}, {vid::STUDIO, "Universal"}},
       "Director's cut\non tape 2\n"
       "Genre: Comedy; Cast: Katherine Helmond; Studio: Embassy; Shelf: B-3"}};
  // It starts with the '|' that Added looks for, so the text is expected after the path.
  const std::string tellico_left_out = "|; 1 value left out, the comments being full";  // the running time
  return {
      {"GCstar", kGcstar, {}, " from a GCstar collection|; 1 value left out, the comments being full",
       {{{{vid::INDEX_NUM, "7"}, {vid::TITLE, "Le Cercle rouge"}, {vid::GENRE, "CR"}, {vid::MEDIA, "DV"},
          {vid::YEAR, "1970"}, {vid::STAR, "*****"}, {vid::STARRING, "Alain Delon"}, {vid::COSTARRING, "Bourvil"},
          {vid::DIRECTOR, "Jean-Pierre Melville"}},
         "Criterion disc\nOriginal title: The Red Circle; Actors: Gian Maria Volontè; Genre:\nThriller"},
        {{{vid::INDEX_NUM, "12"}, {vid::TITLE, "Playtime"}, {vid::YEAR, "1967"}, {vid::STARRING, "Jacques Tati"},
          {vid::COSTARRING, "Barbara Dennek"}, {vid::DIRECTOR, "Jacques Tati"}},
         "Director: Jacques Lagrange; Genre: Comedy; Format: Laserdisc; Running\n"
         "time: 124 min; Country: France; Age: 1; seen: 1"}}},
      {"Tellico XML", kTellico, {}, " from a Tellico collection" + tellico_left_out, tellico},
      {"Tellico .tc, deflated", ZipOf("tellico.xml", kTellico, true), {}, " from a Tellico collection" + tellico_left_out,
       tellico},
      {"Tellico .tc, stored", ZipOf("tellico.xml", kTellico, false), {}, " from a Tellico collection" + tellico_left_out,
       tellico},
      {"Ant Movie Catalog XML", kAntXml, {}, " from an Ant Movie Catalog XML export|",
       {{{{vid::INDEX_NUM, "21"}, {vid::TITLE, "The Boat"}, {vid::MEDIA, "VH"}, {vid::SOUND, "DS"},
          {vid::YEAR, "1981"}, {vid::STAR, "****"}, {vid::STARRING, "Jürgen Prochnow"},
          {vid::COSTARRING, "Herbert Grönemeyer"}, {vid::PRODUCER, "Günter Rohrbach"},
          {vid::DIRECTOR, "Wolfgang Petersen"}},
         "Long version\nOriginal title: Das Boot; Actors: Klaus Wennemann; Category: War;\n"
         "Media label: Tape 4; Length: 149; Country: Germany"}}},
      {"Ant Movie Catalog CSV", kAntCsv, {"--encoding", "cp1252"},
       " from an Ant Movie Catalog CSV export|; 3 characters that code page 437 lacks written as the nearest it holds",
       {{{{vid::INDEX_NUM, "5"}, {vid::TITLE, "Alien"}, {vid::GENRE, "SF"}, {vid::YEAR, "1979"},
          {vid::STAR, "****"}, {vid::STARRING, "Sigourney Weaver"}, {vid::COSTARRING, "Tom Skerritt"},
          {vid::DIRECTOR, "Ridley Scott"}},
         "Two\nlines - a \"quote\"\nMedia label: T1"}}},
      {"Griffith CSV", kGriffith, {}, " from a Griffith CSV export|",
       {{{{vid::INDEX_NUM, "9"}, {vid::TITLE, "Ran"}, {vid::MPAA, "R"}, {vid::GENRE, "DR"}, {vid::MEDIA, "DV"},
          {vid::YEAR, "1985"}, {vid::STAR, "*****"}, {vid::STARRING, "Tatsuya Nakadai"},
          {vid::COSTARRING, "Akira Terao"}, {vid::DIRECTOR, "Akira Kurosawa"}, {vid::STUDIO, "Toho"}},
         "Laserdisc\nGenre: War; Cast: Jinpachi Nezu; Running time: 162; Country: Japan;\n"
         "Plot: Lear in Japan.; seen: True; loaned: False"},
        {{{vid::INDEX_NUM, "10"}, {vid::TITLE, "Seven Samurai"}, {vid::MEDIA, "VH"}, {vid::YEAR, "1954"},
          {vid::DIRECTOR, "Akira Kurosawa"}},
         "Original title: Shichinin no samurai; Running time: 207"}}},
  };
  // clang-format on
}

TEST(ImportForeign, EveryMappedFieldLandsWhereTheTableSays) {
  for (const ForeignFile& file : ForeignFiles()) {
    CommandDir dir;
    // The code tables must be there before the import, as names such as "VHS" are looked up while
    // the file is read; without them GENRE and MEDIA would stay blank.
    AddCodes(dir);
    const std::string path = dir.File("collection");
    WriteFile(path, file.bytes);
    std::vector<std::string> arguments = {path};
    arguments.insert(arguments.end(), file.options.begin(), file.options.end());
    const auto run = RunCommand(ImportCommand, arguments, dir.path());
    EXPECT_EQ(run.code, 0) << file.name << ": " << run.err;
    EXPECT_EQ(run.err, Added(dir, file.videos.size(), file.from)) << file.name;
    const auto stored = StoredRecords(storage::VideoFile(), dir.path());
    ASSERT_EQ(stored.size(), file.videos.size()) << file.name;
    for (size_t i = 0; i < stored.size(); ++i) {
      ExpectVideo(stored[i], file.videos[i].first, file.videos[i].second, file.name);
    }
    // What came in goes out and back as any video does.
    CommandDir again;
    const std::string csv = again.File("v.csv");
    // The second catalogue gets no code tables, yet has to hold equal records: the export already
    // writes codes such as VH, so nothing is left to look up when they come back.
    WriteFile(csv, RunCommand(ExportCommand, {"-"}, dir.path()).out);
    ASSERT_EQ(RunCommand(ImportCommand, {csv}, again.path()).code, 0) << file.name;
    EXPECT_EQ(StoredRecords(storage::VideoFile(), again.path()), stored) << file.name;
  }
}

// The same file as in the GCstar case above, but no AddCodes. Item 7 then keeps no genre or medium
// in its fields, and neither name may be lost.
TEST(ImportForeign, WithoutCodeTablesTheNamesGoToTheComments) {
  CommandDir dir;
  const std::string path = dir.File("films.gcs");
  WriteFile(path, kGcstar);
  const auto run = RunCommand(ImportCommand, {path}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const auto stored = StoredRecords(storage::VideoFile(), dir.path());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(Field(stored[0], vid::GENRE), "");
  EXPECT_EQ(Field(stored[0], vid::MEDIA), "");
  // With the tables just "Thriller" is left over here. Without them "Crime" joins it, and "Format:
  // DVD" appears because MEDIA could not take it.
  EXPECT_EQ(CommentsText(stored[0].memo),
            "Criterion disc\nOriginal title: The Red Circle; Actors: Gian Maria Volontè; Genre:\n"
            "Crime, Thriller; Format: DVD");
}

struct BadForeign {
  const char* name;
  std::string bytes;
  std::vector<std::string> problems;
};

// For the failed CRC, byte 300 of the archive is changed: the data of the stored member begins at
// offset 41, so this is byte 259 of the XML, while the checksum in the headers stays as it was. A
// stored member is used so that the change can't break the unpacking first. Cut to 200 bytes, the
// other zip loses its end record, hence the message about the central directory.
std::vector<BadForeign> BadForeignFiles() {
  const std::string gcstar_head = "<?xml version=\"1.0\"?>\n<collection type=\"GCfilms\">\n";
  // clang-format off
  return {
      {"a GCstar collection of books", "<?xml version=\"1.0\"?>\n<collection type=\"GCbooks\">\n</collection>\n",
       {"2: this is a GCstar collection of GCbooks; the videos are in a films collection (GCfilms)"}},
      {"a Tellico collection of books",
       "<tellico syntaxVersion=\"11\">\n <collection title=\"B\" type=\"2\">\n </collection>\n</tellico>\n",
       {"2: the Tellico file holds no video collection (a collection of type 3); its collection is of type 2"}},
      {"XML of another kind", "<?xml version=\"1.0\"?>\n<!-- a feed -->\n<rss version=\"2.0\"></rss>\n",
       {"3: this is an XML file of <rss>; the XML files read are GCstar's films collections, Tellico's collections "
        "and Ant Movie Catalog's XML export"}},
      {"not well-formed", gcstar_head + " <item id=\"1\" title=\"a\">\n</collection>\n",
       {"4: not well-formed XML: mismatched tag"}},
      {"an entity declared", "<?xml version=\"1.0\"?>\n<!DOCTYPE collection [\n <!ENTITY big \"xxxxxxxx\">\n]>\n"
                             "<collection type=\"GCfilms\"><item id=\"1\" title=\"&big;\"/></collection>\n",
       {"3: the document type declares the entity \"big\"; a catalogue file declares none"}},
      {"an item without a number", gcstar_head + " <item title=\"a\"/>\n <item id=\"x1\" title=\"b\"/>\n"
                                                 " <item id=\"100000\" title=\"c\"/>\n</collection>\n",
       {"3: INDEX_NUM: a video needs an index number, and this one has none",
        "4: INDEX_NUM: \"x1\" (Id) is not a whole number from 1 to 99999",
        "5: INDEX_NUM: \"100000\" (Id) is not a whole number from 1 to 99999"}},
      {"a title code page 437 cannot hold", gcstar_head + " <item id=\"1\" title=\"七人の侍\"/>\n</collection>\n",
       {"3: TITLE (Title): the character U+4E03 七 at character 1 is not in code page 437"}},
      {"the same number twice", gcstar_head + " <item id=\"1\" title=\"a\"/>\n <item id=\"1\" title=\"b\"/>\n"
                                              "</collection>\n",
       {"4: INDEX_NUM 1, SEG_NUM 0 are on line 3 already (--skip-existing leaves out such rows)"}},
      {"a zip without tellico.xml", ZipOf("other.xml", "<x/>", true),
       {"1: the zip archive holds no tellico.xml; the zip files read are Tellico's .tc files"}},
      {"a zip whose member fails its check",
       [] { std::string zip = ZipOf("tellico.xml", kTellico, false); zip[300] ^= 1; return zip; }(),
       {"1: tellico.xml in the zip archive fails its CRC check; the zip files read are Tellico's .tc files"}},
      {"a zip cut short", ZipOf("tellico.xml", kTellico, true).substr(0, 200),
       {"1: not a zip archive (it has no central directory); the zip files read are Tellico's .tc files"}},
      {"an XML encoding not read", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<collection/>\n",
       {"1: the file declares the encoding UTF-16; the encodings read are utf-8, cp1252 or latin1"}},
      {"a Griffith row short of cells", std::string(kGriffith) + "11,x,y\r\n",
       {"6: the row has 3 cells; the header has 23"}},  // the first row's cast runs over three lines
  };
  // clang-format on
}

TEST(ImportForeign, ColumnsAreForCsvFiles) {
  CommandDir dir;
  const std::string path = dir.File("films.gcs");
  WriteFile(path, kGcstar);
  const auto run = RunCommand(ImportCommand, {path, "--columns", "title=TITLE"}, dir.path());
  // The option is well formed, and whether it fits is known once the file's kind has been read. So
  // this ends with code 1 like a bad file, not with 2 like a usage error.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, path +
                         ":1: --columns names the columns of a CSV file; this is a GCstar collection, whose fields go "
                         "where they always go\nreelkpr: " +
                         path + ": 1 problem; nothing was added\n");
}

TEST(ImportForeign, BadFilesAreRefusedWithTheirExactMessages) {
  for (const BadForeign& bad : BadForeignFiles()) {
    CommandDir dir;
    const std::string path = dir.File("bad");
    WriteFile(path, bad.bytes);
    std::string expected;
    for (const std::string& problem : bad.problems) expected += path + ":" + problem + "\n";
    const size_t count = bad.problems.size();
    expected += "reelkpr: " + path + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") +
                "; nothing was added\n";
    const auto run = RunCommand(ImportCommand, {path}, dir.path());
    EXPECT_EQ(run.code, 1) << bad.name;
    EXPECT_EQ(run.err, expected) << bad.name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bad"}) << bad.name << ": no catalogue is made";
  }
}

// --- A failure while the import writes ----------------------------------

struct HaltThrown {
  runtime::HaltInfo info;
};
struct ExitThrown {
  int code;
};
// The handler must not return, so it leaves by an exception that unwinds out of ImportCommand to
// the catch clauses in the fault runs.
[[noreturn]] void ThrowHalt(const runtime::HaltInfo& info) { throw HaltThrown{info}; }
[[noreturn]] void ThrowExit(int code) { throw ExitThrown{code}; }

// Halts and ends of the program throw while it lives, so that a test sees
// them.
class CatchEnds {
 public:
  // Both setters return the handler that was in place, kept here for the destructor. The handlers
  // belong to the whole process, so two of these objects have to be destroyed in the reverse order
  // of their making.
  CatchEnds() : halt_(runtime::SetHaltHandler(&ThrowHalt)), exit_(runtime::SetExitOverrideForTests(&ThrowExit)) {}
  ~CatchEnds() {
    runtime::SetHaltHandler(halt_);
    runtime::SetExitOverrideForTests(exit_);
  }

 private:
  runtime::HaltHandler halt_;
  runtime::ExitOverride exit_;
};

std::string NumberedRows(int first, int count) {
  std::string csv = "INDEX_NUM,TITLE,COMMENTS\n";
  for (int i = first; i < first + count; ++i) {
    csv += std::to_string(i) + ",Title " + std::to_string(i) + ",note " + std::to_string(i) + "\n";
  }
  return csv;
}

// copy_file without options throws when the target exists, so `to` must not yet hold a file of the
// same name; the callers pass a folder just made.
void CopyCatalogue(const CommandDir& from, const CommandDir& to) {
  for (const std::string& name : from.Names()) std::filesystem::copy_file(from.File(name), to.File(name));
}

// How an import that met a fault ended, and what the next start finds.
struct FaultOutcome {
  // The order matters only in that each value is an index into `seen`, which has five places.
  // kRefused and kAllAdded are not set when the import ends but worked out later, from its code
  // and its message.
  enum Kind { kDone, kRefused, kHalted, kAllAdded, kSome } kind;
  std::string err;
};

// Where the fault runs keep their catalogues: in memory when the machine
// has a memory file system, since each run flushes its files many times.
std::string FaultRunRoot() { return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"; }

// Each write and each flush of an import in turn fails (EIO, which no one
// is there to retry): the import either halts with nothing added, or says
// exactly what it added, and after it what was said is what the next start
// finds, sound; --skip-existing then adds the rest and nothing twice.
//
// A long sweep is dealt into `shards` runs side by side: shard k takes the
// k-th write and flush and every `shards`-th after them. Shard 0 holds the
// first write and the first flush, which come before any commit.
void ExpectEveryFaultTellsTheTruth(const CommandDir& catalogue, size_t before, bool expect_some, size_t shard = 0,
                                   size_t shards = 1) {
  // The number 250 is also written out in the message texts matched below, so the two have to
  // change together.
  constexpr int kRows = 250;
  const std::string csv_text = NumberedRows(1, kRows);
  size_t calls[2] = {0, 0};
  {
    // A run without any fault counts the writes and flushes of this import. The runs below start
    // from the same catalogue and the same rows, so they make the same calls up to the one that
    // fails, and the counts bound the loops.
    CommandDir dry(FaultRunRoot());
    CopyCatalogue(catalogue, dry);
    WriteFile(dry.File("in.csv"), csv_text);
    storage::FaultFileSystem fault(storage::DefaultFileSystem());
    testing::Captured err;
    CommandIo io;
    io.err = err.file();
    io.fs = &fault;
    io.directory = dry.path();
    ASSERT_EQ(ImportCommand({dry.File("in.csv")}, io), 0) << err.Text();
    calls[0] = static_cast<size_t>(fault.calls(storage::FaultOp::kWrite));
    calls[1] = static_cast<size_t>(fault.calls(storage::FaultOp::kSync));
  }
  // How often each kind of outcome was met, so that the end of the function can tell a sweep that
  // tested something from one whose faults all missed.
  int seen[5] = {0, 0, 0, 0, 0};
  for (int o = 0; o < 2; ++o) {
    const storage::FaultOp op = o == 0 ? storage::FaultOp::kWrite : storage::FaultOp::kSync;
    // Calls are numbered from 1. Shard 2 of 6 takes calls 3, 9, 15 and so on, and the six shards
    // together take each call once.
    for (size_t n = 1 + shard; n <= calls[o]; n += shards) {
      const std::string where = std::string(o == 0 ? "write " : "flush ") + std::to_string(n);
      CommandDir dir(FaultRunRoot());
      CopyCatalogue(catalogue, dir);
      const std::string csv = dir.File("in.csv");
      WriteFile(csv, csv_text);
      storage::FaultFileSystem fault(storage::DefaultFileSystem());
      fault.AddRule({op, "", static_cast<int>(n), EIO});
      testing::Captured err;
      CommandIo io;
      io.err = err.file();
      io.fs = &fault;
      io.directory = dir.path();
      // kDone stays when ImportCommand returns by itself. The -1 in `code` below is no exit code,
      // so an outcome that sets none can't pass for a success.
      FaultOutcome outcome{FaultOutcome::kDone, ""};
      int code = -1;
      {
        // The handlers are in place for the import alone. They are put back at the end of this
        // block, so a halt in the checks that follow is not turned into an exception.
        CatchEnds catching;
        try {
          code = ImportCommand({csv}, io);
        } catch (const HaltThrown&) {
          outcome.kind = FaultOutcome::kHalted;
        } catch (const ExitThrown& end) {
          code = end.code;
          // Provisional: an import that ends the program may have added all the rows or part of
          // them, and the message decides below.
          outcome.kind = FaultOutcome::kSome;
        }
      }
      outcome.err = err.Text();
      // This opening of the catalogue stands for the next start, without the failing file system,
      // so it shows what outlasted the fault.
      const size_t found = StoredRecords(storage::VideoFile(), dir.path()).size();
      const auto check = RunCommand(CheckCommand, {dir.path()}, dir.path());
      // Asked for after each fault whatever the outcome: rows may be absent, but the files must
      // agree with one another.
      EXPECT_EQ(check.code, 0) << where << ": " << check.out << check.err;
      if (outcome.kind == FaultOutcome::kDone && code != 0) {
        // A key file that cannot be built: the catalogue is as it was at once.
        outcome.kind = FaultOutcome::kRefused;
        EXPECT_EQ(code, 2) << where;
        EXPECT_NE(outcome.err.find("; nothing was added\n"), std::string::npos) << where << ": " << outcome.err;
        EXPECT_EQ(found, before) << where;
      } else if (outcome.kind == FaultOutcome::kDone) {
        // An import may also get past the fault and return 0, and then all 250 rows have to be
        // there.
        EXPECT_EQ(found, before + kRows) << where;
      } else if (outcome.kind == FaultOutcome::kHalted) {
        EXPECT_EQ(found, before) << where << ": a halt before the commit adds nothing";
      } else {
        std::smatch m;
        // A reference to a string that lives on, as std::smatch keeps iterators into the text it
        // searched; matching against a temporary would leave them dangling.
        const std::string& text = outcome.err;
        // rfind with position 0 tests whether the text starts with this message, without searching
        // further.
        if (text.rfind("reelkpr: the 250 videos of " + csv + " were added to " + dir.File("VIDEO.DAT") +
                           ", but writing them into the catalogue's files then failed (",
                       0) == 0) {
          outcome.kind = FaultOutcome::kAllAdded;
          // The code is 0 although a write failed, because the rows are already committed and the
          // journal can finish the work. A script must not take this for a reason to import again.
          EXPECT_EQ(code, 0) << where;
          EXPECT_NE(text.find("); the next start of reelkpr, or reelkpr --repair, finishes writing them from the "
                              "journal. Do not import " +
                              csv + " again.\n"),
                    std::string::npos)
              << where << ": " << text;
          EXPECT_EQ(found, before + kRows) << where;
        } else {
          ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\): (none|\d+) of the 250 videos)"))) << where << text;
          // Read before the next search, which overwrites m. The message writes "none" for zero,
          // and std::stoul would throw on that.
          const size_t added = m[1] == "none" ? 0 : std::stoul(m[1]);
          // The rows of a batch of which the import can't tell whether it was committed. It stays
          // 0 when the message speaks of no such batch.
          size_t maybe = 0;
          if (std::regex_search(text, m,
                                std::regex(R"(whether the (\d+) of the rows from line (\d+) to line (\d+))"))) {
            maybe = std::stoul(m[1]);
            EXPECT_EQ(std::stoul(m[2]), added + 2) << where;
            EXPECT_EQ(std::stoul(m[3]), added + maybe + 1) << where;
          }
          if (added > 0) {
            EXPECT_NE(text.find("(the rows up to line " + std::to_string(added + 1) + ")"), std::string::npos)
                << where << ": " << text;
          }
          EXPECT_EQ(code, 1) << where;
          // The count found has to lie between what was claimed and what was left in doubt. With
          // 300 videos before, 100 added and 100 in doubt, that is 400 to 500; with nothing in
          // doubt both bounds are equal and the claim has to be exact.
          EXPECT_GE(found, before + added) << where << ": " << text;
          EXPECT_LE(found, before + added + maybe) << where << ": " << text;
          EXPECT_NE(text.find("Then reelkpr --import " + csv + " --skip-existing adds the rest.\n"), std::string::npos)
              << where << ": " << text;
        }
      }
      ++seen[outcome.kind];
      // Following the advice must end at the full count from either state. After kAllAdded each of
      // the 250 rows is left out; after kSome the missing ones go in, and rows that were in doubt
      // are settled by what the catalogue holds.
      if (outcome.kind == FaultOutcome::kAllAdded || outcome.kind == FaultOutcome::kSome) {
        // What the message said to run next adds what is missing, and nothing twice.
        const auto again = RunCommand(ImportCommand, {csv, "--skip-existing"}, dir.path());
        EXPECT_EQ(again.code, 0) << where << ": " << again.err;
        EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), before + kRows) << where;
      }
    }
  }
  // Other shards may start beyond the commit and meet no halt at all, so this is asked of shard 0
  // alone.
  if (shard == 0) {
    EXPECT_GT(seen[FaultOutcome::kHalted], 0) << "faults before the commit";
  }
  EXPECT_GT(seen[FaultOutcome::kAllAdded], 0) << "faults after the commit";
  // Asked only where the import takes more than one batch; with a single one there is no state in
  // which some rows are in and others are not.
  if (expect_some) {
    EXPECT_GT(seen[FaultOutcome::kSome], 0) << "faults between two batches";
  }
}

TEST(ImportFaults, OneBatchIntoAnEmptyCatalogue) {
  CommandDir catalogue(FaultRunRoot());
  AddCodes(catalogue);
  // AddCodes makes the code tables but no video, so the count before is 0, and the rows go in as
  // one batch, so no partial result is demanded.
  ExpectEveryFaultTellsTheTruth(catalogue, 0, false);
}

// About 1,200 faults, in six shards.
constexpr int kBatchFaultShards = 6;

// The parameter is the shard number. Each shard is a test of its own and builds its own catalogue,
// so the shards share no files and can run at the same time.
class ImportFaultShard : public ::testing::TestWithParam<int> {};

TEST_P(ImportFaultShard, BatchesOfAHundredIntoALargerCatalogue) {
  CommandDir catalogue(FaultRunRoot());
  // Index numbers 1001 to 1300 keep clear of the 1 to 250 that the fault runs import, so no row is
  // refused as a repeat.
  WriteFile(catalogue.File("old.csv"), NumberedRows(1001, 300));
  ASSERT_EQ(RunCommand(ImportCommand, {catalogue.File("old.csv")}, catalogue.path()).code, 0);
  // Removed because CopyCatalogue takes every file in the folder, and this one would be copied
  // again for each fault.
  std::filesystem::remove(catalogue.File("old.csv"));
  ExpectEveryFaultTellsTheTruth(catalogue, 300, true, static_cast<size_t>(GetParam()), kBatchFaultShards);
}

// Range leaves out its upper end, so the parameters are 0 to 5 and shard 0, which carries the
// check for halts, is among them.
INSTANTIATE_TEST_SUITE_P(ImportFaults, ImportFaultShard, ::testing::Range(0, kBatchFaultShards));

}  // namespace
}  // namespace app
