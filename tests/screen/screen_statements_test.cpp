// The small screen statements: set cursor, blank and scroll area, position
// queries, display / update / erase fields, display variables.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "grid_test_util.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"
#include "screen_test_fixture.h"

namespace screen {
namespace {

using Statements = ScreenTest;

std::string RowChars(const Frame& f, int row, int column, int n) {
  return RowBytes(f, row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(n));
}

TEST_F(Statements, SetCursorClampsAndHidesWithoutAPosition) {
  struct Case {
    std::optional<int> row, column;
    bool visible;
    int at_row, at_column;
  };
  const std::vector<Case> cases = {
      {5, 10, true, 5, 10},   {0, 0, true, 1, 1},    {30, 99, true, 25, 80}, {-4, 81, true, 1, 80},
      {{}, 10, false, 1, 80}, {7, {}, false, 1, 80}, {{}, {}, false, 1, 80},
  };
  for (const Case& c : cases) {
    SetCursor(c.row, c.column);
    EXPECT_EQ(display().cursor().visible, c.visible) << c.row.value_or(-99) << "," << c.column.value_or(-99);
    if (c.visible) {
      EXPECT_EQ(display().cursor().row, c.at_row);
      EXPECT_EQ(display().cursor().column, c.at_column);
      EXPECT_EQ(display().cursor().shape, CursorShape::kUnderline);
    }
  }
}

TEST_F(Statements, BlankAreaKeepsColoursOrUsesTheOverride) {
  FillWithPattern();
  const Frame before = frame();
  BlankArea(3, 70);  // rest of the display from (3, 70)
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const bool blanked = r >= 3 && c >= 70;
      ASSERT_EQ(display().Get(r, c).attr, before.At(r, c).attr);
      ASSERT_EQ(display().Get(r, c).ch, blanked ? ' ' : before.At(r, c).ch) << r << "," << c;
    }
  }
  EXPECT_EQ(GetCursorArea(), (CursorArea{3, 70, 11}));
  SetColours(7, 0);
  BlankArea();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(display().Get(r, c), (Cell{' ', 0x07})) << r << "," << c;
  }
  EXPECT_EQ(GetCursorArea(), (CursorArea{1, 1, 80}));
}

TEST_F(Statements, ScrollAreaMovesCharactersAndLeavesColours) {
  // Rows 1-5, columns 1-3 hold "AAA" ... "EEE" in colours 0x11 ... 0x55.
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 4; ++c)
      display().Put(r, c, Cell{static_cast<uint8_t>('A' + r - 1), static_cast<uint8_t>(0x11 * r)});
  }
  struct Case {
    std::optional<int> count;
    std::string rows;  // columns 1-3 of rows 1-5, '|' between rows
  };
  const std::vector<Case> cases = {
      {{}, "BBB|CCC|DDD|EEE|   "},  {1, "BBB|CCC|DDD|EEE|   "}, {2, "CCC|DDD|EEE|   |   "},
      {-1, "   |AAA|BBB|CCC|DDD"},  {0, "BBB|CCC|DDD|EEE|   "}, {26, "BBB|CCC|DDD|EEE|   "},
      {-26, "BBB|CCC|DDD|EEE|   "}, {5, "   |   |   |   |   "}, {25, "   |   |   |   |   "},
  };
  const Frame start = frame();
  for (const Case& c : cases) {
    display().Restore(start);
    ScrollArea(1, 1, 5, 3, c.count);
    std::string got;
    for (int r = 1; r <= 5; ++r) got += (r > 1 ? "|" : "") + RowChars(frame(), r, 1, 3);
    EXPECT_EQ(got, c.rows) << "count " << c.count.value_or(-999);
    for (int r = 1; r <= 5; ++r) {
      for (int col = 1; col <= 4; ++col) ASSERT_EQ(display().Get(r, col).attr, 0x11 * r);
      ASSERT_EQ(display().Get(r, 4).ch, 'A' + r - 1) << "column 4 is outside the area";
    }
  }
  display().Restore(start);
  SetColours(14, 1);
  ScrollArea(1, 1, 5, 3, 2);
  EXPECT_EQ(display().Get(4, 1), (Cell{' ', 0x1E}));
  EXPECT_EQ(display().Get(3, 1), (Cell{'E', 0x33}));
}

