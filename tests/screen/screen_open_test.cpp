// Opening, painting and closing screens.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "grid_test_util.h"
#include "screen/colour.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"
#include "screen_test_fixture.h"

namespace screen {
namespace {

using grid::Repeat;

Variable At(int n) { return Variable::Constant(n); }

// A popup window at a fixed place.
ScreenDefinition Popup(std::vector<Element> elements, int row = 5, int column = 10, int rows = 6, int columns = 20,
                       uint16_t flags = kSelectReverse) {
  // With the defaults the window covers rows 5 to 10 and columns 10 to 29. Element positions count
  // from the window's own corner, so an element at (1, 2) lands on display cell (5, 11). The casts
  // are needed because braces do not allow narrowing an int to uint8_t; values above 255 would
  // wrap.
  return ScreenDefinition({.name = "POPUP",
                           .flags = flags,
                           .colour = 0x1F,
                           .rows = static_cast<uint8_t>(rows),
                           .columns = static_cast<uint8_t>(columns),
                           .fixed_row = At(row),
                           .fixed_column = At(column),
                           .help = "POPUP"},
                          std::move(elements));
}

using ScreenOpen = ScreenTest;

// What a 24-row terminal keeps in sight follows the screens: the topmost
// popup while it is open, nothing of a full screen's own, the screen
// beneath again when the popup closes.
TEST_F(ScreenOpen, TheTopmostPopupIsKeptInSightOnATerminalOf24Rows) {
  // The cast is unchecked and relies on the fixture's display running on a MemoryBackEnd.
  auto& back_end = static_cast<MemoryBackEnd&>(display().back_end());
  // With 24 of the 25 rows shown, the view can start only at row 1 or row 2.
  back_end.set_shown_rows(24);
  ScreenDefinition full({.name = "FULL", .colour = 0x1F, .rows = 0}, {});
  OpenScreen below(full);
  display().Present();
  EXPECT_EQ(back_end.sight(), Sight{});
  EXPECT_EQ(back_end.view_top(), 2);
  {
    // The popup covers rows 1 to 1 + 6 - 1 = 6, so the view has to move up to row 1 to show its
    // top line.
    OpenScreen high(Popup({}, 1, 10, 6, 20));
    display().Present();
    EXPECT_EQ(back_end.sight(), (Sight{1, 6, 0, 0}));
    EXPECT_EQ(back_end.view_top(), 1);
    {
      // This one ends on row 15 + 11 - 1 = 25, which is visible only when the view starts at row
      // 2. The two popups therefore pull the view in opposite directions.
      OpenScreen low(Popup({}, 15, 10, 11, 20));
      display().Present();
      EXPECT_EQ(back_end.sight(), (Sight{15, 25, 0, 0}));
      EXPECT_EQ(back_end.view_top(), 2);
    }
    display().Present();
    EXPECT_EQ(back_end.sight(), (Sight{1, 6, 0, 0})) << "the popup beneath is in sight again";
    EXPECT_EQ(back_end.view_top(), 1);
  }
  display().Present();
  EXPECT_EQ(back_end.view_top(), 2);
}

TEST_F(ScreenOpen, TransparentCellKeepsCharacterAndColour) {
  // Each cell gets its own character and colour, so a cell kept from beneath can be told from a
  // painted one.
  display().Put(1, 1, Cell{'x', 0x21});
  display().Put(1, 2, Cell{'y', 0x43});
  display().Put(1, 3, Cell{'z', 0x65});
  // Flag 0x0010 on the screen: the display is not cleared on opening.
  ScreenDefinition d({.name = "T", .flags = kKeepBeneath, .colour = 0x1F, .rows = 0},
                     {Text(1, 1, {Ch('A'), Ch(0), Ch('B')}, kConstantText | kRunCoded).Colour(0x4E)});
  OpenScreen screen(d);
  EXPECT_EQ(display().Get(1, 1), (Cell{'A', 0x4E}));
  // The middle cell is Ch(0), which is transparent: it keeps its colour as well as its character,
  // although the element has the colour 0x4E.
  EXPECT_EQ(display().Get(1, 2), (Cell{'y', 0x43}));
  EXPECT_EQ(display().Get(1, 3), (Cell{'B', 0x4E}));
}

TEST_F(ScreenOpen, RunCodedRowFillsEightyCells) {
  // The count 0x50 is 80, so this single run must reach from column 1 to the last column without
  // spilling into row 3.
  ScreenDefinition d({.name = "T", .colour = 0x1F, .rows = 0}, {CodedText(2, 1, "\xFF\xB0\x50")});
  OpenScreen screen(d);
  grid::Expected want{.top = 1, .text = {"", Repeat("░", 80), ""}, .colours = {}, .legend = {}};
  EXPECT_TRUE(grid::Matches(frame(), want));
}

TEST_F(ScreenOpen, OccurrenceBeyondTheLastCountsAsTheFirst) {
  // The group reads its index through this address, so the variable must outlive the screen;
  // declared before the guard, it is destroyed after it.
  int32_t bar_row = 0;
  char title[6] = "AAAAA";
  ScreenDefinition d({.name = "LIST", .colour = 0x1F, .rows = 0},
                     {
                         RepeatGroup(7, 1, 14, 1, 1, 0, Variable::Long(&bar_row)),                 // 1
                         EntryField(7, 3, &pictures::kString5, Variable::String(title, 5)).In(1),  // 2: field 1
                     });
  OpenScreen screen(d);
  ScreenRecord& s = *CurrentScreen();
  struct Case {
    int index, occurrence, row;
  };
  // Occurrence n lies on row 7 + n - 1, so index 8 gives row 14 and index 14 gives row 20. Indexes
  // 15, 0 and -3 fall outside 1 to 14 and count as occurrence 1, on row 7.
  for (Case c : {Case{15, 1, 7}, Case{0, 1, 7}, Case{-3, 1, 7}, Case{1, 1, 7}, Case{8, 8, 14}, Case{14, 14, 20}}) {
    bar_row = c.index;
    EXPECT_EQ(CurrentOccurrence(s, 2), c.occurrence) << "index " << c.index;
    EXPECT_EQ(RowOfField(1), c.row) << "index " << c.index;
  }
  bar_row = 15;
  DisplayFields();
  // Decoding first makes substr count characters instead of UTF-8 bytes; offset 2 is column 3,
  // where the field starts.
  EXPECT_EQ(grid::DecodeUtf8(RowText(frame(), 7)).substr(2, 5), U"AAAAA");
  // The field has storage for all 14 occurrences, whatever the index says.
  ASSERT_EQ(s.field(1).values.size(), 14u);
}

TEST_F(ScreenOpen, WindowPlacementRule) {
  struct Case {
    int row, column, width, rows, columns;
    WindowPlace place;
  };
  // The first choice is the row below the field and the column just after its width. In the first
  // case rows 11 to 31 do not fit and neither do 21 rows above row 10, so the window is centred:
  // (25 - 21) / 2 + 1 = 3. In the fourth, column 65 leaves no room for 30 columns, so the window
  // ends at column 60 and starts at 60 - 30 + 1 = 31. In the fifth, rows 21 to 30 do not fit, so
  // it goes above, at 20 - 10 = 10.
  const std::vector<Case> cases = {
      {10, 5, 2, 21, 39, {3, 7}},    // centred rows, right of the field
      {2, 41, 0, 21, 39, {3, 41}},   // fixed row 3, column 41
      {0, 1, 0, 25, 80, {1, 1}},     // full size at a fixed (1,1)
      {4, 60, 5, 10, 30, {5, 31}},   // below, and ending at column 60
      {20, 5, 2, 10, 39, {10, 7}},   // above the starting row
      {24, 70, 5, 3, 60, {21, 11}},  // above; columns centred (70 < 60 fails)
      {5, 90, 0, 3, 10, {6, 71}},    // column clamped to 80
      {25, 1, 0, 25, 80, {1, 1}},    // a full-size window anywhere lands at (1,1)
      // Widths from an odd blank area: below 0 count as 0, far beyond the
      // display as its width; the window stays on the display.
      {4, 3, -5, 3, 10, {5, 3}},
      {4, 3, std::numeric_limits<int>::min(), 3, 10, {5, 3}},
      {4, 75, std::numeric_limits<int>::max(), 3, 10, {5, 66}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceWindow(c.row, c.column, c.width, c.rows, c.columns), c.place)
        << "r=" << c.row << " c=" << c.column << " w=" << c.width << " R=" << c.rows << " C=" << c.columns;
  }
}

TEST_F(ScreenOpen, WindowOpensAgainstTheCursorArea) {
  FillWithPattern();
  // The same field position and width as the first placement case, now used by a real opening
  // because the definition fixes no row or column.
  SetCursorArea({10, 5, 2});
  ScreenDefinition d({.name = "W", .colour = 0x1F, .rows = 21, .columns = 39}, {});
  OpenScreen screen(d);
  EXPECT_EQ(CurrentScreen()->top, 3);
  EXPECT_EQ(CurrentScreen()->left, 7);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      // The window reaches from row 3 to 3 + 21 - 1 = 23 and from column 7 to 7 + 39 - 1 = 45.
      const bool inside = r >= 3 && r <= 23 && c >= 7 && c <= 45;
      if (inside) {
        ASSERT_EQ(display().Get(r, c), (Cell{' ', 0x1F})) << r << "," << c;
      } else {
        // This does not compare with the pattern itself; it only says that no outside cell looks
        // like a blank of the window. It therefore needs a pattern without blanks in 0x1F.
        ASSERT_NE(display().Get(r, c).attr == 0x1F && display().Get(r, c).ch == ' ', true) << r << "," << c;
      }
    }
  }
  // Element number 0 stands for the screen itself, so these calls give the window's place and
  // size.
  EXPECT_EQ(RowOfElement(0), 3);
  EXPECT_EQ(ColumnOfElement(0), 7);
  EXPECT_EQ(RowsOfElement(0), 21);
  EXPECT_EQ(WidthOfElement(0), 39);
}

