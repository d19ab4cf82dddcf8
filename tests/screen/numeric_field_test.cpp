// Editing numeric entry fields: place mode and shift mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/picture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

class NumericField : public AcceptTest {
 protected:
  // Edits a 4-digit field holding `initial`, with `flags`, by `keys` and
  // Enter; returns the number stored.
  int16_t Typed(int16_t initial, uint16_t flags, const std::vector<int>& keys) {
    // The definition is given the address of number, so number is declared first and outlives both
    // def and open.
    int16_t number = initial;
    ScreenDefinition def(PlainHeader(),
                         {EntryField(2, 1, &pictures::kNumeric4, Variable::Short(&number), kFieldFlags | flags)});
    OpenScreen open(def);
    for (int k : keys) script.Key(k);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    // Read only after Accept() has returned, when Enter has stored the edited digits.
    return number;
  }
};

struct NumberCase {
  const char* name;
  int initial;
  uint16_t flags;
  bool shared_insert;     // the shared insert mode before
  std::vector<int> keys;  // Enter is added unless the last key completes
  int stored;
  int beeps;
  // Stands last with a default so that a row may leave it out; rows whose last key completes the
  // field set it to false.
  bool add_enter = true;
};

// In place mode a digit replaces the one under the cursor, which starts on the first position and
// moves right: 0000, 1000, 1200. In shift mode digits come in at the last position and push the
// others left: 1, then 12. Without a flag, the shared insert mode decides which of the two a field
// starts in.
TEST_F(NumericField, Keys) {
  // Some rows traced. Left after 12 in shift mode puts the cursor on the tens, so 9 replaces the
  // 1: 92. With 1234 and two Rights the cursor is on the 3, and Backspace zeroes the 2 before it:
  // 1034. With 42, typing 9 gives 9042, Esc brings back 0042, and two Rights and 7 give 0072.
  // Three Rights reach the last position, so only the fourth beeps. End leaves shift mode before a
  // digit is typed, so 1234 is not cleared and becomes 1237.
  const NumberCase cases[] = {
      // clang-format off
      {"place mode: 1 2 Enter stores 1200", 0, 0, false, {'1', '2'}, 1200, 0},
      {"shift mode after Ins: 1 2 Enter stores 12", 0, 0, false, {kKeyIns, '1', '2'}, 12, 0},
      {"shift mode: a fifth digit beeps", 0, 0, false, {kKeyIns, '1', '2', '3', '4', '5'}, 1234, 1},
      {"place mode: a digit past the last position beeps", 0, 0, false, {'1', '2', '3', '4', '5'}, 1234, 1},
      {"shared insert mode on starts in shift mode", 0, 0, true, {'4', '5'}, 45, 0},
      {"overwrite flag: place mode whatever the shared mode", 0, kOverwrite, true, {'4', '5'}, 4500, 0},
      {"insert flag: shift mode whatever the shared mode", 0, kInsert, false, {'4', '5'}, 45, 0},
      {"shift mode clears the old value on the first digit", 1992, 0, true, {'7'}, 7, 0},
      {"place mode keeps the other digits", 1992, 0, false, {'2'}, 2992, 0},
      {"space counts as 0", 0, 0, false, {'1', ' ', '3'}, 1030, 0},
      {"place mode: backspace zeroes the previous digit", 1234, 0, false, {kKeyRight, kKeyRight, kKeyBackspace}, 1034, 0},
      {"place mode: backspace on the first position beeps", 1234, 0, false, {kKeyBackspace}, 1234, 1},
      {"shift mode: backspace drops the last digit", 0, 0, true, {'1', '2', '3', kKeyBackspace}, 12, 0},
      {"left and right switch to place mode", 0, 0, true, {'1', '2', kKeyLeft, '9'}, 92, 0},
      {"right beyond the last position beeps", 0, 0, false, {kKeyRight, kKeyRight, kKeyRight, kKeyRight}, 0, 1},
      {"left before the first position beeps", 5, 0, false, {kKeyLeft}, 5, 1},
      {"end goes to the last position in place mode", 1234, 0, true, {kKeyEnd, '7'}, 1237, 0},
      {"home goes back to the start of the mode", 1234, 0, false, {kKeyRight, kKeyRight, kKeyHome, '9'}, 9234, 0},
      {"ctrl-home clears every digit", 1234, 0, false, {kKeyRight, kKeyCtrlHome, '5'}, 5000, 0},
      {"ctrl-end clears from the cursor", 1234, 0, false, {kKeyRight, kKeyCtrlEnd}, 1000, 0},
      {"tab and shift-tab beep without another group", 12, 0, false, {kKeyTab, kKeyShiftTab}, 12, 2},
      {"del and letters beep", 12, 0, false, {kKeyDel, 'a'}, 12, 2},
      {"keypad + completes", 0, 0, false, {'3', kKeyPadPlus}, 3000, 0, false},
      {"keypad - completes", 0, 0, false, {'3', kKeyPadMinus}, 3000, 0, false},
      {"down completes", 0, 0, false, {'3', kKeyDown}, 3000, 0, false},
      {"esc after typing starts again from the value", 42, 0, false, {'9', kKeyEsc, kKeyRight, kKeyRight, '7'}, 72, 0},
      {"immediate in shift mode completes when full", 0, kImmediate | kInsert, false, {'1', '2', '3', '4'}, 1234, 0, false},
      {"immediate in place mode completes on right at the last position", 0, kImmediate, false,
       {'1', kKeyEnd, kKeyRight}, 1000, 0, false},
      // clang-format on
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case because the case before may have changed it: Ins in a field without a flag
    // leaves the shared mode on.
    keyboard().set_insert_mode(c.shared_insert);
    int16_t number = static_cast<int16_t>(c.initial);
    ScreenDefinition def(PlainHeader(),
                         {EntryField(2, 1, &pictures::kNumeric4, Variable::Short(&number), kFieldFlags | c.flags)});
    OpenScreen open(def);
    // The beep count runs on from case to case, so each case compares the difference.
    const int beeps = Beeps();
    for (int k : c.keys) script.Key(k);
    // An Enter after a key that already completed the field would stay unread, and the
    // script.Done() check below would fail.
    if (c.add_enter) script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    EXPECT_EQ(number, c.stored);
    EXPECT_EQ(Beeps() - beeps, c.beeps);
    EXPECT_TRUE(script.Done());
  }
}