TEST_F(Statements, AreasFarBeyondTheDisplayStopAtItsEdge) {
  // Counts of rows and columns that reach past the display (up to the
  // largest int) cover what lies on it, at once.
  constexpr int kHuge = std::numeric_limits<int>::max();
  struct Case {
    int row, column, rows, columns;
    int top, left;  // the blanked part runs from here to (25, 80)
  };
  const std::vector<Case> cases = {
      {1, 1, kHuge, kHuge, 1, 1},
      {20, 70, kHuge, 2000000000, 20, 70},
      {-5, -5, kHuge, kHuge, 1, 1},
      {24, 79, 100000, 100000, 24, 79},
  };
  for (const Case& c : cases) {
    FillWithPattern();
    const Frame before = frame();
    BlankArea(c.row, c.column, c.rows, c.columns);
    for (int r = 1; r <= kRows; ++r) {
      for (int col = 1; col <= kColumns; ++col) {
        const bool blanked = r >= c.top && col >= c.left;
        ASSERT_EQ(display().Get(r, col).ch, blanked ? ' ' : before.At(r, col).ch)
            << "blank area " << c.row << "," << c.column << " cell " << r << "," << col;
      }
    }
  }
  // Scrolling the whole display by a count of rows beyond it moves every row up.
  for (int r = 1; r <= kRows; ++r) display().Put(r, 1, Cell{static_cast<uint8_t>('A' + r - 1), 0x07});
  ScrollArea(1, 1, kHuge, kHuge);
  EXPECT_EQ(display().Get(1, 1).ch, 'B');
  EXPECT_EQ(display().Get(24, 1).ch, 'Y');
  EXPECT_EQ(display().Get(25, 1).ch, ' ');
}

struct FormVariables {
  char title[30];
  char mpaa[5];
  int16_t year = 1942;
  uint8_t index[3] = {};
  char choice[20];
  int32_t bar = 1;
  FormVariables() {
    std::memcpy(title, "Casablanca          Bogart    ", 30);
    std::memcpy(mpaa, "PG   ", 5);
    std::memcpy(choice, "Two                 ", 20);
  }
};

// Fields: 1 marker, 2 title, 3 mpaa, 4 year, 5 pause, 6 menu, 7 bar.
ScreenDefinition Form(FormVariables& v) {
  return ScreenDefinition(
      {.name = "FORM", .colour = 0x1F, .rows = 0},
      {
          PositionMarker(1, 1),                                                                 // 1: f1
          EntryField(3, 5, &pictures::kString30, Variable::String(v.title, 30), kLeftJustify),  // 2: f2
          EntryField(4, 5, &pictures::kString5, Variable::String(v.mpaa, 5)),                   // 3: f3
          EntryField(5, 5, &pictures::kNumeric4, Variable::Short(&v.year)),                     // 4: f4
          PauseField(6, 5, "Press a key"),                                                      // 5: f5
          Menu(7, 1, 3, kFieldFlags, Variable::String(v.choice, 20)),                           // 6: f6
          MenuItem(8, 3, "One"),                                                                // 7
          MenuItem(9, 3, "Two"),                                                                // 8
          MenuItem(10, 3, "Three"),                                                             // 9
          RepeatGroup(12, 1, 3, 1, 1, 0, Variable::Long(&v.bar)),                               // 10
          SelectionBar(12, 2, 1, 20).In(10),                                                    // 11: f7
          DisplayVariable(12, 3, 8).In(10),                                                     // 12
          PictureDisplay(12, 12, pictures::kNumeric4).In(10),                                   // 13
      });
}

TEST_F(Statements, DisplayShowsEachFieldsVariable) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  OpenScreen screen(d);
  DisplayFields();
  // A 30-position field with a 20-character title: the title, then blanks.
  EXPECT_EQ(RowChars(frame(), 3, 5, 32), "Casablanca          Bogart      ");
  EXPECT_EQ(RowChars(frame(), 4, 5, 6), "PG    ");
  EXPECT_EQ(RowChars(frame(), 5, 5, 4), "1942");
  EXPECT_EQ(RowChars(frame(), 6, 5, 11), std::string(11, ' '));  // pause fields are passed over
  // The menu shows the item whose value equals its variable.
  const ScreenRecord& s = *CurrentScreen();
  EXPECT_EQ(display().Get(9, 3).attr, s.element(8).selected);
  EXPECT_EQ(display().Get(8, 3).attr, s.element(7).normal);
  EXPECT_NE(s.element(8).selected, s.element(8).normal);
}