TEST_F(ScreenOpen, ClosingAPopupRestoresEveryCellBeneath) {
  FillWithPattern();
  const Frame before = frame();
  {
    ScreenDefinition d = Popup({ColourArea(1, 1, 2, 20, 0x4E), Text(1, 2, "Popup"),
                                Text(3, 1, {Ch(0xC9), screen::Copies(0xCD, 18), Ch(0xBB)})});
    OpenScreen screen(d);
    EXPECT_NE(frame(), before);
    // The text sets no colour and takes 0x4E from the colour area painted before it.
    EXPECT_EQ(display().Get(5, 11), (Cell{'P', 0x4E}));
  }
  EXPECT_EQ(ScreenDepth(), 0);
  // Comparing cell by cell makes a failure name the first wrong row and column.
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      ASSERT_EQ(display().Get(r, c), before.At(r, c)) << "row " << r << ", column " << c;
    }
  }
}

TEST_F(ScreenOpen, StackedPopupsCloseInTurnAndBringBackColourAndHelp) {
  FillWithPattern();
  const Frame before = frame();
  ScreenDefinition lower = Popup({}, 2, 2, 10, 30);
  // This window covers rows 6 to 10 and columns 20 to 29, wholly inside the lower one, so closing
  // it must bring back the lower window's cells.
  ScreenDefinition upper = ScreenDefinition({.name = "UP",
                                             .colour = 0x4F,
                                             .rows = 5,
                                             .columns = 10,
                                             .fixed_row = At(6),
                                             .fixed_column = At(20),
                                             .help = "upper",
                                             .border = 3},
                                            {});
  // The statement calls have no guard behind them, so each opening here needs its own close.
  OpenScreenStatement(lower);
  const Frame with_lower = frame();
  EXPECT_EQ(CurrentHelpTopic(), "POPUP   ");
  OpenScreenStatement(upper);
  EXPECT_EQ(CurrentScreenColour(), 0x4F);
  EXPECT_EQ(CurrentHelpTopic(), "UPPER   ");
  EXPECT_EQ(display().border(), 3);
  // A topic set while the upper screen is open belongs to that screen: closing it must bring back
  // the lower screen's topic, not this one.
  SetCurrentHelpTopic("field");
  EXPECT_EQ(CurrentHelpTopic(), "FIELD   ");
  CloseScreenStatement();
  EXPECT_EQ(frame(), with_lower);
  EXPECT_EQ(CurrentScreenColour(), 0x1F);
  EXPECT_EQ(CurrentHelpTopic(), "POPUP   ");
  CloseScreenStatement();
  EXPECT_EQ(frame(), before);
}