// What the field shows while edited, and where the cursor stands.
TEST_F(NumericField, DisplayWhileEditing) {
  struct Case {
    const char* name;
    int initial;
    std::vector<int> keys;  // F1 records; then Enter
    const char* shown;
    // Column 11 is the first position and 14 the last; 15 is one past it, reached by typing the
    // fourth digit.
    int cursor_column;  // the field starts at column 11
    CursorShape shape;
  };
  // One rule gives the shown texts: leading zeros left of the cursor are blank, those under it or
  // to its right are shown. With the cursor on the first position 0 is 0000; in shift mode it
  // stands on the last, so three zeros are blank and one is left.
  const Case cases[] = {
      {"place mode on 0 shows 0000 with the cursor on the first position", 0, {}, "0000", 11, CursorShape::kUnderline},
      {"after 1 and 2", 0, {'1', '2'}, "1200", 13, CursorShape::kUnderline},
      {"leading zeros left of the cursor are blanks", 45, {kKeyRight, kKeyRight}, "  45", 13, CursorShape::kUnderline},
      {"past the last position", 0, {'0', '0', '4', '5'}, "  45", 15, CursorShape::kUnderline},
      {"shift mode starts on the last position", 0, {kKeyIns}, "   0", 14, CursorShape::kBlock},
      {"shift mode after 1 2", 0, {kKeyIns, '1', '2'}, "  12", 14, CursorShape::kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshots pile up over the cases, and the check below wants exactly the one this case
    // records.
    accept_test::Snapshots().clear();
    keyboard().set_insert_mode(false);
    int16_t number = static_cast<int16_t>(c.initial);
    ScreenDefinition def(PlainHeader(), {EntryField(2, 11, &pictures::kNumeric4, Variable::Short(&number))});
    OpenScreen open(def);
    for (int k : c.keys) script.Key(k);
    // F1 takes the snapshot while the field is still being edited; Enter then leaves it.
    script.Keys({kKeyF1, kKeyEnter});
    EXPECT_EQ(Accept(), 1);
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(Chars(snapshots()[0].frame, 2, 11, 4), c.shown);
    EXPECT_EQ(Attr(snapshots()[0].frame, 2, 11), kSelected);
    EXPECT_EQ(snapshots()[0].cursor.column, c.cursor_column);
    EXPECT_EQ(snapshots()[0].cursor.shape, c.shape);
    EXPECT_TRUE(snapshots()[0].cursor.visible);
    // These two look at the live display after Accept(): leaving the field gives back its normal
    // colour and hides the cursor.
    EXPECT_EQ(Attr(2, 11), kNormal);
    EXPECT_FALSE(display().cursor().visible);
  }
}

TEST_F(NumericField, ShownThroughThePictureAfterLeaving) {
  int16_t number = 0;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 11, &pictures::kNumeric4, Variable::Short(&number))});
  OpenScreen open(def);
  script.Keys({kKeyIns, '4', '5', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  // Nothing here calls DisplayFields(), so leaving the field must itself redraw it with the new
  // number.
  EXPECT_EQ(Chars(2, 11, 4), "  45");
}

TEST_F(NumericField, SharedInsertModeFollowsTheModeLastUsedOnlyWithoutAFlag) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool before;
    std::vector<int> keys;
    bool after;
  };
  // Only a field without a flag writes its mode back. With the overwrite flag, Ins still switches
  // the field but the shared mode stays off; with the insert flag, the field starts in shift mode
  // and the shared mode stays off too.
  const Case cases[] = {
      {"no flag, Ins into shift mode", 0, false, {kKeyIns}, true},
      {"no flag, left back into place mode", 0, true, {kKeyLeft}, false},
      {"no flag, untouched", 0, true, {}, true},
      {"overwrite flag, Ins", kOverwrite, false, {kKeyIns}, false},
      {"insert flag", kInsert, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard().set_insert_mode(c.before);
    // The number stored does not matter here, only the mode left behind.
    Typed(0, c.flags, c.keys);
    EXPECT_EQ(keyboard().insert_mode(), c.after);
  }
}

