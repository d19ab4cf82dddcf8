// The eight video lists, driven with scripted keys on files made by the
// storage engine, checked on the display as each key was taken.

#include "app/video_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state.h"
#include "app_test_fixture.h"
#include "grid_test_util.h"
#include "screen/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/file_statements.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

namespace grid = screen::grid;
using namespace screen;  // key codes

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
const std::string kW80(80, 'w');
const std::string kBand = "ww" + std::string(76, 'Y') + "ww";
const std::vector<std::string> kByIndexColours = {
    std::string(80, 'y'), kW80, kBand, kW80, "ww" + std::string(76, 'g') + "ww",
    kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80, kW80,
    kBand, kW80, std::string(80, 'y'), std::string(80, 'y'),
};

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
  int32_t bar_row = 1;
  ListElements elements;
  const ScreenDefinition definition = BuildListScreen(ListTable(storage::vid::BYINDEX), &bar_row, &elements);
  OpenScreen screen(definition);
  EXPECT_TRUE(grid::Matches(frame(), {.text = kByIndexText, .colours = kByIndexColours, .legend = kLegend}));
  // Markers first, then the bar, which goes back to the field before it.
  EXPECT_EQ(definition.field_count(), 3);
  EXPECT_EQ(definition.field(3).kind, ElementKind::kSelectionBar);
  EXPECT_EQ(definition.field(3).columns, 69);
  EXPECT_EQ(RowOfField(3), 7);
  EXPECT_EQ(ColumnOfField(3), 2);
}

// What sets each list's screen apart, as the display shows it.
struct ScreenCase {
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
  int page_rows;
  const char* help;
};

const ScreenCase kScreens[] = {
    {storage::vid::BYINDEX, "[INDEX]", "List Video Database By Index Number", 24,
     "Indx Sg Title                          MPAAR Tp Md Sn Im Year *****", "Search For Index Number :", 26, 71,
     3, 76, 76, 69, 14, "BYINDEX"},
    {storage::vid::BYTITLE, "[TITLE]", "List Video Database By Video Title", 24,
     "Title                          Indx S# MPAAR Tp Md Sn Im Year *****", "Search For Title :", 17, 70,
     3, 76, 76, 69, 14, "BYTITLE"},
    {storage::vid::BYMPAA, "[MPAA]", "List Video Database By MPAA Rating", 24,
     "MPAAR Video Title                    Indx S# Tp Mt St It Year *****", "", 0, 70,
     3, 76, 0, 69, 16, "BYMPAA"},
    {storage::vid::BYGENRE, "[GENRE]", "List Video Database By Genre", 27,
     "Tp Video Title                    Indx S# MPAAR Mt St It Year *****", "Search For Genre :", 31, 70,
     3, 76, 76, 69, 14, "BYGENRE"},
    {storage::vid::BYSTARRING, "[STAR]", "List Video Database By Starring Actor", 23,
     "Starring Actor            Video Title                    Indx S# MPAAR Tp", "Search For Starring Actor :", 15, 71,
     3, 76, 76, 75, 14, "STARRING"},
    {storage::vid::BYCOSTARRING, "[COSTAR]", "List Video Database By Costarring Actor", 22,
     "Costarring Actor          Video Title                    Indx S# MPAAR Tp", "Search For Costarring Actor :", 14, 71,
     3, 76, 76, 75, 14, "COSTAR"},
    {storage::vid::BYPRODUCER, "[PRODUCER]", "List Video Database By Producer", 26,
     "Producer                  Video Title                    Indx S# MPAA Tp", "Search For Producer :", 18, 70,
     3, 76, 77, 75, 14, "PRODUCER"},
    {storage::vid::BYDIRECTOR, "[DIRECTOR]", "List Video Database By Director", 26,
     "Director                  Video Title                    Indx S# MPAAR Tp", "Search For Director :", 18, 71,
     2, 77, 77, 75, 14, "DIRECTOR"},
};

std::string Place(std::string row, int column, const std::string& text) {
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

TEST_F(VideoLists, EveryListShowsItsOwnTextsAreasAndPageSize) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.tag);
    ResetScreenEngineForTests();
    int32_t bar_row = 1;
    ListElements elements;
    const ScreenDefinition definition = BuildListScreen(ListTable(c.key), &bar_row, &elements);
    OpenScreen screen(definition);
    const std::string blank(80, ' ');
    EXPECT_EQ(Cells(frame(), 1, 1, 80), Place(Place(blank, 1, c.tag), 35, "ReelKeeperMax"));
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
    row22.replace(2, static_cast<size_t>(c.search_area_width), std::string(static_cast<size_t>(c.search_area_width), 'Y'));
    const std::string any = grid::Repeat("¤", 80);
    EXPECT_TRUE(grid::Matches(frame(), {.top = 5, .text = {any}, .colours = {row5}, .legend = kLegend}));
    EXPECT_TRUE(grid::Matches(frame(), {.top = 22, .text = {any}, .colours = {row22}, .legend = kLegend}));

    const bool search = c.label[0] != '\0';
    if (search) {
      EXPECT_EQ(Cells(frame(), 21, 1, 1), "\xC7");
      EXPECT_EQ(Cells(frame(), 22, c.label_column, static_cast<int>(std::string(c.label).size())), c.label);
    } else {
      EXPECT_EQ(Cells(frame(), 21, 1, 80), "\xBA" + std::string(78, ' ') + "\xBA");
    }
    EXPECT_EQ(Cells(frame(), 23, 1, 1), "\xC8");
    const int bar = search ? 3 : 2;
    EXPECT_EQ(definition.field_count(), bar);
    EXPECT_EQ(definition.field(bar).kind, ElementKind::kSelectionBar);
    EXPECT_EQ(definition.field(bar).columns, c.bar_width);
    EXPECT_EQ(definition.occurrences(definition.field_element(bar)), c.page_rows);
    EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic(c.help));
  }
}

}  // namespace
}  // namespace app::testing