TEST_F(ScreenOpen, ClosingAnEmptyStackIsAnInternalError) {
  try {
    // With no screen open this must halt; the fixture turns the halt into an exception, so the
    // next line is reached only if nothing happened.
    CloseScreenStatement();
    FAIL() << "no halt";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.info.error_code, 1008);
  }
}

TEST_F(ScreenOpen, FullScreenEmptiesTheStackAndClosingItClearsTheDisplay) {
  ScreenDefinition popup = Popup({});
  ScreenDefinition full({.name = "FULL", .colour = 0x2E, .rows = 0}, {Text(3, 3, "x", kConstantText)});
  OpenScreenStatement(popup);
  // The same definition may be open twice; both entries must be gone once the full screen opens.
  OpenScreenStatement(popup);
  {
    OpenScreen screen(full);
    EXPECT_EQ(ScreenDepth(), 1);
    EXPECT_EQ(CurrentScreen()->top, 1);
    // A screen with .rows = 0 keeps no copy of the display, so closing it cannot bring back the
    // popups.
    EXPECT_FALSE(CurrentScreen()->saved);
    EXPECT_EQ(display().Get(25, 80), (Cell{' ', 0x2E}));
  }
  EXPECT_EQ(ScreenDepth(), 0);
  // Nothing saved and no screen left: cleared in the current screen colour.
  for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(display().Get(3, c), (Cell{' ', 0x2E})) << c;
}