// The same keys with numbers typed in place mode (the default) and with
// the shift setting, which starts every numeric field in shift mode, gives
// Ins to the field alone and leaves the shared insert mode as it was.
TEST_F(NumericField, TheShiftSettingStartsEveryFieldInShiftMode) {
  struct Case {
    const char* name;
    int16_t initial;
    uint16_t flags;
    bool shared_insert;
    std::vector<int> keys;
    int place_setting, shift_setting;  // stored under each
  };
  // Under the shift setting Ins leads into place mode, hence 1200, and the overwrite flag no
  // longer holds, hence 45. In the last row place mode has 1200 with the cursor on the third
  // position; Left goes to the 2, which 9 replaces: 1900. Shift mode has 12 with the cursor on the
  // last position; Left goes to the 1: 92.
  const Case cases[] = {
      {"1 Enter", 0, 0, false, {'1'}, 1000, 1},
      {"1 2 Enter", 0, 0, false, {'1', '2'}, 1200, 12},
      {"Ins switches to the other mode", 0, 0, false, {kKeyIns, '1', '2'}, 12, 1200},
      {"with the shared insert mode on", 0, 0, true, {'4', '5'}, 45, 45},
      {"a field with the overwrite flag", 0, kOverwrite, false, {'4', '5'}, 4500, 45},
      {"the old value cleared by the first digit", 1992, 0, false, {'7'}, 7992, 7},
      {"Left goes on in place mode", 0, 0, false, {'1', '2', kKeyLeft, '9'}, 1900, 92},
  };
  for (bool shift_setting : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shift_setting ? ", shift setting" : ", place mode"));
      keyboard().set_numbers_in_shift_mode(shift_setting);
      keyboard().set_insert_mode(c.shared_insert);
      EXPECT_EQ(Typed(c.initial, c.flags, c.keys), shift_setting ? c.shift_setting : c.place_setting);
      // Checked under the shift setting only: in place mode the rows with Ins and Left may change
      // the shared mode.
      if (shift_setting) {
        EXPECT_EQ(keyboard().insert_mode(), c.shared_insert) << "the shared insert mode changed";
      }
    }
  }
  // The loop ends with the setting on. It belongs to the keyboard and not to a field, so it is put
  // back here.
  keyboard().set_numbers_in_shift_mode(false);
}

