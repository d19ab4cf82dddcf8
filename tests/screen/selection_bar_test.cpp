// The selection bar over the rows of a list: moves, completing keys, blank
// rows, wrap and columns.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

// A list: a position marker (field 1) and a bar (field 2) over a repeat
// group of `down` x `across` rows, each row showing a display variable.
class List {
 public:
  // Element numbers count the entries of the definition from 1: marker 1, repeat group 2, bar 3,
  // display variable 4. Field numbers are counted apart, so the bar is element 3 but field 2, the
  // number Accept returns for it.
  static constexpr int kGroup = 2;
  static constexpr int kRowText = 4;

  // The repeat group keeps the address of bar_row, so a List must stay where it was built. bar_row
  // is declared before def_, and def_ before open_: the definition is complete when the screen
  // opens on it and still there when open_ is destroyed.
  List(int down, int across, uint16_t bar_flags)
      : def_(PlainHeader(),
             {
                 PositionMarker(25, 1),
                 RepeatGroup(7, 2, down, across, 1, 30, Variable::Long(&bar_row)),
                 SelectionBar(7, 2, 1, 20, kFieldFlags | bar_flags).In(kGroup),
                 DisplayVariable(7, 3, 10).In(kGroup),
             }),
        open_(std::make_unique<OpenScreen>(def_)) {}

  // Shows "Row k" in the first `filled` occurrences; the others stay blank.
  void Fill(int filled) {
    for (int k = 1; k <= filled; ++k) Show(k);
  }
  // The text lands in the group's current occurrence, which bar_row selects, so bar_row is moved
  // first and left at k. After Fill(14) it is 14, and a test has to set its starting row after
  // filling, not before.
  void Show(int k) {
    bar_row = k;
    ShowDisplayText(kRowText, "Row " + std::to_string(k));
  }

  int32_t bar_row = 1;

 private:
  ScreenDefinition def_;
  std::unique_ptr<OpenScreen> open_;
};

struct MoveCase {
  const char* name;
  uint16_t flags;
  int filled;
  int start;
  std::vector<int> keys;  // the last one completes the bar
  int returned;           // field returned on (1 when the bar went back)
  int index;              // the bar's row afterwards
  int beeps;
};

class SelectionBarTest : public AcceptTest {
 protected:
  void RunMoveCases(int down, int across, const std::vector<MoveCase>& cases);
};