TEST_F(ScreenOpen, GuardOfAScreenEmptiedByAFullScreenClosesNothing) {
  ScreenDefinition popup = Popup({});
  ScreenDefinition full({.name = "FULL", .colour = 0x2E, .rows = 0}, {});
  {
    // The full screen opened inside drops this one from the stack while its guard is still alive.
    OpenScreen outer(popup);
    { OpenScreen inner(full); }
    EXPECT_EQ(ScreenDepth(), 0);
    // The new screen has the same definition and the same depth as the one the outer guard opened.
    // The guard must still see that it is not its own; going by depth alone, it would close this
    // one.
    OpenScreenStatement(popup);  // someone else's screen
  }
  EXPECT_EQ(ScreenDepth(), 1);
}

TEST_F(ScreenOpen, ShadowCornersKeepTheCharactersBeneathAndTurnBlack) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) display().Put(r, c, Cell{0xB0, 0x1F});
  }
  // The window's last column is 41 + 39 - 1 = 79, so this cell lies under its top right corner and
  // shows whether the character there survives.
  display().Put(3, 79, Cell{'Q', 0x1E});
  ScreenDefinition d({.name = "LISTTABLES",
                      .flags = kSelectReverse | kCopyDisplay,
                      .colour = 0x1F,
                      .rows = 21,
                      .columns = 39,
                      .fixed_row = At(3),
                      .fixed_column = At(41),
                      .help = "TABLES"},
                     {
                         ColourArea(21, 1, 1, 1, 0x00, 0x0051),  // shadow corner
                         ColourArea(21, 2, 1, 37, 0x00),         // shadow below
                         ColourArea(1, 39, 1, 1, 0x00, 0x0051),  // shadow corner
                         ColourArea(2, 39, 20, 1, 0x00),         // shadow right
                     });
  OpenScreen screen(d);
  // Window cell (21, 1) is display cell (23, 41). The areas with 0x0051 change only the colour and
  // keep the character, while the plain black areas checked below leave blanks.
  EXPECT_EQ(display().Get(23, 41), (Cell{0xB0, 0x00}));
  EXPECT_EQ(display().Get(3, 79), (Cell{'Q', 0x00}));
  EXPECT_EQ(display().Get(23, 42), (Cell{' ', 0x00}));
  EXPECT_EQ(display().Get(4, 79), (Cell{' ', 0x00}));
  // The last column before the shadow is ordinary window ground, blank in the screen colour.
  EXPECT_EQ(display().Get(3, 78), (Cell{' ', 0x1F}));
  EXPECT_EQ(display().Get(3, 40), (Cell{0xB0, 0x1F}));  // outside the window
}