TEST_F(Statements, RangesTakeOneFieldAllOrEitherOrder) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  OpenScreen screen(d);
  struct Case {
    std::optional<int> first, last;
    std::vector<int> shown;  // of fields 2, 3, 4
  };
  const std::vector<Case> cases = {
      {{}, {}, {2, 3, 4}}, {3, {}, {3}}, {4, 2, {2, 3, 4}}, {2, 3, {2, 3}}, {3, 3, {3}}, {9, 12, {}}, {0, 2, {2}},
  };
  for (const Case& c : cases) {
    EraseFields(2, 4);  // erasing blanks the fields, numbers too
    FormVariables fresh;
    std::memcpy(v.title, fresh.title, 30);
    std::memcpy(v.mpaa, fresh.mpaa, 5);
    v.year = fresh.year;
    DisplayFields(c.first, c.last);
    auto shown = [&](int field) { return std::find(c.shown.begin(), c.shown.end(), field) != c.shown.end(); };
    EXPECT_EQ(RowChars(frame(), 3, 5, 10), shown(2) ? "Casablanca" : std::string(10, ' '))
        << c.first.value_or(-1) << ".." << c.last.value_or(-1);
    EXPECT_EQ(RowChars(frame(), 4, 5, 2), shown(3) ? "PG" : "  ")
        << c.first.value_or(-1) << ".." << c.last.value_or(-1);
    EXPECT_EQ(RowChars(frame(), 5, 5, 4), shown(4) ? "1942" : "    ")
        << c.first.value_or(-1) << ".." << c.last.value_or(-1);
  }
}

TEST_F(Statements, UpdateCopiesFieldsIntoVariables) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  OpenScreen screen(d);
  ScreenRecord& s = *CurrentScreen();
  s.field(2).values[0] = Value::Text(std::string("Notorious") + std::string(21, ' '));
  s.field(4).values[0] = Value::Number(1946);
  s.field(6).values[0] = Value::Text("Three");
  s.field(7).values[0] = Value::Text("not a variable");
  UpdateFields(4, 2);
  EXPECT_EQ(std::string(v.title, 30), "Notorious" + std::string(21, ' '));
  EXPECT_EQ(v.year, 1946);
  EXPECT_EQ(std::string(v.choice, 20), "Two" + std::string(17, ' '));  // field 6 outside the range
  UpdateFields();
  EXPECT_EQ(std::string(v.choice, 20), "Three" + std::string(15, ' '));
  EXPECT_EQ(v.bar, 1);  // the selection bar is not copied
}

TEST_F(Statements, EraseBlanksFieldsAndClearsVariablesIncludingBars) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  OpenScreen screen(d);
  DisplayFields();
  ShowDisplayText(12, "ROWTEXT");
  EXPECT_EQ(RowChars(frame(), 12, 3, 7), "ROWTEXT");
  EraseFields();
  EXPECT_EQ(std::string(v.title, 30), std::string(30, ' '));
  EXPECT_EQ(std::string(v.mpaa, 5), "     ");
  EXPECT_EQ(v.year, 0);
  EXPECT_EQ(RowChars(frame(), 3, 5, 30), std::string(30, ' '));
  EXPECT_EQ(RowChars(frame(), 5, 5, 4), "    ");
  EXPECT_EQ(RowChars(frame(), 12, 2, 20), std::string(20, ' '));  // the bar's cells are blanked
  EXPECT_EQ(v.bar, 1);                                            // but its variable stays
}

TEST_F(Statements, DisplayVariablesShowAtTheGroupsCurrentOccurrence) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  OpenScreen screen(d);
  v.bar = 2;
  ShowDisplayText(12, "Long text cut to 8");
  int16_t year = 7;
  ShowDisplayValue(13, Variable::Short(&year));
  v.bar = 3;
  ShowDisplayText(12, "ab");
  ShowDisplayText(13, "12");  // shown as typed, not through the picture
  EXPECT_EQ(RowChars(frame(), 13, 3, 14), "Long tex    7 ");
  EXPECT_EQ(RowChars(frame(), 14, 3, 14), "ab       12   ");
  EXPECT_EQ(RowChars(frame(), 12, 3, 14), std::string(14, ' '));
}

TEST_F(Statements, PositionQueries) {
  FormVariables v;
  ScreenDefinition d = Form(v);
  SetCursorArea({9, 8, 7});
  // No screen open: the cursor area.
  EXPECT_EQ(RowOfField(2), 9);
  EXPECT_EQ(ColumnOfElement(), 8);
  EXPECT_EQ(WidthOfElement(3), 7);
  OpenScreen screen(d);
  struct Case {
    std::optional<int> element;
    int row, column, rows, width;
  };
  v.bar = 3;
  const std::vector<Case> cases = {
      {2, 3, 5, 1, 30},    // string entry field
      {4, 5, 5, 1, 4},     // numeric entry field
      {1, 1, 1, 0, 0},     // position marker: no picture, 0 rows and width
      {5, 6, 5, 1, 11},    // pause field
      {6, 7, 1, 0, 0},     // menu without picture
      {8, 9, 3, 1, 3},     // menu item
      {11, 14, 2, 1, 20},  // selection bar at its current occurrence
      {12, 14, 3, 1, 8},   // display variable
      {13, 14, 12, 1, 4},  // picture display
      {0, 1, 1, 25, 80},   // the screen itself
      {{}, 9, 8, 1, 7},    // no argument: the cursor area
  };
  for (const Case& c : cases) {
    const int e = c.element.value_or(-1);
    EXPECT_EQ(RowOfElement(c.element), c.row) << "element " << e;
    EXPECT_EQ(ColumnOfElement(c.element), c.column) << "element " << e;
    EXPECT_EQ(RowsOfElement(c.element), c.rows) << "element " << e;
    EXPECT_EQ(WidthOfElement(c.element), c.width) << "element " << e;
  }
  EXPECT_EQ(RowOfField(7), 14);
  EXPECT_EQ(WidthOfField(2), 30);
  EXPECT_EQ(RowsOfField(1), 0);
}

