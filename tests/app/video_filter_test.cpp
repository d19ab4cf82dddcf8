// Choosing the videos that go out: --where and --find over a small
// catalogue in which every condition leaves some videos out, the table of
// --find alone, and every bad condition with its message.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv.h"
#include "app/video_filter.h"
#include "command_test_support.h"

namespace app {
namespace {

using testing::CommandDir;
using testing::RunCommand;
using testing::WriteFile;

// The header and the cells of each row both follow this order. Row looks cells up by these names,
// so a misspelt name in its map is dropped without a word and the column stays blank.
const char* const kColumns[] = {"INDEX_NUM", "SEG_NUM",    "TITLE",    "SUBTITLE", "MPAA",   "GENRE",   "MEDIA",
                                "SOUND",     "IMAGE",      "YEAR",     "START",    "STOP",   "SPEED",   "STAR",
                                "STARRING",  "COSTARRING", "PRODUCER", "DIRECTOR", "STUDIO", "COMMENTS"};

// One CSV row of the cells named; the others blank.
std::string Row(const std::map<std::string, std::string>& cells) {
  std::string row;
  for (const char* column : kColumns) {
    const auto it = cells.find(column);
    std::string cell = it == cells.end() ? "" : it->second;
    // A comma, quote or line break would otherwise end the cell or the row too early. UGC, Paris
    // goes out between quotes as one cell, and a quote inside a cell is doubled.
    if (cell.find_first_of(",\"\n") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      cell = quoted + "\"";
    }
    // The catalogue's rows all set INDEX_NUM, so the row is no longer empty at the second column
    // and each later cell gets its comma, blank ones included.
    row += (row.empty() ? "" : ",") + cell;
  }
  return row + "\r\n";
}

// Eight videos; the index number names each one in the cases below.
// A line longer than a row goes on into the next: "Monty" is cut after 70.
const std::string kLongLine = std::string(66, 'x') + " Monty python and the holy grail";
// Builds the catalogue through the import command, so the tests search records stored the way a
// user's would be. The videos are chosen to differ in what the conditions look at; a change here
// has to be carried into the expected lists and into the "of 8" counts below.
void MakeCatalogue(const CommandDir& dir) {
  std::string csv;
  for (const char* column : kColumns) csv += std::string(csv.empty() ? "" : ",") + column;
  csv += "\r\n";
  // Shares index 1 with the next video, so INDEX_NUM=1 must give both and only the segment tells
  // them apart. Its studio also starts like the other's: STUDIO=UGC must not pick "UGC, Paris",
  // since a text condition compares the whole field.
  csv += Row({{"INDEX_NUM", "1"},
              {"SEG_NUM", "1"},
              {"TITLE", "Amélie"},
              {"GENRE", "DR"},
              {"YEAR", "2001"},
              {"DIRECTOR", "Jean-Pierre Jeunet"},
              {"STUDIO", "UGC, Paris"},
              {"COMMENTS", "A shy waitress"}});
  // The genre is in small letters on purpose: GENRE=CO must find it, and the table of --find shows
  // it as "co", as it was stored.
  csv += Row({{"INDEX_NUM", "1"},
              {"SEG_NUM", "2"},
              {"TITLE", "Delicatessen"},
              {"GENRE", "co"},
              {"YEAR", "1991"},
              {"DIRECTOR", "Jean-Pierre Jeunet"},
              {"STUDIO", "UGC"}});
  csv += Row({{"INDEX_NUM", "2"},
              {"TITLE", "Blade Runner"},
              {"GENRE", "SF"},
              {"YEAR", "1982"},
              {"STARRING", "Harrison Ford"},
              {"DIRECTOR", "Ridley Scott"},
              {"STUDIO", "Warner"}});
  // The only start within 900-99999, since the other one given is 10. The title in capitals is
  // found by "alien" as well.
  csv += Row({{"INDEX_NUM", "3"},
              {"TITLE", "ALIEN"},
              {"GENRE", "SF"},
              {"YEAR", "1979"},
              {"START", "948"},
              {"DIRECTOR", "Ridley Scott"},
              {"COMMENTS", kLongLine}});
  // The comment has two lines. The search for "wie könig" spans the break, so a line end must
  // count as a blank there.
  csv += Row({{"INDEX_NUM", "4"},
              {"TITLE", "Ran"},
              {"GENRE", "DR"},
              {"YEAR", "1985"},
              {"MPAA", "R"},
              {"DIRECTOR", "Akira Kurosawa"},
              {"COMMENTS", "Ähnlich wie\nKönig Lear"}});
  // Has neither genre nor year, which makes it the one answer to GENRE= and YEAR=. Its subtitle is
  // what lets a search for 1984 find it.
  csv += Row({{"INDEX_NUM", "5"}, {"TITLE", "Home movies"}, {"SUBTITLE", "Summer 1984"}});
  // The only video with a stop value, so STOP= must give all the others.
  csv += Row({{"INDEX_NUM", "6"},
              {"TITLE", "Brazil"},
              {"GENRE", "SF"},
              {"YEAR", "1985"},
              {"START", "10"},
              {"STOP", "152"},
              {"DIRECTOR", "Terry Gilliam"}});
  // The title spells the number out, so a search for 1984 can match only the index number or the
  // year here.
  csv += Row({{"INDEX_NUM", "1984"}, {"TITLE", "Nineteen Eighty-Four"}, {"GENRE", "SF"}, {"YEAR", "1984"}});
  WriteFile(dir.File("videos.csv"), csv);
  const auto run = RunCommand(ImportCommand, {dir.File("videos.csv")}, dir.path());
  // A failed assertion leaves only this helper; the calling test goes on with whatever was
  // imported.
  ASSERT_EQ(run.code, 0) << run.err;
}

// "1/1 1/2 2" and so on: the videos an export writes, in its order.
std::string Exported(const std::string& csv) {
  const CsvTable table = ParseCsv(csv);
  std::string names;
  // Row 0 is the header, so an export that chose nothing gives an empty string.
  for (size_t r = 1; r < table.rows.size(); ++r) {
    // The second column is the segment. Index 1 with segment 2 becomes "1/2", while a blank
    // segment leaves the index alone, as in "2".
    const std::string& segment = table.rows[r][1].text;
    names += (names.empty() ? "" : " ") + table.rows[r][0].text + (segment.empty() ? "" : "/" + segment);
  }
  return names;
}

TEST(VideoFilter, EachConditionChoosesItsVideosAndAllMustHold) {
  CommandDir dir;
  MakeCatalogue(dir);
  // An empty value asks for a blank field, a range includes both ends, and repeated conditions
  // narrow the choice even on one field: YEAR=1985 with YEAR=1979 leaves nothing. A search matches
  // parts of a field: 198 finds 2, 4, 6 and 1984 by their years and 5 by its subtitle, but not 3,
  // from 1979.
  struct Case {
    std::vector<std::string> arguments;
    std::string videos;
  } cases[] = {
      // clang-format off
      {{}, "1/1 1/2 2 3 4 5 6 1984"},
      {{"--where", "YEAR=1985"}, "4 6"},
      {{"--where", "year=1980-1989"}, "2 4 6 1984"},
      {{"--where", "YEAR=1984-1984"}, "1984"},
      {{"--where", "YEAR="}, "5"},
      {{"--where=YEAR=1979"}, "3"},
      {{"--where", "GENRE=sf"}, "2 3 6 1984"},
      {{"--where", "Genre=CO"}, "1/2"},
      {{"--where", "GENRE="}, "5"},
      {{"--where", "DIRECTOR=ridley scott"}, "2 3"},
      {{"--where", "STUDIO=UGC"}, "1/2"},
      {{"--where", "STUDIO=UGC, Paris"}, "1/1"},
      {{"--where", "TITLE=amélie"}, "1/1"},
      {{"--where", "TITLE=AMÉLIE"}, "1/1"},
      {{"--where", "INDEX_NUM=1"}, "1/1 1/2"},
      {{"--where", "SEG_NUM="}, "2 3 4 5 6 1984"},
      {{"--where", "START=900-99999"}, "3"},
      {{"--where", "STOP="}, "1/1 1/2 2 3 4 5 1984"},
      {{"--where", "COMMENTS="}, "1/2 2 5 6 1984"},
      {{"--where", "MPAA=r"}, "4"},
      {{"--where", "GENRE=SF", "--where", "YEAR=1980-1989"}, "2 6 1984"},
      {{"--where", "YEAR=1985", "--where", "YEAR=1979"}, ""},
      {{"--find", "jeunet"}, "1/1 1/2"},
      {{"--find", "ALIEN"}, "3"},
      {{"--find", "alien"}, "3"},
      {{"--find", "1984"}, "5 1984"},
      {{"--find", "198"}, "2 4 5 6 1984"},
      {{"--find", "waitress"}, "1/1"},
      {{"--find", "äHNLICH"}, "4"},
      {{"--find", "könig"}, "4"},
      {{"--find", "monty python"}, "3"},
      {{"--find", "Montypython"}, ""},
      {{"--find", "wie könig"}, "4"},
      {{"--find=scott"}, "2 3"},
      {{"--find", "ri", "--find", "scott"}, "2 3"},
      {{"--find", "sf"}, "2 3 6 1984"},
      {{"--find", "e", "--where", "GENRE=SF", "--where", "YEAR=1985"}, "6"},
      {{"--find", "nothing like it"}, ""},
      {{"--by", "title", "--where", "GENRE=SF"}, "3 2 6 1984"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The "-" in place of a file name sends the export to standard output, where run.out picks it
    // up.
    std::vector<std::string> arguments = {"-"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunCommand(ExportCommand, arguments, dir.path());
    // Cases that choose no video must end with 0 too: an empty export is no error, unlike an empty
    // result of --find alone.
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(c.arguments) << run.err;
    EXPECT_EQ(Exported(run.out), c.videos) << ::testing::PrintToString(c.arguments);
  }
}

TEST(VideoFilter, FindAloneListsTheVideosAsATable) {
  CommandDir dir;
  MakeCatalogue(dir);
  // Title order puts ALIEN, number 3, ahead of Blade Runner, number 2, so the order asked for is
  // seen to win over the index order.
  auto run = RunCommand(FindCommand, {"SCOTT", "--by", "title"}, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "No.  Title         Year  Genre  Media  Starring       Director\n"
            "  3  ALIEN         1979  SF                           Ridley Scott\n"
            "  2  Blade Runner  1982  SF            Harrison Ford  Ridley Scott\n"
            "2 of 8 videos\n")
      << run.out;
  // Both Jeunet films match the text, but 2001 lies outside the range, so only 1/2 is left. The
  // Starring column shrinks to its heading because no name fills it, where Harrison Ford widened
  // it above.
  run = RunCommand(FindCommand, {"jeunet", "--where", "YEAR=1990-1999"}, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "No.  Title         Year  Genre  Media  Starring  Director\n"
            "1/2  Delicatessen  1991  co                      Jean-Pierre Jeunet\n"
            "1 of 8 videos\n");
  // No match gives exit code 1 and a message on the error stream, with not even the headings on
  // standard output. Bad arguments give 2, so a script can tell the two apart.
  run = RunCommand(FindCommand, {"kubrick"}, dir.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "reelkpr: none of the 8 videos matches\n");
}

TEST(VideoFilter, TheReportHoldsOnlyTheVideosChosen) {
  CommandDir dir;
  MakeCatalogue(dir);
  const std::string html = dir.File("sf.html");
  // The text "19" is in the year of each SF video (1982, 1979, 1985, 1984), so both conditions
  // together still give four.
  const auto run = RunCommand(ReportCommand, {html, "--where", "GENRE=SF", "--find", "19"}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string text = testing::ReadFile(html);
  // The searched text stands in quotes, which must arrive escaped in the HTML. The match stops at
  // "in order of", so the name of the order is not tested here.
  EXPECT_NE(text.find("<p class=\"about\">4 videos of 8, chosen by GENRE=SF, &quot;19&quot;, in order of"),
            std::string::npos);
  size_t rows = 0;
  // The next search starts one character past the last hit; starting at the hit itself would find
  // the same row again and never end.
  for (size_t at = text.find("<tr class=\"video\""); at != std::string::npos;
       at = text.find("<tr class=\"video\"", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 4u);
  // Video 1/1 is a DR title, so its name anywhere in the page would mean that a video not chosen
  // got in.
  EXPECT_EQ(text.find("Amélie"), std::string::npos);
  EXPECT_NE(text.find("<dd id=\"videos\" data-count=\"4\">"), std::string::npos);
}

TEST(VideoFilter, BadConditionsAreRefusedWithTheirMessage) {
  CommandDir dir;
  MakeCatalogue(dir);
  // Taken after the import, so that each refused command can be shown to have left the directory
  // as it was.
  const std::string before = dir.Snapshot();
  const std::string hint = "Try 'reelkpr --help' for the commands and their arguments.\n";
  // The names stand in the order of kColumns; a new column has to be added in both places.
  const std::string fields =
      "INDEX_NUM, SEG_NUM, TITLE, SUBTITLE, MPAA, GENRE, MEDIA, SOUND, IMAGE, YEAR, START, STOP, SPEED, STAR, "
      "STARRING, COSTARRING, PRODUCER, DIRECTOR, STUDIO, COMMENTS";
  struct Case {
    // The command is part of the case because the message names it, and because the commands
    // accept different options.
    int (*command)(const std::vector<std::string>&, const CommandIo&);
    std::vector<std::string> arguments;
    // Without the closing hint, which the loop adds to each message.
    std::string err;
  } cases[] = {
      // clang-format off
      {ExportCommand, {"-", "--where"},
       "reelkpr: --export: --where needs FIELD=VALUE, such as YEAR=1980-1989 or GENRE=DR\n"},
      {ExportCommand, {"-", "--where", "YEAR"},
       "reelkpr: --export: --where \"YEAR\" is not FIELD=VALUE, such as YEAR=1980-1989 or GENRE=DR\n"},
      {ReportCommand, {"r.html", "--where", "RATING=PG"},
       "reelkpr: --report: --where: no field \"RATING\"; the fields are " + fields + "\n"},
      {ExportCommand, {"-", "--where", "=1984"}, "reelkpr: --export: --where: no field \"\"; the fields are " +
                                                     fields + "\n"},
      {ExportCommand, {"-", "--where", "YEAR=19x4"},
       "reelkpr: --export: --where YEAR=19x4: YEAR is a whole number from 0 to 99999, or a range such as "
       "1980-1989\n"},
      {ExportCommand, {"-", "--where", "YEAR=1980-"},
       "reelkpr: --export: --where YEAR=1980-: YEAR is a whole number from 0 to 99999, or a range such as "
       "1980-1989\n"},
      {ExportCommand, {"-", "--where", "SEG_NUM=1000"},
       "reelkpr: --export: --where SEG_NUM=1000: SEG_NUM is a whole number from 0 to 999, or a range such as "
       "1980-1989\n"},
      {ExportCommand, {"-", "--where", "YEAR=-5"},
       "reelkpr: --export: --where YEAR=-5: YEAR is a whole number from 0 to 99999, or a range such as "
       "1980-1989\n"},
      {ExportCommand, {"-", "--where", "YEAR=1989-1980"},
       "reelkpr: --export: --where YEAR=1989-1980: the range ends before it starts\n"},
      {ExportCommand, {"-", "--where", "GENRE=DRA"}, "reelkpr: --export: --where GENRE=DRA: GENRE holds at most 2 "
                                                     "characters\n"},
      {ExportCommand, {"-", "--where", "TITLE=" + std::string(31, 't')},
       "reelkpr: --export: --where TITLE=" + std::string(31, 't') + ": TITLE holds at most 30 characters\n"},
      {ExportCommand, {"-", "--where", "STUDIO=5 €"},
       "reelkpr: --export: --where STUDIO=5 €: the character U+20AC € at character 3 is not in code page 437\n"},
      {ExportCommand, {"-", "--find"}, "reelkpr: --export: --find needs a text to look for\n"},
      {ExportCommand, {"-", "--find", ""}, "reelkpr: --export: --find needs a text to look for\n"},
      {ExportCommand, {"-", "--compact"}, "reelkpr: --export: unknown option --compact\n"},
      {ExportCommand, {"--where", "YEAR=1984"}, "reelkpr: --export needs a file name\n"},
      {FindCommand, {}, "reelkpr: --find needs a text to look for\n"},
      {FindCommand, {""}, "reelkpr: --find: --find needs a text to look for\n"},
      {FindCommand, {"blade", "runner"},
       "reelkpr: --find takes one text; runner is one too many (a text of several words goes in quotes)\n"},
      {FindCommand, {"blade", "--compact"}, "reelkpr: --find: unknown option --compact\n"},
      {FindCommand, {"blade", "--by", "year"},
       "reelkpr: --find: no order \"year\"; the orders are index, title, mpaa, genre, starring, costarring, "
       "producer, director\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    const auto run = RunCommand(c.command, c.arguments, dir.path());
    EXPECT_EQ(run.code, 2) << c.err;
    // Compared whole, so an extra line or a second message for the same mistake fails the case.
    EXPECT_EQ(run.err, c.err + hint);
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_EQ(dir.Snapshot(), before) << c.err;
  }
}

TEST(VideoFilter, CaseIsFoldedForTheLettersOfTheCodePage) {
  // The sign × lies among the accented capitals in Unicode, and adding their distance of 32 to it
  // would give ÷, so it must be left out of the folding. ß is a small letter already and stays
  // too.
  EXPECT_EQ(FoldCase("AMÉLIE ÄÖÜ ÇÑ ΣΦΩ × ß"), "amélie äöü çñ σφω × ß");
  // Digits, blanks and small letters come back unchanged.
  EXPECT_EQ(FoldCase("plain 1984"), "plain 1984");
}

}  // namespace
}  // namespace app