TEST_F(ScreenOpen, ColourAreaWithFlag0001KeepsTheColoursThere) {
  // The second area asks for black in columns 3 to 5, but with kFromBeneath that colour is
  // ignored, so all ten cells stay 0x4E.
  ScreenDefinition d(
      {.name = "T", .colour = 0x1F, .rows = 0},
      {ColourArea(1, 1, 1, 10, 0x4E), ColourArea(1, 3, 1, 3, 0x00, kFromBeneath), Text(1, 1, "abcdefgh")});
  OpenScreen screen(d);
  grid::Expected want{.text = {"abcdefgh  "}, .colours = {"rrrrrrrrrr"}, .legend = {{'r', 0x4E}}};
  EXPECT_TRUE(grid::Matches(frame(), want));
}

TEST_F(ScreenOpen, LightGreyOverridePaintsTheWholeScreenAndReversesSelection) {
  // The override must be set before the opening, where the screen's colours are settled:
  // foreground 7 on background 0 gives 0x07.
  SetColours(7, 0);
  char title[30];
  // This fills all 30 characters and leaves no terminator, so the length 30 has to go with the
  // pointer.
  std::fill(std::begin(title), std::end(title), 'T');
  ScreenDefinition d({.name = "T", .colour = 0x1F, .rows = 0},
                     {ColourArea(1, 1, 1, 80, 0x0E), ColourArea(5, 3, 3, 40, 0x1A), Text(1, 1, "[MAIN]"),
                      Text(2, 2, "own colour", kConstantText).Colour(0x4E),
                      EntryField(5, 5, &pictures::kString30, Variable::String(title, 30)),
                      EntryField(6, 5, &pictures::kString30, Variable::String(title, 30), 0).Selected(0x2F),
                      Menu(7, 1, 1), MenuItem(7, 3, "Item")});
  OpenScreen screen(d);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(display().Get(r, c).attr, 0x07) << r << "," << c;
  }
  const ScreenRecord& s = *CurrentScreen();
  EXPECT_EQ(s.colour, 0x07);
  // Selection is 0x07 with its two digits swapped, for the entry fields 5 and 6 and the menu item
  // 8 alike. Element 6 asked for 0x2F and must not get it.
  for (int element : {5, 6, 8}) EXPECT_EQ(s.element(element).selected, 0x70) << "element " << element;
  // Opening does not show the values, so they are displayed before field 1 is painted as selected;
  // field 2 stays normal for comparison.
  DisplayFields();
  PaintField(*CurrentScreen(), 1, 1, true);
  EXPECT_EQ(display().Get(5, 5), (Cell{'T', 0x70}));
  EXPECT_EQ(display().Get(6, 5), (Cell{'T', 0x07}));
}

TEST_F(ScreenOpen, BlackAndWhiteDisplayMapsEveryColour) {
  UseBlackAndWhite();
  ScreenDefinition e({.name = "T", .colour = 0x1F, .rows = 0},
                     {ColourArea(1, 1, 1, 5, 0x0E), ColourArea(2, 1, 1, 5, 0x14), ColourArea(3, 1, 1, 5, 0x70),
                      ColourArea(4, 1, 1, 5, 0x01), ColourArea(5, 1, 1, 5, 0x00), Menu(6, 1, 1), MenuItem(6, 1, "x")});
  OpenScreen screen(e);
  // Both a and b stand for 0x0F: a is what 0x0E becomes and b what the screen colour 0x1F becomes.
  // The blue background is dropped, so 0x14 turns into 0x07, while 0x70, 0x01 and 0x00 stay as
  // they are.
  grid::Expected want{.text = {},
                      .colours = {"aaaaab", "ccccca", "dddddb", "eeeeeb", "fffffb", "a"},
                      .legend = {{'a', 0x0F}, {'b', 0x0F}, {'c', 0x07}, {'d', 0x70}, {'e', 0x01}, {'f', 0x00}}};
  EXPECT_TRUE(grid::Matches(frame(), want));
  EXPECT_EQ(CurrentScreen()->element(7).selected, 0x70);
}

