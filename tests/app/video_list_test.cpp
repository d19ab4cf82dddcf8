// The eight video lists, driven with scripted keys on files made by the
// storage engine, checked on the display as each key was taken.

#include "app/video_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

namespace grid = screen::grid;
using namespace screen;  // key codes

// The letters of the colour pictures in these tests. g is bright green on blue, the colour of the
// column headings on row 5; Y is yellow on blue, used for the title and search rows.
const std::map<char, uint8_t> kLegend = {
    {'y', 0x0E}, {'w', 0x1F}, {'Y', 0x1E}, {'g', 0x1A}, {'h', 0x71},
};

// BYINDEX as it opens, before any row is filled.
const std::vector<std::string> kByIndexText = {
    "[INDEX]                           ReelKeeperMax                                 ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                      List Video Database By Index Number                     ║",
    "╠══════════════════════════════════════════════════════════════════════════════╣",
    "║ Indx Sg Title                          MPAAR Tp Md Sn Im Year *****          ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║                        Search For Index Number :                             ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "F1=Help                         ENTER=View/Change                     ESC=Return",
    "                               INS=Add  DEL=Remove                              ",
};
// The colour rows are built from a few shared pieces. They are defined above kByIndexColours
// because objects in one file are initialised in the order they appear.
const std::string kW80(80, 'w');
// A yellow area in columns 3 to 78 with two white cells at each side: 2 + 76 + 2 = 80.
const std::string kBand = "ww" + std::string(76, 'Y') + "ww";
// The 25 rows in order: five for the heading, sixteen white ones for rows 6 to 21, then the search
// row, the bottom of the box and the two key lines. The search row is row 22 only if there are
// exactly sixteen entries before it.
const std::vector<std::string> kByIndexColours = {
    // clang-format off
    std::string(80, 'y'), kW80, kBand, kW80, "ww" + std::string(76, 'g') + "ww",
    kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80,
    kBand, kW80, std::string(80, 'y'), std::string(80, 'y'),
    // clang-format on
};

// The list tests. Except for the two that only build screens, they add records, load a script and
// call a list procedure, which works through the script and returns when the list is left. As each
// key is taken, the display is kept in shots(), so a key's effect is seen in the shot of the key
// after it. Idle lets time pass without making a shot; the searches need it, because a search
// character does not move the page while another one is waiting.
class VideoLists : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateCatalogue();
  }
  // The display as it was when key `n` (from 0) of the script was taken.
  const Frame& At(size_t n) {
    EXPECT_LT(n, shots().size());
    return shots().at(n).frame;
  }
};

TEST_F(VideoLists, ByIndexOpensWithItsFrameTextsAndColours) {
  // The screen is built with pointers to these two, so they are declared before it and live
  // longer.
  int32_t bar_row = 1;
  ListElements elements;
  const ScreenDefinition definition = BuildListScreen(ListTable(storage::vid::BYINDEX), &bar_row, &elements);
  OpenScreen screen(definition);
  EXPECT_TRUE(grid::Matches(frame(), {.text = kByIndexText, .colours = kByIndexColours, .legend = kLegend}));
  // Markers first, then the bar, which goes back to the field before it.
  EXPECT_EQ(definition.field_count(), 3);
  EXPECT_EQ(definition.field(3).kind, ElementKind::kSelectionBar);
  // The heading runs from column 3 to 69. The bar starts at column 2 and is 69 wide, so it ends at
  // column 70 and leaves one cell free on each side of the text.
  EXPECT_EQ(definition.field(3).columns, 69);
  EXPECT_EQ(RowOfField(3), 7);
  EXPECT_EQ(ColumnOfField(3), 2);
}

// What sets each list's screen apart, as the display shows it.
struct ScreenCase {
  // Selects the list by its key in the video file. The columns below count from 1, as on the
  // screen.
  storage::vid::Key key;
  const char* tag;
  const char* title;
  int title_column;
  const char* header;
  const char* label;  // "" for none
  int label_column;
  int esc_column;
  int header_area_column, header_area_width;  // 0x1A on row 5
  int search_area_width;                      // 0x1E on row 22 from column 3
  int bar_width;
  // The rows start at screen row 7: 14 of them end on row 20, 16 end on row 22.
  int page_rows;
  const char* help;
};

