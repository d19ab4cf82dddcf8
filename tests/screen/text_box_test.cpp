// The text box: a text edited as rows of the box's width.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/picture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using TextBoxTest = AcceptTest;

// A text of three 20-character rows, each given without its blank padding.
std::string Rows(const std::string& r0, const std::string& r1 = "", const std::string& r2 = "") {
  std::string out;
  for (const std::string& r : {r0, r1, r2}) {
    std::string row = r;
    // Pads a short row with blanks, and would cut one longer than 20. Rows("abc", "T") is "abc"
    // and 17 blanks, "T" and 19 blanks, then 20 blanks: 60 characters, the size of the variable in
    // the table test.
    row.resize(20, ' ');
    out += row;
  }
  return out;
}

// One run of the box: the text it starts from, the keys pressed, and the text and beeps expected
// at the end. The stored text is compared over all 60 characters, so a key that disturbs another
// row fails the case too.
struct BoxCase {
  const char* name;
  std::string initial;
  uint16_t flags;
  std::vector<int> keys;  // the alerted Ctrl-Enter that completes is added
  std::string stored;
  int beeps;
};

// Each case edits its own text in a new box of 3 rows of 20 and leaves it by Ctrl-Enter, so the
// keys under test may end on any row or column.
TEST_F(TextBoxTest, Keys) {
  // Exactly 20 characters, a whole row: one more typed character lands on the next row, and an
  // insert has no blank left to push into.
  const std::string full = "abcdefghijklmnopqrst";
  // clang-format off
  const BoxCase cases[] = {
      {"typing overwrites", "abc", 0, {'X'}, Rows("Xbc"), 0},
      {"insert mode moves the rest of the row right", "abc", 0, {kKeyIns, 'X'}, Rows("Xabc"), 0},
      {"insert into a full row beeps", full + "uv", 0, {kKeyIns, 'X'}, Rows(full, "uv"), 1},
      {"insert moves only the row", Rows("abc", "next"), 0, {kKeyIns, 'X'}, Rows("Xabc", "next"), 0},
      {"typing runs on into the next row", "", 0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u'},
       Rows(full, "u"), 0},
      {"right at the very end beeps", "", 0,
       {kKeyDown, kKeyDown, kKeyEnd, kKeyEnd, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight,
        kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight,
        kKeyRight, kKeyRight, kKeyRight, kKeyRight},
       Rows(""), 1},
      {"left at the very start beeps", "abc", 0, {kKeyLeft}, Rows("abc"), 1},
      {"left from a row's start goes to the end of the previous row", "", 0, {kKeyDown, kKeyLeft, 'Z'},
       Rows(std::string(19, ' ') + "Z"), 0},
      {"tab to the next multiple of 10", "abc", 0, {kKeyTab, 'T'}, Rows("abc       T"), 0},
      {"tab past the row goes to the next row", "abc", 0, {kKeyTab, kKeyTab, 'T'}, Rows("abc", "T"), 0},
      {"shift-tab to the previous multiple of 10", "abc", 0, {kKeyTab, kKeyRight, kKeyShiftTab, 'S'},
       Rows("abc       S"), 0},
      {"shift-tab from a row's start goes to the previous row", "", 0, {kKeyDown, kKeyShiftTab, 'S'},
       Rows("          S"), 0},
      {"shift-tab at the very start beeps", "abc", 0, {kKeyShiftTab}, Rows("abc"), 1},
      {"ctrl-right to the next word", "one two three", 0, {kKeyCtrlRight, 'X'}, Rows("one Xwo three"), 0},
      {"ctrl-left to the previous word", "one two three", 0, {kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlLeft, 'X'},
       Rows("one Xwo three"), 0},
      {"ctrl-left at the start beeps", "one", 0, {kKeyCtrlLeft}, Rows("one"), 1},
      {"ctrl-right after the last word beeps", "one", 0, {kKeyCtrlRight}, Rows("one"), 1},
      {"home to the first non-blank of the row", "   abc", 0, {kKeyEnd, kKeyHome, 'H'}, Rows("   Hbc"), 0},
      {"home on column 1 beeps", "   abc", 0, {kKeyHome}, Rows("   abc"), 1},
      {"home with only blanks before beeps", "   abc", 0, {kKeyRight, kKeyHome}, Rows("   abc"), 1},
      {"end after the last non-blank", "abc", 0, {kKeyEnd, 'Z'}, Rows("abcZ"), 0},
      {"up on the first row beeps", "abc", 0, {kKeyUp}, Rows("abc"), 1},
      {"down and up keep the column", "abc", 0, {kKeyRight, kKeyDown, kKeyUp, 'U'}, Rows("aUc"), 0},
      {"enter goes to column 1 of the next row", "abc", 0, {kKeyRight, kKeyEnter, 'E'}, Rows("abc", "E"), 0},
      {"enter on the last row off column 1 goes to column 1", "", 0, {kKeyDown, kKeyDown, kKeyRight, kKeyEnter, 'E'},
       Rows("", "", "E"), 0},
      {"down on the last row off column 1 goes to column 1 with a beep", "", 0,
       {kKeyDown, kKeyDown, kKeyRight, kKeyDown, 'D'}, Rows("", "", "D"), 1},
      {"backspace at the very start beeps", "abc", 0, {kKeyBackspace}, Rows("abc"), 1},
      {"backspace in overwrite mode blanks", "abc", 0, {kKeyRight, kKeyRight, kKeyBackspace}, Rows("a c"), 0},
      {"backspace in insert mode closes up", "abc", 0, {kKeyIns, kKeyRight, kKeyRight, kKeyBackspace}, Rows("ac"), 0},
      {"backspace from a row's start blanks the end of the previous row", full, 0, {kKeyDown, kKeyBackspace},
       Rows("abcdefghijklmnopqrs"), 0},
      {"del closes up the row", Rows("abc", "def"), 0, {kKeyRight, kKeyDel}, Rows("ac", "def"), 0},
      {"keypad star inserts a blank", "abc", 0, {kKeyRight, kKeyPadStar}, Rows("a bc"), 0},
      {"keypad star in a full row beeps", full, 0, {kKeyPadStar}, Rows(full), 1},
      {"ctrl-end blanks the rest of the row", Rows("abcdef", "ghi"), 0, {kKeyRight, kKeyRight, kKeyCtrlEnd},
       Rows("ab", "ghi"), 0},
      {"ctrl-home blanks the row", Rows("abcdef", "ghi"), 0, {kKeyRight, kKeyCtrlHome, 'Q'}, Rows("Q", "ghi"), 0},
      {"shift-keypad + types the character above", "abc", 0, {kKeyDown, kKeyShiftPadPlus, kKeyShiftPadPlus},
       Rows("abc", "ab"), 0},
      {"shift-keypad + on the first row types a blank", "abc", 0, {kKeyShiftPadPlus}, Rows(" bc"), 0},
      {"ctrl-backslash swaps the case", "abc", 0, {kKeyCtrlBackslash}, Rows("Abc"), 0},
      {"upper-case flag", "abc", kUpperCase, {'x', 'y'}, Rows("XYc"), 0},
      {"paging beeps when the whole text shows", "abc", 0, {kKeyPgUp, kKeyPgDn, kKeyCtrlPgUp, kKeyCtrlPgDn},
       Rows("abc"), 4},
      {"esc after a change starts again from the variable", "abc", 0, {'X', 'X', kKeyEsc, kKeyRight, 'Y'},
       Rows("aYc"), 0},
      {"an unknown key beeps", "abc", 0, {kKeyF5}, Rows("abc"), 1},
  };
  // clang-format on
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The keyboard is shared by all the cases, and some press Ins; without this, insert mode could
    // carry over into a case that expects overwriting.
    keyboard().set_insert_mode(false);
    std::string memo = c.initial;
    // The box shows 3 x 20 = 60 characters, the whole variable, so nothing scrolls here and the
    // paging keys can only beep.
    ScreenDefinition def(PlainHeader(), {TextBox(5, 6, 3, 20, Variable::Text(&memo, 60), kFieldFlags | c.flags)});
    OpenScreen open(def);
    AlertKeys();
    // Makes Ctrl-Enter complete the box wherever the cursor stands. Plain Enter would just move to
    // the next row, except on column 1 of the last one.
    AlertKeys(kKeyCtrlEnter);
    // The count runs on from case to case, so only the difference across this Accept belongs to
    // the case.
    const int beeps = Beeps();
    for (int k : c.keys) script.Key(k);
    script.Key(kKeyCtrlEnter);
    EXPECT_EQ(Accept(), 1);
    std::string got = memo;
    // The text may be shorter than the variable; padding it to 60 makes it comparable with what
    // Rows builds.
    got.resize(60, ' ');
    EXPECT_EQ(got, c.stored);
    EXPECT_EQ(Beeps() - beeps, c.beeps);
    // A box that completed too early would leave keys unread, which the stored text alone might
    // not show.
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(TextBoxTest, EnterOrDownOnColumn1OfTheLastRowCompletes) {
  for (int key : {kKeyEnter, kKeyDown}) {
    std::string memo = "abc";
    ScreenDefinition def(PlainHeader(), {TextBox(5, 6, 3, 20, Variable::Text(&memo, 60))});
    OpenScreen open(def);
    // X overwrites the "a" and moves to column 2. The first Enter goes to column 1 of row 2, the
    // second to column 1 of row 3, and there the key under test completes the box.
    script.Keys({'X', kKeyEnter, kKeyEnter, key});
    EXPECT_EQ(Accept(), 1) << key;
    EXPECT_EQ(KeyCode(), key);
    EXPECT_EQ(memo.substr(0, 3), "Xbc");
    EXPECT_TRUE(script.Done());
  }
}

// The box holds 3 characters and the script has no completing key: typing "c" in the last place
// moves the cursor past the end, and with kImmediate that move ends the Accept.
TEST_F(TextBoxTest, ImmediateBoxCompletesOnAMovePastTheEnd) {
  std::string memo;
  ScreenDefinition def(PlainHeader(), {TextBox(5, 6, 1, 3, Variable::Text(&memo, 3), kFieldFlags | kImmediate)});
  OpenScreen open(def);
  script.Text("abc");
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(memo, "abc");
  EXPECT_TRUE(script.Done());
}

// Unlike Esc after a change, which restores the text and stays in the box, Esc on an unchanged
// text leaves for the field before.
TEST_F(TextBoxTest, EscWithoutAChangeGoesBack) {
  std::string memo = "abc";
  Str<5> before("x");
  ScreenDefinition def(PlainHeader(), {EntryField(1, 1, &pictures::kString5, before.var()),
                                       TextBox(5, 6, 3, 20, Variable::Text(&memo, 60))});
  OpenScreen open(def);
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 1);
  // Both keys are used by one Accept: Esc returns from the box to the entry field, and Enter
  // completes that. The result is therefore 1 again, the entry field's number, and not 2, the
  // box's.
  script.Keys({kKeyEsc, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(memo, "abc");
}

// The program's box: 3 rows of 70 over the 210-character memo.
TEST_F(TextBoxTest, MemoBoxShowsItsRowsWhileEditedAndAfter) {
  std::string memo = std::string(70, 'a') + std::string(70, 'b') + "ccc";
  ScreenDefinition def(PlainHeader(), {TextBox(21, 6, 3, 70, Variable::Text(&memo, 210))});
  OpenScreen open(def);
  DisplayFields();
  script.Keys({kKeyDown, kKeyRight, kKeyF1, kKeyIns, kKeyF1, kKeyPgDn, kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 2u);
  const Snapshot& s = snapshots()[0];
  EXPECT_EQ(Chars(s.frame, 21, 6, 70), std::string(70, 'a'));
  EXPECT_EQ(Chars(s.frame, 22, 6, 70), std::string(70, 'b'));
  EXPECT_EQ(Chars(s.frame, 23, 6, 70), "ccc" + std::string(67, ' '));
  EXPECT_EQ(Attr(s.frame, 22, 6), kSelected);
  EXPECT_EQ(s.cursor, (Cursor{22, 7, true, CursorShape::kUnderline}));
  // Ins changes the cursor from an underline to a block.
  EXPECT_EQ(snapshots()[1].cursor.shape, CursorShape::kBlock);
  EXPECT_EQ(Beeps(), 1);  // PgDn in a box that shows its whole text
  // The selected attribute lasts only while the box is edited; after Accept its rows are normal
  // again.
  EXPECT_EQ(Attr(22, 6), kNormal);
  EXPECT_EQ(Chars(23, 6, 4), "ccc ");
  EXPECT_FALSE(display().cursor().visible);
}

// A text longer than its box scrolls by whole rows.
TEST_F(TextBoxTest, LongerTextScrollsTheView) {
  // Four rows of 10 in a box of two, so the view's top row can be row0, row1 or row2.
  std::string memo = "row0      row1      row2      row3      ";
  ScreenDefinition def(PlainHeader(), {TextBox(5, 6, 2, 10, Variable::Text(&memo, 40))});
  OpenScreen open(def);
  // The second Down scrolls the view by one row, to row1 and row2. PgUp goes back to row0, PgDn on
  // to row2 and row3, and Ctrl-PgUp then Ctrl-PgDn to the top and back to the bottom. The last
  // PgDn can only beep, and Enter completes from column 1 of the last row.
  script.Keys({kKeyDown, kKeyDown, kKeyF1, kKeyPgUp, kKeyF1, kKeyPgDn, kKeyF1, kKeyCtrlPgUp, kKeyCtrlPgDn, kKeyF1,
               kKeyPgDn, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 4u);
  EXPECT_EQ(Chars(snapshots()[0].frame, 5, 6, 4), "row1");
  EXPECT_EQ(Chars(snapshots()[0].frame, 6, 6, 4), "row2");
  // The cursor stays on the box's lower line while the text moves up under it.
  EXPECT_EQ(snapshots()[0].cursor.row, 6);
  EXPECT_EQ(Chars(snapshots()[1].frame, 5, 6, 4), "row0");
  EXPECT_EQ(snapshots()[1].cursor.row, 5);
  EXPECT_EQ(Chars(snapshots()[2].frame, 5, 6, 4), "row2");
  EXPECT_EQ(Chars(snapshots()[3].frame, 5, 6, 4), "row2");
  EXPECT_EQ(Chars(snapshots()[3].frame, 6, 6, 4), "row3");
  EXPECT_EQ(Beeps(), 1);  // PgDn at the bottom
}

}  // namespace
}  // namespace screen