TEST_F(ScreenOpen, BorderFollowsTheScreensUnlessSetColoursFixedIt) {
  ScreenDefinition a({.name = "A", .colour = 0x1F, .rows = 5, .columns = 5, .border = 2}, {});
  ScreenDefinition b({.name = "B", .colour = 0x1F, .rows = 5, .columns = 5, .border = 0xFF}, {});
  ScreenDefinition c({.name = "C", .colour = 0x1F, .rows = 5, .columns = 5, .border = 9}, {});
  OpenScreenStatement(a);
  EXPECT_EQ(display().border(), 2);
  OpenScreenStatement(b);
  EXPECT_EQ(display().border(), 2);  // 0xFF leaves the border alone
  OpenScreenStatement(c);
  EXPECT_EQ(display().border(), 9);
  CloseScreenStatement();
  EXPECT_EQ(display().border(), 9);  // B has none of its own to bring back
  CloseScreenStatement();
  // Screen A is on top again, and its own border 2 returns.
  EXPECT_EQ(display().border(), 2);
  // The empty braces leave both colours unset and fix only the border; 0x15 comes out as 5, its
  // low hex digit.
  SetColours({}, {}, 0x15);
  EXPECT_EQ(display().border(), 5);
  OpenScreenStatement(c);
  EXPECT_EQ(display().border(), 5);
  // Lifting the fixed border lets the next close set the border of the screen it uncovers, A's 2.
  SetColours();
  CloseScreenStatement();
  EXPECT_EQ(display().border(), 2);
}

// The hook is a plain function that takes no arguments, so its count has to live outside the test.
int opened_calls = 0;
void CountOpened() { ++opened_calls; }
bool counting_hook_added = false;

TEST_F(ScreenOpen, OpeningRunsTheOpenedHooksAndStartsOnField1) {
  opened_calls = 0;
  // Running the test again in the same process must not add the hook twice, or one opening would
  // count as two.
  if (!counting_hook_added) AddScreenOpenedHook(&CountOpened);  // hooks stay for the process
  counting_hook_added = true;
  ScreenDefinition d = Popup({PositionMarker(1, 1), PositionMarker(1, 2)});
  OpenScreen screen(d);
  EXPECT_EQ(opened_calls, 1);
  // Input is to start on field 1, while returned_on is still 0 because no field has returned yet.
  EXPECT_EQ(CurrentScreen()->start_field, 1);
  EXPECT_EQ(CurrentScreen()->returned_on, 0);
  EXPECT_EQ(CurrentScreen()->field_count(), 2);
}

TEST_F(ScreenOpen, FieldsArePaintedBlankButValuesAreNotShown) {
  char title[31] = "Casablanca                    ";
  int16_t year = 1942;
  // The title field has no colour of its own and shows the 0x1E of row 3; the year and the text
  // box carry their own colours over the 0x17 ground.
  ScreenDefinition d({.name = "F", .colour = 0x1F, .rows = 0},
                     {ColourArea(1, 1, 25, 80, 0x17), ColourArea(3, 1, 1, 80, 0x1E),
                      EntryField(3, 5, &pictures::kString30, Variable::String(title, 30)),
                      EntryField(4, 5, &pictures::kNumeric4, Variable::Short(&year)).Flags(0).Colour(0x4F),
                      TextBox(6, 2, 2, 4, Variable::String(title, 30), 0).Colour(0x2F)});
  OpenScreen screen(d);
  // The picture starts at row 3. The year's four cells are columns 5 to 8 of row 4, and the box is
  // two rows of four cells from column 2 of row 6.
  grid::Expected want{.top = 3,
                      .left = 1,
                      .text = {"", "", "", "", ""},
                      .colours = {Repeat("y", 40), "wwwwrrrrwww", "wwwww", "wggggw", "wggggw"},
                      .legend = {{'y', 0x1E}, {'w', 0x17}, {'r', 0x4F}, {'g', 0x2F}}};
  EXPECT_TRUE(grid::Matches(frame(), want));
  // The values were taken into the fields' storage all the same.
  EXPECT_EQ(CurrentScreen()->field(2).values[0].number, 1942);
  DisplayFields();
  // The box cuts the title into lines of 4 characters and has two rows, so the title's last two
  // letters do not show.
  want.text = {"    Casablanca", "    1942", "", " Casa", " blan"};
  EXPECT_TRUE(grid::Matches(frame(), want));
}

}  // namespace
}  // namespace screen