// BYMPAA is the exception: it has no search, so its label is empty, its search area has no width,
// and the two rows of the separator and the search go to the list, 14 + 2 = 16. BYDIRECTOR's
// heading area starts one column further left but ends at column 78 like the others. The search
// areas of BYPRODUCER and BYDIRECTOR are one column wider than 76.
const ScreenCase kScreens[] = {
    {storage::vid::BYINDEX, "[INDEX]", "List Video Database By Index Number", 24,
     "Indx Sg Title                          MPAAR Tp Md Sn Im Year *****", "Search For Index Number :", 26, 71, 3, 76,
     76, 69, 14, "BYINDEX"},
    {storage::vid::BYTITLE, "[TITLE]", "List Video Database By Video Title", 24,
     "Title                          Indx S# MPAAR Tp Md Sn Im Year *****", "Search For Title :", 17, 70, 3, 76, 76, 69,
     14, "BYTITLE"},
    {storage::vid::BYMPAA, "[MPAA]", "List Video Database By MPAA Rating", 24,
     "MPAAR Video Title                    Indx S# Tp Mt St It Year *****", "", 0, 70, 3, 76, 0, 69, 16, "BYMPAA"},
    {storage::vid::BYGENRE, "[GENRE]", "List Video Database By Genre", 27,
     "Tp Video Title                    Indx S# MPAAR Mt St It Year *****", "Search For Genre :", 31, 70, 3, 76, 76, 69,
     14, "BYGENRE"},
    {storage::vid::BYSTARRING, "[STAR]", "List Video Database By Starring Actor", 23,
     "Starring Actor            Video Title                    Indx S# MPAAR Tp", "Search For Starring Actor :", 15, 71,
     3, 76, 76, 75, 14, "STARRING"},
    {storage::vid::BYCOSTARRING, "[COSTAR]", "List Video Database By Costarring Actor", 22,
     "Costarring Actor          Video Title                    Indx S# MPAAR Tp", "Search For Costarring Actor :", 14,
     71, 3, 76, 76, 75, 14, "COSTAR"},
    {storage::vid::BYPRODUCER, "[PRODUCER]", "List Video Database By Producer", 26,
     "Producer                  Video Title                    Indx S# MPAA Tp", "Search For Producer :", 18, 70, 3, 76,
     77, 75, 14, "PRODUCER"},
    {storage::vid::BYDIRECTOR, "[DIRECTOR]", "List Video Database By Director", 26,
     "Director                  Video Title                    Indx S# MPAAR Tp", "Search For Director :", 18, 71, 2,
     77, 77, 75, 14, "DIRECTOR"},
};

// Writes `text` over a copy of `row`, starting at a screen column counted from 1, so column 35 is
// offset 34. The row keeps its length as long as the text fits; a text running past the end would
// make it longer and spoil the comparison. Calls are nested to put several texts on one row.
std::string Place(std::string row, int column, const std::string& text) {
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

TEST_F(VideoLists, EveryListShowsItsOwnTextsAreasAndPageSize) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.tag);
    // Each screen starts from a fresh engine, so nothing from the previous list can show through.
    ResetScreenEngineForTests();
    int32_t bar_row = 1;
    ListElements elements;
    const ScreenDefinition definition = BuildListScreen(ListTable(c.key), &bar_row, &elements);
    OpenScreen screen(definition);
    const std::string blank(80, ' ');
    EXPECT_EQ(Cells(frame(), 1, 1, 80), Place(Place(blank, 1, c.tag), 35, "ReelKeeperMax"));
    // The comparison covers columns 2 to 79 and leaves out the frame at both ends, which is why
    // substr drops the first character.
    EXPECT_EQ(Cells(frame(), 3, 2, 78), Place(blank, c.title_column, c.title).substr(1, 78));
    EXPECT_EQ(Cells(frame(), 5, 2, 78), Place(blank, 3, c.header).substr(1, 78));
    EXPECT_EQ(Cells(frame(), 24, 1, 80),
              Place(Place(Place(blank, 1, "F1=Help"), 33, "ENTER=View/Change"), c.esc_column, "ESC=Return"));
    EXPECT_EQ(Cells(frame(), 25, 1, 80), Place(blank, 32, "INS=Add  DEL=Remove"));

    // Row 5's colour area, and row 22: the search row or the last list row.
    std::string row5(80, 'w');
    row5.replace(static_cast<size_t>(c.header_area_column - 1), static_cast<size_t>(c.header_area_width),
                 std::string(static_cast<size_t>(c.header_area_width), 'g'));
    std::string row22(80, 'w');
    // Offset 2 is column 3. For BYMPAA the width is 0, so nothing is replaced and row 22 is
    // expected to be white like the list rows.
    row22.replace(2, static_cast<size_t>(c.search_area_width),
                  std::string(static_cast<size_t>(c.search_area_width), 'Y'));
    // A row of signs that stand for any character: these two checks are about colours only, the
    // texts having their own.
    const std::string any = grid::Repeat("¤", 80);
    EXPECT_TRUE(grid::Matches(frame(), {.top = 5, .text = {any}, .colours = {row5}, .legend = kLegend}));
    EXPECT_TRUE(grid::Matches(frame(), {.top = 22, .text = {any}, .colours = {row22}, .legend = kLegend}));

    const bool search = c.label[0] != '\0';
    if (search) {
      // In code page 437 \xC7 is the left end of the separator line, \xBA the side of the box and
      // \xC8 its bottom left corner. Without a search, row 21 must be an empty list row between
      // the two sides.
      EXPECT_EQ(Cells(frame(), 21, 1, 1), "\xC7");
      EXPECT_EQ(Cells(frame(), 22, c.label_column, static_cast<int>(std::string(c.label).size())), c.label);
    } else {
      EXPECT_EQ(Cells(frame(), 21, 1, 80), "\xBA" + std::string(78, ' ') + "\xBA");
    }
    EXPECT_EQ(Cells(frame(), 23, 1, 1), "\xC8");
    // The search adds one marker before the bar, so the bar is field 3 in a list with a search and
    // field 2 in one without.
    const int bar = search ? 3 : 2;
    EXPECT_EQ(definition.field_count(), bar);
    EXPECT_EQ(definition.field(bar).kind, ElementKind::kSelectionBar);
    EXPECT_EQ(definition.field(bar).columns, c.bar_width);
    // The bar is a repeated element, and its number of occurrences is the page size.
    EXPECT_EQ(definition.occurrences(definition.field_element(bar)), c.page_rows);
    EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic(c.help));
  }
}

