// The main menu's screen painted through the engine, compared with the
// picture of it drawn by hand from its description.

#include <gtest/gtest.h>

#include <string>

#include "grid_test_util.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"
#include "screen_test_fixture.h"

namespace screen {
namespace {

using grid::Repeat;

// A copy of the main screen's element table (the application owns the real
// one); element numbers as in its table.
const ScreenDefinition& MainScreen() {
  // Built once on the first call and kept for the process, so it outlives the screens opened on
  // it. The colour areas come first because the texts and menu items after them set no colour here
  // and take what lies beneath: the title, element 18, gets 0x1E from element 5.
  static const ScreenDefinition screen(
      {.name = "MAIN",
       .flags = 0,
       .colour = 0x1F,
       .rows = 25,
       .columns = 80,
       .fixed_row = Variable::Constant(1),
       .fixed_column = Variable::Constant(1),
       .help = "MAIN",
       .border = 0xFF},
      {
          // clang-format off
          ColourArea(1, 1, 1, 80, 0x0E),                                                                  // 1
          ColourArea(25, 1, 1, 80, 0x0E),                                                                 // 2
          ColourArea(16, 4, 1, 27, 0x00),                                                                 // 3
          ColourArea(4, 31, 13, 1, 0x00),                                                                 // 4
          ColourArea(4, 5, 1, 24, 0x1E),                                                                  // 5
          Text(2, 1, {screen::Copies(0xB0, 80)}),                                                            // 6
          Text(3, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC9), screen::Copies(0xCD, 26), Ch(0xBB), screen::Copies(0xB0, 50)}),  // 7
          Text(4, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1), screen::Copies(0xB0, 49)}),  // 8
          Text(5, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC7), screen::Copies(0xC4, 26), Ch(0xB6), Transparent(1), screen::Copies(0xB0, 49)}),  // 9
          RepeatGroup(6, 1, 9),                                                                           // 10
          Text(6, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1), screen::Copies(0xB0, 49)})
              .In(10),                                                                                    // 11
          Text(15, 3, {Ch(0xC8), screen::Copies(0xCD, 26), Ch(0xBC), Transparent(1), screen::Copies(0xB0, 49)}),  // 12
          Text(16, 1, {screen::Copies(0xB0, 3), Transparent(28), screen::Copies(0xB0, 49)}),                    // 13
          RepeatGroup(17, 1, 8),                                                                          // 14
          Text(17, 1, {screen::Copies(0xB0, 80)}).In(14),                                                    // 15
          Text(15, 1, {Ch(0xB0), Ch(0xB0)}),                                                              // 16
          Text(1, 1, "[MAIN]                            ReelKeeperMax"),                                  // 17
          Text(4, 13, "Main Menu"),                                                                       // 18
          Text(25, 1, "F1=Help"),                                                                         // 19
          Text(25, 73, "ESC=Quit"),                                                                       // 20
          PositionMarker(25, 69),                                                                         // 21: field 1
          Menu(25, 69, 4, kFieldFlags | kRequired),                                                       // 22: field 2
          MenuItem(6, 7, "Video Display Tables"),                                                         // 23
          MenuItem(7, 9, "Type Code Tables"),                                                             // 24
          MenuItem(9, 8, "About This Program"),                                                           // 25
          MenuItem(12, 11, "Return to DOS"),                                                              // 26
      });
  // clang-format on
  return screen;
}

// The main screen as it should look, drawn row by row.
grid::Expected MainPicture() {
  const std::string shade2 = Repeat("░", 2);
  const std::string right = Repeat("░", 49);
  const std::string inside = Repeat(" ", 26);
  // Each box row adds up to 80 cells: 2 of shading, the frame, 26 of content, the frame, one blank
  // and 49 of shading. The blank is column 31, where the table leaves a transparent cell over the
  // black strip of element 4.
  auto box_row = [&](const std::string& content) { return shade2 + "║" + content + "║ " + right; };
  grid::Expected want;
  // Content given to box_row must be 26 cells wide. The title row has 9 blanks, 9 characters and 8
  // blanks, which puts the title at column 4 + 9 = 13.
  want.text = {
      "[MAIN]" + Repeat(" ", 28) + "ReelKeeperMax" + Repeat(" ", 33),  // 1
      Repeat("░", 80),                                                 // 2
      shade2 + "╔" + Repeat("═", 26) + "╗" + Repeat("░", 50),          // 3
      box_row(" " + Repeat(" ", 8) + "Main Menu" + Repeat(" ", 8)),    // 4
      shade2 + "╟" + Repeat("─", 26) + "╢ " + right,                   // 5
      box_row("   Video Display Tables   "),                           // 6
      box_row("     Type Code Tables     "),                           // 7
      box_row(inside),                                                 // 8
      box_row("    About This Program    "),                           // 9
      box_row(inside),                                                 // 10
      box_row(inside),                                                 // 11
      box_row("       Return to DOS      "),                           // 12
      box_row(inside),                                                 // 13
      box_row(inside),                                                 // 14
      shade2 + "╚" + Repeat("═", 26) + "╝ " + right,                   // 15
      Repeat("░", 3) + Repeat(" ", 28) + right,                        // 16
  };
  // Rows 17 to 24 are the eight occurrences of group 14, each painting the full-width shading of
  // element 15.
  for (int r = 17; r <= 24; ++r) want.text.push_back(Repeat("░", 80));
  want.text.push_back("F1=Help" + Repeat(" ", 65) + "ESC=Quit");  // 25

  // Y yellow on black, w white on blue, y yellow on blue, k black.
  const std::string w80(80, 'w');
  // One letter per cell: 30 in the screen colour, the black strip in column 31, then 49 more.
  std::string boxed = std::string(30, 'w') + "k" + std::string(49, 'w');
  // These are rows 1 to 4. Row 4 has 4 + 24 + 3 + 49 = 80 letters: element 5 makes columns 5 to 28
  // yellow, and the black strip starts in column 31.
  want.colours = {std::string(80, 'Y'), w80, w80,
                  std::string(4, 'w') + std::string(24, 'y') + "wwk" + std::string(49, 'w')};
  for (int r = 5; r <= 15; ++r) want.colours.push_back(boxed);
  // Row 16 joins two black areas: element 3 covers columns 4 to 30 and the last row of element 4
  // adds column 31, 28 cells in all.
  want.colours.push_back("www" + std::string(28, 'k') + std::string(49, 'w'));
  for (int r = 17; r <= 24; ++r) want.colours.push_back(w80);
  want.colours.push_back(std::string(80, 'Y'));
  want.legend = {{'Y', 0x0E}, {'w', 0x1F}, {'y', 0x1E}, {'k', 0x00}};
  return want;
}