TEST_F(Statements, StatementsDoNothingWithoutAScreen) {
  FillWithPattern();
  const Frame before = frame();
  DisplayFields();
  UpdateFields();
  EraseFields();
  ShowDisplayText(1, "x");
  EXPECT_EQ(frame(), before);
}

TEST_F(Statements, MenuOfSixItemsInOneColumnWrapsAround) {
  std::vector<Element> elements = {Menu(2, 1, 6, kFieldFlags | kWrap)};
  for (int i = 0; i < 6; ++i) elements.push_back(MenuItem(3 + i, 5, "Item " + std::to_string(i + 1)));
  ScreenDefinition wrapped({.name = "M", .rows = 0}, elements);
  elements[0] = Menu(2, 1, 6, kFieldFlags);
  ScreenDefinition plain({.name = "M", .rows = 0}, elements);
  {
    OpenScreen screen(wrapped);
    const auto& links = CurrentScreen()->field(1).links;
    EXPECT_EQ(links[5].down, 1);
    EXPECT_EQ(links[0].up, 6);
    EXPECT_EQ(links[2].down, 4);
    EXPECT_EQ(links[2].up, 2);
  }
  {
    OpenScreen screen(plain);
    const auto& links = CurrentScreen()->field(1).links;
    EXPECT_EQ(links[5].down, 0);  // nothing below, no wrap
    EXPECT_EQ(links[0].up, 0);
    // Alone on its row: left and right take the nearest item overall.
    EXPECT_EQ(links[2].left, 2);
    EXPECT_EQ(links[2].right, 2);
  }
}

TEST_F(Statements, MenuLinksAcrossRowsAndColumns) {
  // Row 2: A(col 1) B(col 20) C(col 40); row 5: D(col 18, overlaps B), E(col 60).
  ScreenDefinition d({.name = "M", .rows = 0},
                     {Menu(1, 1, 5), MenuItem(2, 1, "Alpha"), MenuItem(2, 20, "Bravo"), MenuItem(2, 40, "Charlie"),
                      MenuItem(5, 18, "Delta"), MenuItem(5, 60, "Echo")});
  OpenScreen screen(d);
  const auto& l = CurrentScreen()->field(1).links;
  struct Case {
    int item;
    MenuLinks links;
  };
  // up, down, left, right
  const std::vector<Case> cases = {
      {1, {0, 4, 2, 2}},  // A: down by distance to D; left: nearest overall (B)
      {2, {0, 4, 1, 3}},  // B: D overlaps below
      {3, {0, 5, 2, 5}},  // C: down to E by distance; right to E by distance
      {4, {2, 0, 1, 5}},  // D: up overlaps B; left to A by distance
      {5, {3, 0, 4, 3}},  // E: up to C by distance; right: nearest overall (C)
  };
  for (const Case& c : cases) {
    const MenuLinks& got = l[static_cast<size_t>(c.item - 1)];
    EXPECT_EQ(got.up, c.links.up) << "item " << c.item;
    EXPECT_EQ(got.down, c.links.down) << "item " << c.item;
    EXPECT_EQ(got.left, c.links.left) << "item " << c.item;
    EXPECT_EQ(got.right, c.links.right) << "item " << c.item;
  }
  EXPECT_EQ(MenuItemMatching(*CurrentScreen(), 1, Value::Text("Charlie   ")), 3);
  EXPECT_EQ(MenuItemMatching(*CurrentScreen(), 1, Value::Text("Zulu")), 0);
  EXPECT_FALSE(MenuItemBlank(*CurrentScreen(), 1, 1));
  BlankArea(2, 1, 1, 5);
  EXPECT_TRUE(MenuItemBlank(*CurrentScreen(), 1, 1));
}

}  // namespace
}  // namespace screen