// One record with a different value in every field shows each field in
// its list's column.
TEST_F(VideoLists, EveryRowLayoutPutsEachFieldInItsColumn) {
  // The values differ from one another, so two fields that changed places would show in the wrong
  // column.
  AddVideo({.index = 4321,
            .segment = 7,
            .title = "The Title",
            .subtitle = "Sub",
            .mpaa = "PG-13",
            .star = "****",
            .genre = "GE",
            .media = "ME",
            .sound = "SO",
            .image = "IM",
            .year = 1994,
            .starring = "Star Name",
            .costarring = "Costar Name",
            .producer = "Producer Name",
            .director = "Director Name"});
  // A text and the screen column where it must start.
  struct Column {
    int column;
    const char* text;
  };
  // The list procedures share their names with keys of the video file, but these are functions,
  // called through the pointer.
  struct Case {
    void (*procedure)();
    const char* name;
    std::vector<Column> columns;
  };
  const std::vector<Column> common_tail = {};
  // clang-format off
  const Case cases[] = {
      {BYINDEX, "BYINDEX", {{3, "4321"}, {8, " 7"}, {11, "The Title"}, {42, "PG-13"}, {48, "GE"}, {51, "ME"},
                            {54, "SO"}, {57, "IM"}, {60, "1994"}, {65, "**** "}}},
      {BYTITLE, "BYTITLE", {{3, "The Title"}, {34, "4321"}, {39, " 7"}, {42, "PG-13"}, {48, "GE"}, {51, "ME"},
                            {54, "SO"}, {57, "IM"}, {60, "1994"}, {65, "**** "}}},
      {BYMPAA, "BYMPAA", {{3, "PG-13"}, {9, "The Title"}, {40, "4321"}, {45, " 7"}, {48, "GE"}, {51, "ME"},
                          {54, "SO"}, {57, "IM"}, {60, "1994"}, {65, "**** "}}},
      {BYGENRE, "BYGENRE", {{3, "GE"}, {6, "The Title"}, {37, "4321"}, {42, " 7"}, {45, "PG-13"}, {51, "ME"},
                            {54, "SO"}, {57, "IM"}, {60, "1994"}, {65, "**** "}}},
      {BYSTARRING, "BYSTARRING", {{3, "Star Name"}, {29, "The Title"}, {60, "4321"}, {65, " 7"}, {68, "PG-13"}, {74, "GE"}}},
      {BYCOSTAR, "BYCOSTAR", {{3, "Costar Name"}, {29, "The Title"}, {60, "4321"}, {65, " 7"}, {68, "PG-13"}, {74, "GE"}}},
      {BYPRODUCER, "BYPRODUCER", {{3, "Producer Name"}, {29, "The Title"}, {60, "4321"}, {65, " 7"}, {68, "PG-13"}, {74, "GE"}}},
      {BYDIRECTOR, "BYDIRECTOR", {{3, "Director Name"}, {29, "The Title"}, {60, "4321"}, {65, " 7"}, {68, "PG-13"}, {74, "GE"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = shots().size();
    // Esc is the only key, so the one new shot shows the list just as it opened.
    script().Key(kKeyEsc);
    c.procedure();
    ASSERT_EQ(shots().size(), before + 1);
    const Frame& shown = shots().back().frame;
    for (const Column& col : c.columns) {
      const std::string text = col.text;
      // Only as many cells are compared as the expected text has. A leading space in " 7"
      // therefore checks that the segment number is right-aligned.
      EXPECT_EQ(Cells(shown, 7, col.column, static_cast<int>(text.size())), text) << "column " << col.column;
    }
    // The bar stands on the one row; the rows below are blank.
    EXPECT_EQ(BarRow(shown, 14), 1);
    EXPECT_EQ(Cells(shown, 8, 2, 75), std::string(75, ' '));
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(VideoLists, FiveRecordsFillFiveRowsAndNoKeyGoesPastThem) {
  AddNumberedVideos(1, 5);
  script().Keys({kKeyPgDn, kKeyCtrlPgUp, kKeyCtrlPgDn, kKeyDown, kKeyPgDn, kKeyHome, kKeyUp, kKeyPgUp, kKeyEsc});
  // Shot n is the display as key n was taken, so it shows what key n - 1 did.
  BYINDEX();
  // A 0 stands for a blank row: five records and nine empty rows make the 14 of the page.
  const std::vector<int> page = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Want {
    size_t shot;
    int bar;
    const char* after;
  };
  // A bar of 0 means that its row is not checked at that step. The page must stay the same at
  // every step, since all five records fit on it.
  const Want wants[] = {{0, 1, "opening"},
                        {1, 5, "PgDn"},
                        {2, 1, "Ctrl-PgUp"},
                        {3, 5, "Ctrl-PgDn"},
                        {4, 0, "Down on the last row"},
                        {5, 5, "PgDn at the end"},
                        {6, 1, "Home"},
                        {7, 1, "Up on the first row"},
                        {8, 1, "PgUp on the first page"}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.after);
    EXPECT_EQ(ShownIndexes(At(w.shot), 3, 14), page);
    if (w.bar > 0) {
      EXPECT_EQ(BarRow(At(w.shot), 14), w.bar);
    }
    // Row 12 is the sixth list row (7 + 5), the first one without a record.
    EXPECT_EQ(Cells(At(w.shot), 12, 2, 78), std::string(78, ' '));
  }
  EXPECT_EQ(Program().request, 0);
  EXPECT_EQ(ScreenDepth(), 0);
}

// The numbers from `from` to `to`, both included; empty when `from` is larger.
std::vector<int> Span(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST_F(VideoLists, FifteenRecordsPageDownToTheLastFullPage) {
  // One record more than a page holds. A page starting at record 15 would show that record alone,
  // so PgDn goes to the last full page, which starts at 15 - 14 + 1 = 2.
  AddNumberedVideos(1, 15);
  script().Keys({kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyCtrlPgDn, kKeyCtrlPgUp, kKeyEsc});
  BYINDEX();
  EXPECT_EQ(ShownIndexes(At(0), 3, 14), Span(1, 14));
  EXPECT_EQ(ShownIndexes(At(1), 3, 14), Span(2, 15));  // not record 15 alone
  EXPECT_EQ(BarRow(At(1), 14), 1);
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(2, 15));  // PgDn at the end moves the bar only
  EXPECT_EQ(BarRow(At(2), 14), 14);
  EXPECT_EQ(ShownIndexes(At(3), 3, 14), Span(1, 14));
  // Ctrl-PgDn puts the bar on the last record, while the first PgDn above showed the same page
  // with the bar on its first row.
  EXPECT_EQ(ShownIndexes(At(4), 3, 14), Span(2, 15));
  EXPECT_EQ(BarRow(At(4), 14), 14);
  EXPECT_EQ(ShownIndexes(At(5), 3, 14), Span(1, 14));
  EXPECT_EQ(BarRow(At(5), 14), 1);
}

// PgUp from the last full page goes back one page: the page before it ends
// on the row above the old top.
TEST_F(VideoLists, PgUpBeyondTheSecondPageShowsThePageBefore) {
  AddNumberedVideos(1, 40);
  script().Keys({kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyEsc});
  BYINDEX();
  // The pages are 1 to 14 and 15 to 28. The next would be 29 to 42, but the file ends at 40, so
  // the last full page, 27 to 40, is shown. PgUp then takes the 14 records before 27, which are 13
  // to 26, and so does not return to the page seen before.
  EXPECT_EQ(ShownIndexes(At(1), 3, 14), Span(15, 28));
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(27, 40));
  EXPECT_EQ(ShownIndexes(At(3), 3, 14), Span(13, 26));
  EXPECT_EQ(BarRow(At(3), 14), 1);
}

TEST_F(VideoLists, DownAndUpScrollOneRowAtTheEdgesOfThePage) {
  AddNumberedVideos(1, 20);
  // End brings the bar to the last row, so each Down has to scroll. Home brings it to the first,
  // so each Up has to scroll, until two of them have brought the page back to record 1 and the
  // other two find nothing above.
  script().Keys({kKeyEnd, kKeyDown, kKeyDown, kKeyHome, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyPgDn, kKeyEsc});
  BYINDEX();
  EXPECT_EQ(BarRow(At(1), 14), 14);
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(2, 15));
  EXPECT_EQ(ShownIndexes(At(3), 3, 14), Span(3, 16));
  EXPECT_EQ(BarRow(At(3), 14), 14);
  EXPECT_EQ(BarRow(At(4), 14), 1);
  EXPECT_EQ(ShownIndexes(At(5), 3, 14), Span(2, 15));
  EXPECT_EQ(ShownIndexes(At(6), 3, 14), Span(1, 14));
  // Up at the top of the file: nothing moves, and the position is kept.
  EXPECT_EQ(ShownIndexes(At(7), 3, 14), Span(1, 14));
  EXPECT_EQ(ShownIndexes(At(8), 3, 14), Span(1, 14));
  // PgDn near the end shows the last full page.
  EXPECT_EQ(ShownIndexes(At(9), 3, 14), Span(7, 20));
}

// The titles a BYTITLE or BYMPAA page shows at `column` on `rows` rows.
std::vector<std::string> ShownTitles(const Frame& f, int column, int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) {
    // List rows start at screen row 7, and a title takes 30 columns.
    std::string t = Cells(f, 7 + r, column, 30);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
  }
  return out;
}

// The titles that AddNumberedVideos stores for these numbers. Three digits with leading zeros make
// the alphabetical order the same as the numerical one.
std::vector<std::string> Titles(int from, int to) {
  std::vector<std::string> out;
  char title[32];
  for (int i = from; i <= to; ++i) {
    std::snprintf(title, sizeof title, "Title %03d", i);
    out.emplace_back(title);
  }
  return out;
}

// The search text of BYINDEX only: its label ends at column 50, and the four digits start at
// column 52. Other lists have theirs at other columns.
std::string SearchField(const Frame& f) { return Cells(f, 22, 52, 4); }

TEST_F(VideoLists, ByIndexSearchPositionsOnTheNumberTyped) {
  AddNumberedVideos(1, 30);
  // The pause after each character lets the search act before the next one is taken. Pauses make
  // no shots, so shot n still belongs to key n.
  script().Idle(10).Text("1").Idle(10).Text("2").Idle(10).Text("3").Idle(10).Text("4").Idle(10).Text("5");
  script().Idle(10).Key(kKeyBackspace).Idle(10).Key(kKeyPgDn).Idle(10).Text("5").Idle(10).Key(kKeyEsc);
  BYINDEX();
  struct Want {
    size_t shot;
    const char* search;
    int first, bar;
    const char* after;
  };
  // With 30 records the last page starts at 30 - 14 + 1 = 17. A number that is found comes to the
  // top with the bar on it; one beyond the last record shows the last page with the bar on its
  // bottom row.
  const Want wants[] = {
      {1, "1   ", 1, 1, "1"},
      {2, "12  ", 12, 1, "12: the first record of 12 or more, with the bar on it"},
      {3, "123 ", 17, 14, "123: beyond every number, the last page"},
      {4, "1234", 17, 14, "1234"},
      {5, "1234", 17, 14, "a fifth digit is ignored"},
      {6, "123 ", 17, 14, "Backspace"},
      {7, "    ", 17, 14, "PgDn at the end clears the search"},
      {8, "5   ", 5, 1, "a new search starts from the first character"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.after);
    EXPECT_EQ(SearchField(At(w.shot)), w.search);
    EXPECT_EQ(ShownIndexes(At(w.shot), 3, 14), Span(w.first, w.first + 13));
    EXPECT_EQ(BarRow(At(w.shot), 14), w.bar);
  }
  // The cursor follows the search text.
  EXPECT_EQ(shots()[2].cursor.row, 22);
  // Two characters had been typed when this shot was taken, so the cursor stands at 52 + 2.
  EXPECT_EQ(shots()[2].cursor.column, 54);
}

TEST_F(VideoLists, BackspaceToAnEmptySearchLeavesThePage) {
  AddNumberedVideos(1, 30);
  script().Idle(10).Text("2").Idle(10).Key(kKeyBackspace).Idle(10).Key(kKeyEsc);
  BYINDEX();
  // The search for 2 moved the page; emptying the search again must not move it back to the start
  // of the file.
  EXPECT_EQ(ShownIndexes(At(1), 3, 14), Span(2, 15));
  EXPECT_EQ(SearchField(At(2)), "    ");
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(2, 15));
}