TEST_F(NumericField, RequiredZeroFlashesAndEditingStartsAgain) {
  int16_t number = 0;
  ScreenDefinition def(PlainHeader(),
                       {EntryField(2, 1, &pictures::kNumeric4, Variable::Short(&number), kFieldFlags | kRequired)});
  OpenScreen open(def);
  // The first Enter is refused because a required number is still 0. F1 records the flash, Esc
  // brings the field back for editing, and 7 lands on the first position: 7000.
  script.Keys({kKeyEnter, kKeyF1, kKeyEsc, '7', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 1u);
  EXPECT_EQ(Chars(snapshots()[0].frame, 2, 1, 4), std::string(4, '\xDB'));
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(number, 7000);
}

TEST_F(NumericField, UpAndEscWithoutTypingGoBack) {
  for (int key : {kKeyUp, kKeyEsc}) {
    int16_t number = 12;
    int16_t first = 0;
    ScreenDefinition def(PlainHeader(), {EntryField(1, 1, &pictures::kNumeric4, Variable::Short(&first)),
                                         EntryField(2, 1, &pictures::kNumeric4, Variable::Short(&number))});
    OpenScreen open(def);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    // Typing then Up throws the digits away; Esc untyped goes back.
    if (key == kKeyUp) script.Key('9');
    // Either key goes back to the first field, and this Enter completes that one, which is why
    // Accept() returns 1 and not 2. Esc gets no digit before it, since after typing it would only
    // start the edit again.
    script.Keys({key, kKeyEnter});
    EXPECT_EQ(Accept(), 1) << key;
    EXPECT_EQ(number, 12);
    // The 9 typed before Up had made the field 9012; the display must go back to the old number
    // along with the variable.
    EXPECT_EQ(Chars(2, 1, 4), "  12");
  }
}

TEST_F(NumericField, TwoDigitPicture) {
  uint8_t seg = 0;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kNumeric2, Variable::Byte(&seg))});
  OpenScreen open(def);
  script.Keys({kKeyIns, '3', '4', '5', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  // 3 and 4 fill both positions, so the 5 is refused with the one beep.
  EXPECT_EQ(seg, 34);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(NumericField, NumberTooLargeForThePictureIsNotStoredUnlessRetyped) {
  int32_t number = 12345;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kNumeric4, Variable::Long(&number))});
  OpenScreen open(def);
  DisplayFields();
  // 12345 needs five digits and the picture has four, so marks stand in for the number.
  EXPECT_EQ(Chars(2, 1, 4), "####");
  // Left unchanged: the variable keeps its value.
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(number, 12345);
  // Partly overtyped: refused with a beep until every mark is gone.
  script.Keys({'1', kKeyEnter, kKeyCtrlHome, '9', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  // The beep is for the Enter after 1, when marks were still left. Ctrl-Home clears them all, so 9
  // starts a new number, 9000. The Enter on the untouched field did not beep.
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(number, 9000);
}

// A picture with a decimal point (the program has none): shift mode fills
// the integer digits, then goes on in the first decimal position.
TEST_F(NumericField, DecimalPictureGoesOnIntoTheDecimals) {
  // Two integer positions, the point and two decimals: 1 and 2 fill the integer part, then 3 and 4
  // go to the tenths and hundredths.
  static constexpr Picture kMoney =
      Picture::Numeric({token::kSuppressedDigit, token::kLast, token::kPoint, token::kDigit, token::kDigit});
  double amount = 0;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kMoney, Variable::Real(&amount), kFieldFlags | kInsert)});
  OpenScreen open(def);
  script.Keys({'1', '2', '3', '4', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  // 12.34 has no exact binary form, so the comparison allows for rounding in the last bits.
  EXPECT_DOUBLE_EQ(amount, 12.34);
}

}  // namespace
}  // namespace screen
