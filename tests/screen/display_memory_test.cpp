/*
 * Checks the 80 by 25 character display against an in-memory back end, then the choice of rows a
 * shorter terminal shows. Tests draw through ActiveDisplay() and read the result either from the
 * display's own frame, which changes at once, or from the back end, which changes only at Present.
 * The back end counts the frames it is given, so a test can tell a redraw from a Present that had
 * nothing to show. ViewTop is tested alone as a function of rows, cursor and sight, and then
 * through SetWindowSight and Present.
 */
#include "screen/display.h"
#include "screen/memory_display.h"

#include <gtest/gtest.h>

#include <string>

namespace screen {
namespace {

// GoogleTest builds a new fixture for each test, so the cells, the cursor and the frame count
// start afresh. back_end_ points into memory_ and must not outlive it.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { back_end_ = &memory_.back_end(); }
  Display& display() { return ActiveDisplay(); }
  MemoryDisplay memory_;
  MemoryBackEnd* back_end_ = nullptr;
};

TEST_F(DisplayTest, StartsBlankLightGreyOnBlack) {
  const Frame& f = display().frame();
  for (const Cell& cell : f.cells) {
    ASSERT_EQ(cell, (Cell{' ', 0x07}));
  }
  EXPECT_FALSE(display().cursor().visible);
  EXPECT_FALSE(display().black_and_white());
}

TEST_F(DisplayTest, PositionsAreOneBasedRowMajor) {
  display().Put(1, 1, Cell{'A', 0x1F});
  display().Put(1, 80, Cell{'B', 0x1E});
  display().Put(25, 1, Cell{'C', 0x70});
  display().Put(25, 80, Cell{'D', 0x8F});
  // Cells lie row after row, so a position maps to (row - 1) * 80 + column - 1: row 25, column 1
  // is cell 1920, and row 25, column 80 is cell 1999, the last.
  const Frame& f = display().frame();
  EXPECT_EQ(f.cells[0], (Cell{'A', 0x1F}));
  EXPECT_EQ(f.cells[79], (Cell{'B', 0x1E}));
  EXPECT_EQ(f.cells[24 * 80], (Cell{'C', 0x70}));
  EXPECT_EQ(f.cells[kCells - 1], (Cell{'D', 0x8F}));
  EXPECT_EQ(display().Get(25, 80), (Cell{'D', 0x8F}));
}

TEST_F(DisplayTest, OutsideTheDisplayNothingIsWrittenAndBlanksAreRead) {
  const Frame before = display().Snapshot();
  // Row and column need separate checks. Unchecked, (1, 81) would give cell 80, which is row 2,
  // column 1, and (12, 200) would give cell 1079, also inside the array. The comparison of whole
  // frames at the end would show such a stray write.
  const int places[][2] = {{0, 1}, {1, 0}, {26, 1}, {1, 81}, {-5, 40}, {12, 200}};
  for (const auto& p : places) {
    display().Put(p[0], p[1], Cell{'X', 0x4F});
    display().PutChar(p[0], p[1], 'Y');
    display().PutAttr(p[0], p[1], 0x4F);
    EXPECT_EQ(display().Get(p[0], p[1]), (Cell{' ', 0x07})) << p[0] << "," << p[1];
  }
  EXPECT_EQ(display().frame(), before);
}

TEST_F(DisplayTest, PutCharAndPutAttrKeepTheOtherHalf) {
  display().Put(5, 5, Cell{'Q', 0x1F});
  display().PutChar(5, 5, 'R');
  EXPECT_EQ(display().Get(5, 5), (Cell{'R', 0x1F}));
  display().PutAttr(5, 5, 0x4E);
  EXPECT_EQ(display().Get(5, 5), (Cell{'R', 0x4E}));
}

TEST_F(DisplayTest, FillIsClippedToTheDisplay) {
  // The 5 by 5 area starts at row 24, column 79, so only rows 24 and 25 and columns 79 and 80 are
  // inside: 4 cells.
  display().Fill(24, 79, 5, 5, Cell{0xB0, 0x17});
  const Frame& f = display().frame();
  int filled = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      if (f.At(r, c).ch == 0xB0) {
        ++filled;
        EXPECT_TRUE(r >= 24 && c >= 79) << r << "," << c;
      }
  EXPECT_EQ(filled, 4);
}

TEST_F(DisplayTest, SavedAreaPutsBackExactlyWhatWasBeneath) {
  // Neighbouring cells get different values, so an area put back one row or column off would not
  // compare equal. The attribute wraps past 255, which does no harm here.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      display().Put(r, c, Cell{static_cast<std::uint8_t>(r * 7 + c), static_cast<std::uint8_t>(r + c * 3)});
  const Frame before = display().Snapshot();
  const SavedArea saved = display().ReadArea(3, 7, 21, 39);
  ASSERT_EQ(saved.cells.size(), 21u * 39u);
  EXPECT_EQ(saved.cells[0], before.At(3, 7));
  // An area is given as top, left, rows and columns; its last cell is at row 3 + 21 - 1 = 23 and
  // column 7 + 39 - 1 = 45.
  EXPECT_EQ(saved.cells[21 * 39 - 1], before.At(23, 45));
  display().Fill(3, 7, 21, 39, Cell{' ', 0x1F});
  // Proves that the fill disturbed the display, as otherwise the comparison after WriteArea would
  // pass without anything being restored.
  EXPECT_NE(display().frame(), before);
  display().WriteArea(saved);
  EXPECT_EQ(display().frame(), before);
}

TEST_F(DisplayTest, AreaPartlyOutsideKeepsBlanksAndWritesOnlyInside) {
  display().Put(25, 80, Cell{'Z', 0x2A});
  // The area covers rows 24 to 26 and columns 79 to 81. Cell 4, the middle one, is row 25, column
  // 80; cell 8 is row 26, column 81, outside, and reads as a blank. Outside cells keep their place
  // so that the indexes stay regular.
  SavedArea saved = display().ReadArea(24, 79, 3, 3);
  ASSERT_EQ(saved.cells.size(), 9u);
  EXPECT_EQ(saved.cells[4], (Cell{'Z', 0x2A}));
  EXPECT_EQ(saved.cells[8], (Cell{' ', 0x07}));
  for (Cell& cell : saved.cells) cell = Cell{'W', 0x3B};
  const Frame before = display().Snapshot();
  display().WriteArea(saved);
  int changed = 0;
  for (int i = 0; i < kCells; ++i) changed += display().frame().cells[i] != before.cells[i];
  EXPECT_EQ(changed, 4);
}

TEST_F(DisplayTest, AreaWithWrongCellCountIsNotWritten) {
  // Claims 2 by 2 cells but holds one. The area is refused as a whole; not even the cell it has is
  // written.
  SavedArea bad{1, 1, 2, 2, {Cell{'X', 0x4F}}};
  const Frame before = display().Snapshot();
  display().WriteArea(bad);
  EXPECT_EQ(display().frame(), before);
}

TEST_F(DisplayTest, SnapshotAndRestoreTheWholeDisplay) {
  display().Put(10, 10, Cell{'S', 0x5D});
  const Frame saved = display().Snapshot();
  display().Fill(1, 1, kRows, kColumns, Cell{0xDB, 0x44});
  display().Restore(saved);
  EXPECT_EQ(display().frame(), saved);
}

TEST_F(DisplayTest, CursorIsClampedAndKeepsShapeAndVisibility) {
  struct Case {
    int row, column, want_row, want_column;
  };
  // Row and column are clamped independently: (-3, 80) keeps its column and (25, 81) keeps its
  // row.
  const Case cases[] = {{5, 6, 5, 6}, {0, 0, 1, 1}, {30, 90, 25, 80}, {-3, 80, 1, 80}, {25, 81, 25, 80}};
  for (const Case& c : cases) {
    display().SetCursor(c.row, c.column);
    EXPECT_EQ(display().cursor().row, c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(display().cursor().column, c.want_column) << c.row << "," << c.column;
  }
  display().ShowCursor(true);
  display().SetCursorShape(CursorShape::kBlock);
  EXPECT_TRUE(display().cursor().visible);
  EXPECT_EQ(display().cursor().shape, CursorShape::kBlock);
}

TEST_F(DisplayTest, BorderIsKeptAsAColourIndex) {
  // Only the low four bits are kept, so 0x1B becomes 0x0B.
  display().set_border(0x1B);
  EXPECT_EQ(display().border(), 0x0B);
}

TEST_F(DisplayTest, PresentShowsAFrameOnlyWhenSomethingChanged) {
  // The first Present shows a frame even though nothing has been drawn yet.
  display().Present();
  EXPECT_EQ(back_end_->frames(), 1);
  display().Present();
  EXPECT_EQ(back_end_->frames(), 1);
  display().Put(2, 2, Cell{' ', 0x07});  // the same cell again: no change
  display().Present();
  EXPECT_EQ(back_end_->frames(), 1);
  display().Put(2, 2, Cell{'x', 0x07});
  EXPECT_EQ(back_end_->shown().At(2, 2).ch, ' ');  // not shown before Present
  display().Present();
  EXPECT_EQ(back_end_->frames(), 2);
  EXPECT_EQ(back_end_->shown().At(2, 2).ch, 'x');
  // Moving the cursor is a change by itself, with no cell touched.
  display().SetCursor(4, 4);
  display().Present();
  EXPECT_EQ(back_end_->frames(), 3);
  EXPECT_EQ(back_end_->shown_cursor().row, 4);
}

TEST_F(DisplayTest, TooSmallShowsNothingAndRedrawsWhenLargeAgain) {
  display().Present();
  back_end_->set_usable(false);
  EXPECT_FALSE(display().Usable());
  // This change is made while the back end is unusable. Present then shows nothing but must not
  // count the change as shown, or it would be missing once the back end is usable again.
  display().Put(1, 1, Cell{'n', 0x07});
  display().Present();
  EXPECT_EQ(back_end_->frames(), 1);
  back_end_->set_usable(true);
  EXPECT_TRUE(display().Usable());
  display().Present();
  EXPECT_EQ(back_end_->frames(), 2);
  EXPECT_EQ(back_end_->shown().At(1, 1).ch, 'n');
  display().Present();
  EXPECT_EQ(back_end_->frames(), 2);
}

TEST_F(DisplayTest, Dumps) {
  display().Put(1, 1, Cell{0xC9, 0x1F});
  display().Put(1, 2, Cell{0xCD, 0x1F});
  display().Put(1, 3, Cell{0x00, 0x70});
  display().Put(1, 4, Cell{0xFF, 0x70});
  display().Put(1, 5, Cell{'a', 0x70});
  const Frame& f = display().frame();
  // Bytes 0x00 and 0xFF both read as blanks here, while RowBytes keeps them apart. Its expected
  // string needs the explicit length 5, since the zero byte would otherwise end it.
  EXPECT_EQ(RowText(f, 1), "╔═  a" + std::string(75, ' '));
  // clang-format off
  EXPECT_EQ(RowBytes(f, 1).substr(0, 5), std::string("\xC9\xCD\x00\xFF" "a", 5));
  // clang-format on
  EXPECT_EQ(AttributeRuns(f, 1), "1Fx2 70x3 07x75");
  EXPECT_EQ(AttributeRuns(f, 2), "07x80");
  const std::string text = TextDump(f);
  EXPECT_EQ(text.substr(0, text.find('\n')), RowText(f, 1));
  const std::string attrs = AttributeDump(f);
  // Each of the 25 rows takes 80 * 2 hex digits and a line end, 161 characters, so row 2 starts at
  // offset 161.
  EXPECT_EQ(attrs.size(), 25u * 161u);
  EXPECT_EQ(attrs.substr(0, 12), "1F1F70707007");
  EXPECT_EQ(attrs.substr(161, 4), "0707");
}

// With 24 rows shown, the top is either 1 (rows 1 to 24) or 2 (rows 2 to 25), and 2 is taken when
// nothing decides. A visible cursor goes before the focus, and the focus before the window. A
// window of 25 rows cannot fit, so there the focus decides.
TEST(ViewTop, ATwentyFourRowViewKeepsTheCursorTheFocusAndTheWindowInSight) {
  struct Case {
    const char* what;
    int shown_rows;
    int cursor_row;  // 0: cursor hidden
    // The cases give the window's first and last row, then the focus's first and last row; 0, 0
    // stands for none.
    Sight sight;
    int want;
  };
  const Case cases[] = {
      // clang-format off
      {"all 25 rows shown",                   25, 1,  {1, 10, 25, 25}, 1},
      {"a taller terminal",                   30, 0,  {},              1},
      {"nothing to keep: the lower rows",     24, 0,  {},              2},
      {"a hidden cursor on row 1 counts not", 24, -1, {},              2},
      {"the cursor on row 1",                 24, 1,  {},              1},
      {"the cursor on row 25",                24, 25, {},              2},
      {"a menu item on row 1",                24, 0,  {0, 0, 1, 1},    1},
      {"a bar on row 25",                     24, 0,  {0, 0, 25, 25},  2},
      {"a popup from row 1",                  24, 0,  {1, 12, 0, 0},   1},
      {"a popup of rows 3-22, item on row 5", 24, 0,  {3, 22, 5, 5},   2},
      {"a window of 25 rows, bar on row 25",  24, 0,  {1, 25, 25, 25}, 2},
      {"a window of 25 rows, item on row 1",  24, 0,  {1, 25, 1, 1},   1},
      {"window 1-20 and cursor on 25: cursor",24, 25, {1, 20, 0, 0},   2},
      {"window 2-25 and focus on 1: focus",   24, 0,  {2, 25, 1, 1},   1},
      // clang-format on
  };
  for (const Case& c : cases) {
    Cursor cursor;
    cursor.visible = c.cursor_row > 0;
    // The sign carries the visibility and the size the row: 25 is a visible cursor on row 25, -1 a
    // hidden one on row 1. A plain 0 is moved to row 1, as rows count from 1.
    cursor.row = c.cursor_row > 0 ? c.cursor_row : -c.cursor_row;
    if (cursor.row == 0) cursor.row = 1;
    EXPECT_EQ(ViewTop(c.shown_rows, cursor, c.sight), c.want) << c.what;
  }
}

TEST_F(DisplayTest, ASightChangeIsHandedToTheBackEndWithTheNextFrame) {
  back_end_->set_shown_rows(24);
  display().Present();
  // Later counts are taken relative to this one. With no sight set and the cursor hidden, the view
  // starts at row 2; a window on rows 1 to 10 then pulls it up to row 1 without any cell changing.
  const int frames = back_end_->frames();
  EXPECT_EQ(back_end_->view_top(), 2);
  display().SetWindowSight(1, 10);
  display().Present();
  EXPECT_EQ(back_end_->frames(), frames + 1) << "a new sight is a new frame for a terminal with fewer rows";
  EXPECT_EQ(back_end_->view_top(), 1);
  display().SetWindowSight(1, 10);
  display().Present();
  EXPECT_EQ(back_end_->frames(), frames + 1) << "the same sight again changes nothing";
}

}  // namespace
}  // namespace screen