TEST_F(VideoLists, KeysTypedAheadRepositionOnceAfterTheLast) {
  AddNumberedVideos(1, 30);
  // "1" and "2" arrive together: while "2" waits, "1" does not move the page.
  script().Key(kKeyPgDn).Idle(10).Text("12").Idle(10).Key(kKeyEsc);
  BYINDEX();
  // PgDn comes first so that the page is away from the start; a search for 1 would then visibly
  // move it.
  EXPECT_EQ(ShownIndexes(At(1), 3, 14), Span(15, 28));
  EXPECT_EQ(SearchField(At(2)), "1   ");
  // The first character is already shown in the search field, but the page has not moved, because
  // the second was waiting.
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(15, 28));
  EXPECT_EQ(SearchField(At(3)), "12  ");
  EXPECT_EQ(ShownIndexes(At(3), 3, 14), Span(12, 25));
}

TEST_F(VideoLists, KeysTypedSlowlyRepositionEachTime) {
  AddNumberedVideos(1, 30);
  // The same keys as in the test above, with a pause between the two characters, so the page moves
  // for 1 and again for 12.
  script().Key(kKeyPgDn).Idle(10).Text("1").Idle(10).Text("2").Idle(10).Key(kKeyEsc);
  BYINDEX();
  EXPECT_EQ(ShownIndexes(At(2), 3, 14), Span(1, 14));
  EXPECT_EQ(ShownIndexes(At(3), 3, 14), Span(12, 25));
}