// Builds a new list for each case, so no rows or bar position carry over. The first Accept passes
// the position marker and returns 1 without a key; the second runs the bar on the queued keys, and
// returns 1 only if the bar went back to the marker.
void SelectionBarTest::RunMoveCases(int down, int across, const std::vector<MoveCase>& cases) {
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    List list(down, across, c.flags);
    list.Fill(c.filled);
    list.bar_row = c.start;
    EXPECT_EQ(Accept(), 1);
    for (int k : c.keys) script.Key(k);
    EXPECT_EQ(Accept(), c.returned);
    EXPECT_EQ(list.bar_row, c.index);
    if (c.returned == 2) {
      EXPECT_EQ(ChosenItem(), c.index);
      EXPECT_EQ(KeyCode(), c.keys.back());
    }
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(SelectionBarTest, AlertedDownOnRow8CompletesWithIndex8AndKeyCode269) {
  List list(14, 1, 0);
  list.Fill(14);
  list.bar_row = 8;
  // Without the alert, Down on row 8 would move the bar to row 9 and wait on. Alerted, it
  // completes the bar at once and leaves the row at 8.
  AlertKeys(kKeyDown);
  EXPECT_EQ(Accept(), 1);
  script.Key(kKeyDown);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(list.bar_row, 8);
  EXPECT_EQ(KeyCode(), 269);
  EXPECT_EQ(ChosenItem(), 0);  // an alerted key chooses nothing
}

TEST_F(SelectionBarTest, MovesAndCompletingKeysOnAFullList) {
  std::vector<MoveCase> cases = {
      {"enter", 0, 14, 8, {kKeyEnter}, 2, 8, 0},
      {"down then enter", 0, 14, 8, {kKeyDown, kKeyEnter}, 2, 9, 0},
      {"up twice then enter", 0, 14, 8, {kKeyUp, kKeyUp, kKeyEnter}, 2, 6, 0},
      {"home", 0, 14, 8, {kKeyHome, kKeyEnter}, 2, 1, 0},
      {"end", 0, 14, 8, {kKeyEnd, kKeyEnter}, 2, 14, 0},
      {"tab", 0, 14, 8, {kKeyTab, kKeyEnter}, 2, 9, 0},
      {"shift-tab", 0, 14, 8, {kKeyShiftTab, kKeyEnter}, 2, 7, 0},
      {"left in one column acts as shift-tab", 0, 14, 8, {kKeyLeft, kKeyEnter}, 2, 7, 0},
      {"right in one column acts as tab", 0, 14, 8, {kKeyRight, kKeyEnter}, 2, 9, 0},
      {"down on the bottom row completes", 0, 14, 14, {kKeyDown}, 2, 14, 0},
      {"up on the top row completes", 0, 14, 1, {kKeyUp}, 2, 1, 0},
      {"tab after the last completes", 0, 14, 14, {kKeyTab}, 2, 14, 0},
      {"shift-tab before the first goes back", 0, 14, 1, {kKeyShiftTab}, 1, 1, 0},
      {"esc goes back", 0, 14, 5, {kKeyEsc}, 1, 5, 0},
      {"wrap: down on the bottom row goes to the top", kWrap, 14, 14, {kKeyDown, kKeyEnter}, 2, 1, 0},
      {"wrap: up on the top row goes to the bottom", kWrap, 14, 1, {kKeyUp, kKeyEnter}, 2, 14, 0},
      {"wrap: tab after the last goes to the first", kWrap, 14, 14, {kKeyTab, kKeyEnter}, 2, 1, 0},
      {"wrap: shift-tab before the first goes to the last", kWrap, 14, 1, {kKeyShiftTab, kKeyEnter}, 2, 14, 0},
      {"backspace completes", 0, 14, 3, {kKeyBackspace}, 2, 3, 0},
      {"pgup completes", 0, 14, 3, {kKeyPgUp}, 2, 3, 0},
      {"pgdn completes", 0, 14, 3, {kKeyPgDn}, 2, 3, 0},
      {"ins completes", 0, 14, 3, {kKeyIns}, 2, 3, 0},
      {"del completes", 0, 14, 3, {kKeyDel}, 2, 3, 0},
      {"ctrl-pgup completes", 0, 14, 3, {kKeyCtrlPgUp}, 2, 3, 0},
      {"ctrl-pgdn completes", 0, 14, 3, {kKeyCtrlPgDn}, 2, 3, 0},
      {"a character completes", 0, 14, 3, {'x'}, 2, 3, 0},
      {"other keys beep", 0, 14, 3, {kKeyF5, kKeyCtrlHome, kKeyEnter}, 2, 3, 2},
  };
  // The beep count runs on from case to case, so the difference over the whole run is compared
  // with the sum of the table: 2, from F5 and Ctrl-Home in the last case.
  const int beeps = Beeps();
  RunMoveCases(14, 1, cases);
  int expected_beeps = 0;
  for (const MoveCase& c : cases) expected_beeps += c.beeps;
  EXPECT_EQ(Beeps() - beeps, expected_beeps);
}

TEST_F(SelectionBarTest, AClickMovesTheBarToItsRowAndASecondActsAsEnter) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    int start;
    int returned;  // 2: the bar completed
    int row;
    // kKeyMouse marks a case whose last click only moves the bar; the loop then adds an Enter and
    // expects that as the key code.
    int key;
  };
  // A report gives button, column and row, with buttons 64 and 65 for the wheel. Occurrence k
  // stands on display row 6 + k, so a click at row 11 means occurrence 5, and row 18 means 12,
  // which is blank as only 10 are filled. The bar covers columns 2 to 21: column 21 still counts,
  // 1 and 22 do not.
  const Case cases[] = {
      {"a click on row 5, then again", {"\x1b[<0;5;11M", "\x1b[<0;21;11M"}, 1, 2, 5, kKeyEnter},
      {"a click on the bar's row", {"\x1b[<0;2;9M"}, 3, 2, 3, kKeyEnter},
      {"the wheel down, then a click on the bar", {"\x1b[<65;1;1M", "\x1b[<0;2;10M"}, 3, 2, 4, kKeyEnter},
      {"the wheel up on the top row completes as Up", {"\x1b[<64;1;1M"}, 1, 2, 1, kKeyUp},
      {"a blank row is no row", {"\x1b[<0;5;18M", "\x1b[<0;5;9M"}, 1, 2, 3, kKeyMouse},
      {"beside the bar's columns", {"\x1b[<0;22;9M", "\x1b[<0;1;9M", "\x1b[<0;2;7M"}, 1, 2, 1, kKeyEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list(14, 1, 0);
    list.Fill(10);
    list.bar_row = c.start;
    EXPECT_EQ(Accept(), 1);
    for (const std::string& report : c.reports) script.Bytes(report);
    if (c.key == kKeyMouse) script.Key(kKeyEnter);  // the last report only moved
    EXPECT_EQ(Accept(), c.returned);
    EXPECT_EQ(list.bar_row, c.row);
    EXPECT_EQ(KeyCode(), c.key == kKeyMouse ? kKeyEnter : c.key);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(SelectionBarTest, BlankRowsArePassedOver) {
  // Rows 1 to 5 are filled and 6 to 14 blank, so the last filled row takes the part of the bottom
  // row: End stops at 5, and Down from 5 completes or, with wrap, goes to 1.
  RunMoveCases(14, 1,
               {
                   {"a blank start row gives the first filled row", 0, 5, 9, {kKeyEnter}, 2, 1, 0},
                   {"down from the last filled row completes there", 0, 5, 5, {kKeyDown}, 2, 5, 0},
                   {"end goes to the last filled row", 0, 5, 2, {kKeyEnd, kKeyEnter}, 2, 5, 0},
                   {"tab from the last filled row completes", 0, 5, 5, {kKeyTab}, 2, 5, 0},
                   {"wrap: down from the last filled row goes to the top", kWrap, 5, 5, {kKeyDown, kKeyEnter}, 2, 1, 0},
                   {"wrap: up from the top goes to the last filled row", kWrap, 5, 1, {kKeyUp, kKeyEnter}, 2, 5, 0},
               });
}

// Occurrences are numbered down each column first, so a step sideways changes the number by 3:
// Right from 2 gives 5. Sideways moves run round even without kWrap, while Down at the foot of a
// column, occurrence 3, completes without it.
TEST_F(SelectionBarTest, LeftAndRightMoveByAColumn) {
  // 3 rows down, 2 columns across: occurrences 1-3 on the left, 4-6 right.
  RunMoveCases(3, 2,
               {
                   {"right", 0, 6, 2, {kKeyRight, kKeyEnter}, 2, 5, 0},
                   {"right from the last column to the first", 0, 6, 5, {kKeyRight, kKeyEnter}, 2, 2, 0},
                   {"left from the first column to the last", 0, 6, 2, {kKeyLeft, kKeyEnter}, 2, 5, 0},
                   {"down stays in its column", 0, 6, 3, {kKeyDown}, 2, 3, 0},
                   {"wrap: down goes to the top of its column", kWrap, 6, 6, {kKeyDown, kKeyEnter}, 2, 4, 0},
                   {"tab runs on into the next column", 0, 6, 3, {kKeyTab, kKeyEnter}, 2, 4, 0},
               });
}

// 3 rows down, 2 columns across, only occurrences 1 and 6 filled: with
// wrap, Down (Up) runs round its column of blanks back to where it stood,
// and then goes on as Tab (Shift-Tab) to the other filled occurrence.
TEST_F(SelectionBarTest, MoveRoundAColumnOfBlanksGoesOnAsTab) {
  struct Case {
    int key;
    int start;
    int index;
  };
  // Down from 1 finds 2 and 3 blank and comes back to 1; going on as Tab it passes 2 to 5 and
  // stops at 6. Up from 6 is the mirror image and ends at 1.
  const Case cases[] = {{kKeyDown, 1, 6}, {kKeyUp, 6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    List list(3, 2, kWrap);
    list.Show(1);
    list.Show(6);
    list.bar_row = c.start;
    EXPECT_EQ(Accept(), 1);
    script.Keys({c.key, kKeyEnter});
    EXPECT_EQ(Accept(), 2);
    EXPECT_EQ(list.bar_row, c.index);
  }
}

TEST_F(SelectionBarTest, AllBlankBarIsPassedOverGoingForward) {
  List list(14, 1, 0);
  list.bar_row = 3;
  keyboard().set_chosen_item(4);  // as an earlier bar left it
  EXPECT_EQ(Accept(), 1);
  // With no filled row there is nothing to stand on: the bar returns without reading a key, since
  // the script is empty, keeps its row and clears the chosen item.
  EXPECT_EQ(Accept(), 2);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(list.bar_row, 3);
  EXPECT_EQ(ChosenItem(), 0);
}

TEST_F(SelectionBarTest, BarIsPaintedInItsSelectedColourAndTheRowPutBackAfter) {
  List list(14, 1, 0);
  list.Fill(14);
  list.bar_row = 4;
  EXPECT_EQ(Accept(), 1);
  script.Keys({kKeyF1, kKeyDown, kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  ASSERT_EQ(snapshots().size(), 2u);
  // Occurrence 4 is display row 10 and occurrence 5 row 11; columns 2 to 21 are the bar's 20
  // positions. The first F1 shows the bar on row 10, the second after the move to row 11.
  for (int c = 2; c < 22; ++c) {
    EXPECT_EQ(Attr(snapshots()[0].frame, 10, c), kSelected) << c;
    EXPECT_EQ(Attr(snapshots()[1].frame, 10, c), kNormal) << c;
    EXPECT_EQ(Attr(snapshots()[1].frame, 11, c), kSelected) << c;
    EXPECT_EQ(Attr(11, c), kNormal) << c;
  }
  EXPECT_EQ(Chars(10, 3, 5), "Row 4");  // characters stay
}

// The lists show the cursor in their search row while the bar waits for a
// key: the bar leaves the cursor where the procedure put it.
TEST_F(SelectionBarTest, BarLeavesTheCursorWhereTheProcedurePutIt) {
  List list(14, 1, 0);
  list.Fill(14);
  EXPECT_EQ(Accept(), 1);
  SetCursor(22, 40);
  script.Keys({kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  ASSERT_EQ(snapshots().size(), 1u);
  EXPECT_TRUE(snapshots()[0].cursor.visible);
  EXPECT_EQ(snapshots()[0].cursor.row, 22);
  EXPECT_EQ(snapshots()[0].cursor.column, 40);
}

}  // namespace
}  // namespace screen