using MainScreenTest = ScreenTest;

TEST_F(MainScreenTest, PaintsAsDrawn) {
  // Light grey on black is wanted only for the blank display. SetColours() has to lift it before
  // the screen opens, because an override still in force would replace the screen's own colours.
  SetColours(7, 0);
  BlankArea();
  SetColours();
  OpenScreen screen(MainScreen());
  EXPECT_TRUE(grid::Matches(frame(), MainPicture()));
  const ScreenRecord& s = *CurrentScreen();
  EXPECT_EQ(s.top, 1);
  EXPECT_EQ(s.left, 1);
  // The position marker and the menu are the two fields; the four menu items do not count.
  EXPECT_EQ(s.field_count(), 2);
  // The topic comes back padded with blanks to 8 characters.
  EXPECT_EQ(CurrentHelpTopic(), "MAIN    ");
  // Items take white on blue from beneath; selected is blue on light grey.
  for (int item = 23; item <= 26; ++item) {
    EXPECT_EQ(s.element(item).normal, 0x1F) << item;
    EXPECT_EQ(s.element(item).selected, 0x71) << item;
  }
  EXPECT_EQ(s.element(18).normal, 0x1E);
  EXPECT_EQ(s.element(17).normal, 0x0E);
}

TEST_F(MainScreenTest, HighlightedItemShowsReversedAndReturnsToNormal) {
  OpenScreen screen(MainScreen());
  ScreenRecord& s = *CurrentScreen();
  // Item numbers count within the menu: item 1 of field 2 is element 23.
  PaintMenuItem(s, 2, 1, true);
  grid::Expected want = MainPicture();
  // Row 6 is index 5 and the item's column 7 is index 6; its text is 20 characters long. No other
  // cell may change.
  want.colours[5].replace(6, 20, std::string(20, 'b'));
  want.legend['b'] = 0x71;
  EXPECT_TRUE(grid::Matches(frame(), want));
  // Unselecting must leave no trace, so the whole picture is compared again.
  PaintMenuItem(s, 2, 1, false);
  EXPECT_TRUE(grid::Matches(frame(), MainPicture()));
}

TEST_F(MainScreenTest, MenuLinksFollowTheItemsDownTheColumnWithWrap) {
  OpenScreen screen(MainScreen());
  const FieldState& menu = CurrentScreen()->field(2);
  // This stops the test on a wrong size, because the loop below indexes four links.
  ASSERT_EQ(menu.links.size(), 4u);
  // Down: 1 -> 2 -> 3 -> 4 -> (wrap) 1; up the other way round.
  const int down[] = {2, 3, 4, 1};
  // Links hold item numbers counted from 1, while the vector is indexed from 0. The items start in
  // columns 7, 9, 8 and 11, and these differences must not keep them from being linked as one
  // column.
  const int up[] = {4, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(menu.links[static_cast<size_t>(i)].down, down[i]) << "item " << i + 1;
    EXPECT_EQ(menu.links[static_cast<size_t>(i)].up, up[i]) << "item " << i + 1;
  }
}

TEST_F(MainScreenTest, ClosingBringsBackTheBlankDisplay) {
  SetColours(7, 0);
  BlankArea();
  SetColours();
  // A copy by value, so opening and closing the screen cannot change what the result is compared
  // with.
  const Frame blank = frame();
  { OpenScreen screen(MainScreen()); }
  // The guard went out of scope at its closing brace, so the screen is already closed here.
  EXPECT_EQ(frame(), blank);
}

}  // namespace
}  // namespace screen