TEST_F(VideoLists, DeletingTheOnlyRecordGoesToTheAddFormAndCancellingLeaves) {
  // The arguments are the first number and how many to add: a single record with index number 7.
  AddNumberedVideos(7, 1);
  // Set to a known value, because the list uses the request to call the form and must put it back
  // before it returns.
  Program().request = 0;
  // Del opens the form for the delete and Enter confirms it. The file is then empty, so the add
  // form opens without a key, and the Esc that cancels it leaves the list as well.
  script().Key(kKeyDel).Key(kKeyEnter).Key(kKeyEsc);
  BYINDEX();
  // The confirmation, then the add form at once.
  EXPECT_EQ(Cells(At(1), 1, 1, 12), "[ADD/CHANGE]");
  EXPECT_EQ(Cells(At(1), 4, 26, 30), "    Press Enter to Delete     ");
  EXPECT_EQ(Cells(At(2), 4, 26, 30), "     Record will be Added     ");
  EXPECT_EQ(Cells(At(2), 6, 26, 4), "0000");  // the index number being edited
  EXPECT_EQ(storage::Records(VideoFile()), 0);
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_EQ(Program().request, 0);
  EXPECT_TRUE(script().Done());
}

TEST_F(VideoLists, AnEmptyFileOpensTheAddFormAndTheListShowsTheNewRecord) {
  // Any value that the form would not leave behind does here. The form changes the request when it
  // writes, so finding 5 again shows that the list restored it.
  Program().request = 5;  // the list hands back what it found
  script().Text("0042").Key(kKeyCtrlEnter).Key(kKeyEsc);
  BYINDEX();
  EXPECT_EQ(Cells(At(0), 1, 1, 12), "[ADD/CHANGE]");
  // Shots 0 to 3 are the digits and 4 the Ctrl-Enter in the form; shot 5 is the Esc in the list.
  EXPECT_EQ(ShownIndexes(At(5), 3, 14), (std::vector<int>{42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BarRow(At(5), 14), 1);
  EXPECT_EQ(Program().request, 5);
  ASSERT_EQ(AllVideos().size(), 1u);
  EXPECT_EQ(AllVideos()[0].index, 42);
}

TEST_F(VideoLists, InsAddsARecordAndTheBarStandsOnIt) {
  AddNumberedVideos(1, 30);
  script().Key(kKeyIns).Idle(10).Text("0017").Key(kKeyEnter).Text("05").Key(kKeyCtrlEnter).Key(kKeyEsc);
  BYINDEX();
  // 17/5 comes after 17/1: the page starts at the new record.
  const Frame& after = At(9);
  EXPECT_EQ(BarRow(after, 14), 1);
  // The index number takes four columns, then a space, then the segment number takes two. The
  // segment tells the new 17/5 apart from the 17/1 that was already there.
  EXPECT_EQ(Cells(after, 7, 3, 7), "  17  5");
  // The record 17/1 sorts before the new one and is off the page, so 17 appears once.
  EXPECT_EQ(ShownIndexes(after, 3, 14), (std::vector<int>{17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
  EXPECT_EQ(storage::Records(VideoFile()), 31);
}

// Ins and a digit, as a terminal sends them: "ESC [ 2 ~ 7". However the
// bytes are split between reads, and whether time passes between the reads
// or not, Ins opens the add form and the 7 is typed into its index number.
TEST_F(VideoLists, AKeyTypedAheadOfInsIsTypedIntoTheAddForm) {
  AddNumberedVideos(1, 30);
  // The first four bytes are what a terminal sends for Ins; the last is the digit.
  const std::string bytes = "\x1b[2~7";
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    bool pauses;  // time passes between the reads
  };
  std::vector<Case> cases;
  // Every way of cutting the bytes into reads: bit i of `cuts` cuts after
  // byte i.
  for (unsigned cuts = 0; cuts < (1u << (bytes.size() - 1)); ++cuts) {
    for (bool pauses : {false, true}) {
      // The list starts with one empty read, so that there is something to append the first byte
      // to.
      Case c{"", {""}, pauses};
      for (size_t i = 0; i < bytes.size(); ++i) {
        c.reads.back() += bytes[i];
        // No cut is made after the last byte, so every read holds at least one byte, and read[0]
        // below is valid.
        if (i + 1 < bytes.size() && (cuts & (1u << i)) != 0) c.reads.emplace_back();
      }
      // A copy, because the escape byte is replaced for the case's name and must stay in the bytes
      // that are sent.
      for (std::string read : c.reads) {
        if (read[0] == '\x1b') read.replace(0, 1, "ESC");
        c.name += "[" + read + "]";
      }
      if (pauses) c.name += " with pauses";
      cases.push_back(std::move(c));
    }
  }
  std::optional<Frame> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    for (const std::string& read : c.reads) {
      script().Bytes(read);
      if (c.pauses) script().Idle(10);
    }
    script().Idle(10).Key(kKeyCtrlEsc).Key(kKeyEsc);
    BYINDEX();
    // The last two keys are the Ctrl-Esc in the form and the Esc in the list, so the shot before
    // the last shows the form with the digit typed. Counting from the end does not depend on how
    // the bytes became keys.
    const Frame& form = shots().at(shots().size() - 2).frame;  // as Ctrl-Esc came
    EXPECT_EQ(Cells(form, 1, 1, 12), "[ADD/CHANGE]");
    // One digit typed over 0000 replaces the first zero.
    EXPECT_EQ(Cells(form, 6, 26, 4), "7000");  // typed in place mode
    EXPECT_EQ(storage::Records(VideoFile()), 30);
    EXPECT_TRUE(script().Done());
    if (!first) first = form;
    // Every case must give the same display as the first, not just the cells checked above.
    EXPECT_EQ(TextDump(form), TextDump(*first));
  }
}

// A search character typed ahead of another still waits for it: the page
// moves once, after the last (KeysTypedAheadRepositionOnceAfterTheLast);
// a search character typed ahead of Ins does not hold the Ins back.
TEST_F(VideoLists, InsTypedAheadOfASearchCharacterActsAfterTheSearch) {
  AddNumberedVideos(1, 30);
  script().Text("2").Key(kKeyIns).Idle(10).Key(kKeyCtrlEsc).Key(kKeyEsc);
  BYINDEX();
  EXPECT_EQ(SearchField(At(1)), "2   ");
  // This shot was taken as Ins came, and the page has already moved to 2: the search acted before
  // the Ins although no time passed between them.
  EXPECT_EQ(ShownIndexes(At(1), 3, 14), Span(2, 15));
  EXPECT_EQ(Cells(At(2), 1, 1, 12), "[ADD/CHANGE]");
  EXPECT_EQ(storage::Records(VideoFile()), 30);
}

TEST_F(VideoLists, ACancelledChangePutsTheFileBackOnTheLastRow) {
  AddNumberedVideos(1, 30);
  // Two Downs put the bar on record 3; Enter opens the form and Ctrl-Esc leaves it without
  // writing.
  script().Key(kKeyDown).Key(kKeyDown).Key(kKeyEnter).Key(kKeyCtrlEsc).Key(kKeyPgDn).Key(kKeyEsc);
  BYINDEX();
  EXPECT_EQ(Cells(At(3), 1, 1, 12), "[ADD/CHANGE]");
  EXPECT_EQ(Cells(At(3), 6, 26, 4), "0003");  // the highlighted record, being edited
  EXPECT_EQ(ShownIndexes(At(4), 3, 14), Span(1, 14));
  EXPECT_EQ(BarRow(At(4), 14), 3);
  // PgDn reads on from the last row shown, 14. The form had read record 3 in between, so this page
  // starts at 15 only if the list put the file's position back after the form.
  EXPECT_EQ(ShownIndexes(At(5), 3, 14), Span(15, 28));
}

TEST_F(VideoLists, AChangeThatMovesTheRecordRebuildsThePageAroundIt) {
  AddNumberedVideos(1, 20);
  // Enter opens the first record, two more pass the index and segment numbers, and Ctrl-Home
  // empties the title. Without that, the shorter "Zebra" would leave the end of "Title 001" behind
  // it.
  script().Key(kKeyEnter).Key(kKeyEnter).Key(kKeyEnter).Key(kKeyCtrlHome).Text("Zebra").Key(kKeyCtrlEnter);
  script().Key(kKeyEsc);
  BYTITLE();
  const Frame& after = shots().back().frame;
  // Zebra sorts after the remaining titles 002 to 020. The last full page is then thirteen of
  // those, 008 to 020, and Zebra on the fourteenth row.
  std::vector<std::string> want = Titles(8, 20);
  want.push_back("Zebra");
  EXPECT_EQ(ShownTitles(after, 3, 14), want);
  EXPECT_EQ(BarRow(after, 14), 14);
  // Row 20 is the bottom list row (7 + 13). The index number 1 shows that it is the changed record
  // that moved there.
  EXPECT_EQ(Cells(after, 20, 34, 4), "   1");
}

TEST_F(VideoLists, SearchingPastTheLastTitleShowsTheLastPage) {
  AddNumberedVideos(1, 20);
  script().Idle(10).Text("Zz").Idle(10).Key(kKeyEsc);
  BYTITLE();
  const Frame& after = shots().back().frame;
  // Nothing sorts at or after "Zz", so the last page is shown: 20 - 14 + 1 = 7 is its first
  // record.
  EXPECT_EQ(ShownTitles(after, 3, 14), Titles(7, 20));
  EXPECT_EQ(BarRow(after, 14), 14);
  EXPECT_EQ(Cells(after, 22, 36, 30), "Zz" + std::string(28, ' '));
}

TEST_F(VideoLists, ByMpaaShowsSixteenRowsAndIgnoresCharacterKeys) {
  AddNumberedVideos(1, 20);
  script().Key('A').Key('1').Key(kKeyPgDn).Key(kKeyEsc);
  const int beeps = keyboard().beep_count();
  BYMPAA();
  EXPECT_EQ(ShownTitles(At(0), 9, 16), Titles(1, 16));
  EXPECT_EQ(BarRow(At(0), 16), 1);
  // The whole display is compared with the one before the keys, so neither the page, the bar nor
  // any search text may have changed.
  EXPECT_TRUE(At(1) == At(0));
  EXPECT_TRUE(At(2) == At(0));
  EXPECT_EQ(keyboard().beep_count(), beeps);
  // The page holds 16 rows here, so the last full page starts at 20 - 16 + 1 = 5.
  EXPECT_EQ(ShownTitles(At(3), 9, 16), Titles(5, 20));
  // Row 22 is a list row running into the bottom of the box.
  EXPECT_EQ(Cells(At(3), 22, 9, 9), "Title 020");
  EXPECT_EQ(Cells(At(3), 23, 1, 1), "\xC8");
}

TEST_F(VideoLists, DeleteKeepsThePageTopAndTheBarRow) {
  AddNumberedVideos(1, 30);
  script().Key(kKeyDown).Key(kKeyDel).Key(kKeyEnter).Key(kKeyEsc);
  BYINDEX();
  const Frame& after = At(3);
  // The page still starts at 1 and record 15 has moved in at the bottom. The bar stays on row 2,
  // which now holds record 3.
  std::vector<int> want = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(ShownIndexes(after, 3, 14), want);
  EXPECT_EQ(BarRow(after, 14), 2);
  EXPECT_EQ(storage::Records(VideoFile()), 29);
}

TEST_F(VideoLists, EscAndCtrlEscLeaveWithTheScreenClosed) {
  AddNumberedVideos(1, 3);
  for (int key : {kKeyEsc, kKeyCtrlEsc}) {
    SCOPED_TRACE(key);
    // A search is under way when the key comes, so this also shows that one press leaves the list
    // and does not just clear the search. The second round runs without a reset and needs the
    // first to have closed everything.
    script().Idle(10).Text("2").Idle(10).Key(key);
    BYINDEX();
    EXPECT_EQ(ScreenDepth(), 0);
    EXPECT_TRUE(script().Done());
  }
}

TEST_F(VideoLists, CtrlEnterOnTheBarOpensTheChangeForm) {
  AddNumberedVideos(1, 3);
  // Ctrl-Enter acts like Enter on the bar. The Ctrl-Esc is for the form and the Esc for the list.
  script().Key(kKeyDown).Key(kKeyCtrlEnter).Key(kKeyCtrlEsc).Key(kKeyEsc);
  BYINDEX();
  EXPECT_EQ(Cells(At(2), 4, 26, 30), "    Record will be Changed    ");
  EXPECT_EQ(Cells(At(2), 7, 26, 9), "Title 002");
  // Cancelling the form brings the bar back to the row it was opened from.
  EXPECT_EQ(BarRow(At(3), 14), 2);
}

// Every search field takes as many characters as its limit and shows them
// from its first column; one more is ignored.
TEST_F(VideoLists, EverySearchStopsAtItsLimit) {
  AddNumberedVideos(1, 3);
  struct Case {
    void (*procedure)();
    const char* name;
    int column;
    int limit;
    char typed;
  };
  // The limit is the width of the column searched: 4 for the index number, 30 for the title, 2 for
  // the genre and 25 for a name. BYMPAA is missing because it has no search. BYINDEX is tried with
  // digits, the others with a letter.
  const Case cases[] = {
      {BYINDEX, "BYINDEX", 52, 4, '9'},        {BYTITLE, "BYTITLE", 36, 30, 'x'},
      {BYGENRE, "BYGENRE", 50, 2, 'x'},        {BYSTARRING, "BYSTARRING", 43, 25, 'x'},
      {BYCOSTAR, "BYCOSTAR", 44, 25, 'x'},     {BYPRODUCER, "BYPRODUCER", 40, 25, 'x'},
      {BYDIRECTOR, "BYDIRECTOR", 40, 25, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One character more than the limit is typed without pauses, so the search acts once, on the
    // full text.
    script().Text(std::string(static_cast<size_t>(c.limit) + 1, c.typed)).Idle(10).Key(kKeyEsc);
    c.procedure();
    const Shot& last = shots().back();
    EXPECT_EQ(Cells(last.frame, 22, c.column, c.limit), std::string(static_cast<size_t>(c.limit), c.typed));
    // The extra character must not appear after the field, and the cursor has to stop just behind
    // the last character accepted.
    EXPECT_EQ(Cells(last.frame, 22, c.column + c.limit, 1), " ");
    EXPECT_EQ(last.cursor.column, c.column + c.limit);
    // Past every value: the last record carries the bar.
    EXPECT_EQ(BarRow(last.frame, 14), 3);
  }
}

// The display-tables menu calls the list chosen; leaving the list uncovers
// the menu, which is entered again on its first item.
TEST_F(VideoLists, TheMenuCallsTheListAndComesBackOnItsFirstItem) {
  AddNumberedVideos(1, 3);
  // Down and Enter choose the second item in the menu; the first Esc leaves the list and the
  // second leaves the menu.
  script().Key(kKeyDown).Key(kKeyEnter).Key(kKeyEsc).Key(kKeyEsc);
  LISTTABLES();
  // Checked first, because the shot numbers below depend on each of the four keys being taken
  // once.
  ASSERT_EQ(shots().size(), 4u);
  EXPECT_EQ(Cells(At(2), 1, 1, 7), "[TITLE]");
  EXPECT_EQ(Cells(At(3), 8, 54, 12), "Index Number");  // the menu's window at row 3, column 41
  EXPECT_EQ(At(3).At(8, 54).attr, 0x71);
  // The item that was chosen is no longer highlighted, so the menu did not simply keep its bar
  // where it was.
  EXPECT_NE(At(3).At(9, 58).attr, 0x71);  // "Title"
  EXPECT_EQ(ScreenDepth(), 0);
}

}  // namespace
}  // namespace app::testing
