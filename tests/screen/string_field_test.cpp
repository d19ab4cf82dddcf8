// Editing string entry fields through the accept loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/picture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

constexpr Picture kString10 = Picture::String(10);

using StringField = AcceptTest;

// One row of the table in Keys: the variable starts as initial, the keys and an Enter go through
// Accept(), and the result is compared with stored. Str<10> holds exactly ten characters, so
// stored spells out the trailing blanks; "abc" comes back as "abc" and seven blanks.
struct KeyCase {
  const char* name;
  const char* initial;
  // Added to kFieldFlags, so 0 means an ordinary entry field.
  uint16_t flags;
  std::vector<int> keys;  // Enter is added at the end
  const char* stored;     // the variable afterwards (10 characters)
  // Beeps caused by this row alone. An unknown key counts once each time, so F5 followed by PgUp
  // gives 2.
  int beeps;
};

TEST_F(StringField, Keys) {
  // Counting offsets from 0, Tab goes from 0 to 8, which is why T lands in the ninth character. A
  // second Tab finds no further stop and goes to offset 10, just past the text; the third cannot
  // move and beeps. In the same way eleven Rights are ten moves and one beep.
  const KeyCase cases[] = {
      // clang-format off
      {"overwrite types over", "abc", 0, {'X', 'Y'}, "XYc       ", 0},
      {"insert moves the rest right", "abc", 0, {kKeyIns, 'X', 'Y'}, "XYabc     ", 0},
      {"insert into a full field beeps and changes nothing", "abcdefghij", 0, {kKeyIns, 'X'}, "abcdefghij", 1},
      {"typing past the end beeps", "", 0, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'k'}, "0123456789", 1},
      {"right beyond the end beeps", "abc", 0, std::vector<int>(11, kKeyRight), "abc       ", 1},
      {"left at the first position beeps", "abc", 0, {kKeyLeft}, "abc       ", 1},
      {"backspace at the first position does nothing", "abc", 0, {kKeyBackspace}, "abc       ", 0},
      {"backspace in overwrite mode blanks", "abc", 0, {kKeyRight, kKeyRight, kKeyBackspace}, "a c       ", 0},
      {"backspace in insert mode closes up", "abc", 0, {kKeyIns, kKeyRight, kKeyRight, kKeyBackspace}, "ac        ", 0},
      {"del closes up", "abc", 0, {kKeyRight, kKeyDel}, "ac        ", 0},
      {"end twice on a full field goes past the end, where del beeps", "abcdefghij", 0, {kKeyEnd, kKeyEnd, kKeyDel}, "abcdefghij", 1},
      {"end on a short text stays after it", "abc", 0, {kKeyEnd, kKeyEnd, kKeyDel, 'Z'}, "abcZ      ", 0},
      {"keypad star inserts a blank", "abc", 0, {kKeyRight, kKeyPadStar}, "a bc      ", 0},
      {"keypad star in a full field beeps", "abcdefghij", 0, {kKeyPadStar}, "abcdefghij", 1},
      {"ctrl-home blanks the value", "abc", 0, {kKeyRight, kKeyCtrlHome, 'Q'}, "Q         ", 0},
      {"ctrl-end blanks to the end", "abcdef", 0, {kKeyRight, kKeyRight, kKeyCtrlEnd}, "ab        ", 0},
      {"ctrl-backslash swaps case and moves right", "abC", 0, {kKeyCtrlBackslash, kKeyRight, kKeyCtrlBackslash}, "Abc       ", 0},
      {"ctrl-backslash in an upper-case field beeps", "abc", kUpperCase, {kKeyCtrlBackslash}, "abc       ", 1},
      {"upper case field", "abc", kUpperCase, {'x', 'y', '1'}, "XY1       ", 0},
      {"end goes after the text", "abc", 0, {kKeyEnd, 'Z'}, "abcZ      ", 0},
      {"home from inside goes to the first position", "abc", 0, {kKeyRight, kKeyRight, kKeyHome, 'H'}, "Hbc       ", 0},
      {"tab to the next multiple of 8", "abc", 0, {kKeyTab, 'T'}, "abc     T ", 0},
      {"shift-tab to the previous multiple of 8", "abc", 0, {kKeyTab, kKeyRight, kKeyShiftTab, 'S'}, "abc     S ", 0},
      {"shift-tab at the first position beeps", "abc", 0, {kKeyShiftTab}, "abc       ", 1},
      {"tab past the end goes to the end, then beeps", "abc", 0, {kKeyTab, kKeyTab, kKeyTab}, "abc       ", 1},
      {"left-justify removes leading blanks", "  abc", kLeftJustify, {}, "abc       ", 0},
      {"without left-justify the blanks stay", "  abc", 0, {}, "  abc     ", 0},
      {"an unknown key beeps", "abc", 0, {kKeyF5, kKeyPgUp}, "abc       ", 2},
      // clang-format on
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ins changes a mode that outlives the field, so each row has to start from overwrite.
    // Otherwise the second row would leave insert mode on, and the Ins that opens the third row
    // would switch it off and let X replace the a.
    keyboard().set_insert_mode(false);
    // Accept() stores through v.var(), so the variable is declared before the definition and the
    // open screen and is destroyed after them.
    Str<10> v(c.initial);
    ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString10, v.var(), kFieldFlags | c.flags)});
    OpenScreen open(def);
    // Taken before the keys run, because only the difference belongs to this row.
    const int beeps = Beeps();
    for (int k : c.keys) script.Key(k);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    EXPECT_EQ(v.text(), c.stored);
    EXPECT_EQ(Beeps() - beeps, c.beeps);
    // Catches a key that ended the field too early: the Enter would then still be waiting in the
    // script.
    EXPECT_TRUE(script.Done());
  }
}

// Down must store the edit as Enter does, and KeyCode() still tells the caller which key ended the
// entry.
TEST_F(StringField, DownCompletesLikeEnter) {
  Str<10> v("abc");
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString10, v.var())});
  OpenScreen open(def);
  script.Keys({'x', kKeyDown});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyDown);
  EXPECT_EQ(v.text(), "xbc       ");
}

TEST_F(StringField, ImmediateFieldCompletesAfterTheFifthCharacter) {
  Str<5> v;
  Str<5> next;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, v.var(), kFieldFlags | kImmediate),
                                       EntryField(3, 1, &pictures::kString5, next.var())});
  OpenScreen open(def);
  // No Enter follows the text. The fifth character has to end the entry by itself, and the second
  // field must not wait for a key.
  script.Text("abcde");
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(v.text(), "abcde");
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(StringField, ImmediateFieldCompletesOnTabPastTheEnd) {
  Str<10> v("abc");
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString10, v.var(), kFieldFlags | kImmediate)});
  OpenScreen open(def);
  // The first Tab goes to offset 8 and x fills it, leaving the cursor at 9. No multiple of 8 is
  // left inside ten characters, so the second Tab completes the field, where one without
  // kImmediate would only move to the end.
  script.Keys({kKeyTab, 'x', kKeyTab});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(v.text(), "abc     x ");
  EXPECT_TRUE(script.Done());
}

TEST_F(StringField, SelectedColourAndCursorWhileEditedNormalColourAfter) {
  Str<5> v("abc");
  ScreenDefinition def(PlainHeader(), {EntryField(2, 3, &pictures::kString5, v.var())});
  OpenScreen open(def);
  DisplayFields();
  // Each F1 records a snapshot while the field is being edited. Right moves the cursor from column
  // 3 to 4, and Ins changes its shape between the two records.
  script.Keys({kKeyRight, kKeyF1, kKeyIns, kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 2u);
  const Snapshot& overwrite = snapshots()[0];
  for (int c = 3; c < 8; ++c) EXPECT_EQ(Attr(overwrite.frame, 2, c), kSelected) << "column " << c;
  // The five positions are columns 3 to 7, so column 8 shows that the selected colour stops at the
  // edge of the field.
  EXPECT_EQ(Attr(overwrite.frame, 2, 8), kNormal);
  EXPECT_EQ(overwrite.cursor, (Cursor{2, 4, true, CursorShape::kUnderline}));
  EXPECT_EQ(snapshots()[1].cursor, (Cursor{2, 4, true, CursorShape::kBlock}));
  // Attr() without a frame looks at the screen as it is now, after Accept() has returned.
  for (int c = 3; c < 8; ++c) EXPECT_EQ(Attr(2, c), kNormal) << "column " << c;
  EXPECT_EQ(Chars(2, 3, 5), "abc  ");
  EXPECT_FALSE(display().cursor().visible);
}

TEST_F(StringField, ValueLongerThanTheFieldScrollsSideways) {
  Str<20> v;
  constexpr Picture kString5 = Picture::String(5);
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString5, v.var())});
  OpenScreen open(def);
  // Seven characters leave the cursor at offset 7. To keep it in the fifth column the window
  // starts at offset 3 and shows "defg" and a blank. The first Home goes to the first visible
  // position, still offset 3; the second scrolls back to offset 0.
  script.Text("abcdefg").Keys({kKeyF1, kKeyHome, kKeyF1, kKeyHome, kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 3u);
  EXPECT_EQ(Chars(snapshots()[0].frame, 2, 1, 6), "defg  ");
  EXPECT_EQ(snapshots()[0].cursor.column, 5);
  EXPECT_EQ(snapshots()[1].cursor.column, 1);  // first visible position
  EXPECT_EQ(Chars(snapshots()[2].frame, 2, 1, 6), "abcde ");
  EXPECT_EQ(v.text(), "abcdefg             ");
  EXPECT_EQ(Chars(2, 1, 6), "abcde ");  // shown again from the first position
}

TEST_F(StringField, RequiredBlankFieldFlashesThenEditingStartsAgain) {
  Str<5> v;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, v.var(), kFieldFlags | kRequired)});
  OpenScreen open(def);
  // Enter on the blank field: the flash waits for a key (F1 records it,
  // 'q' ends it and is taken); then A and Enter store.
  script.Keys({kKeyEnter, kKeyF1, 'q', kKeyF1, 'A', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 2u);
  // 0xDB is the full block in code page 437, so the flash fills all five positions.
  EXPECT_EQ(Chars(snapshots()[0].frame, 2, 1, 5), std::string(5, '\xDB'));
  EXPECT_EQ(Attr(snapshots()[0].frame, 2, 1), kSelected);
  // The q that ended the flash was not typed into the field: it is blank again, and the stored
  // value starts with A.
  EXPECT_EQ(Chars(snapshots()[1].frame, 2, 1, 5), "     ");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(v.text(), "A    ");
}

TEST_F(StringField, OwnInsertOrOverwriteFlagHoldsOnlyWhileEdited) {
  struct Case {
    const char* name;
    uint16_t flags;
    // The insert mode shared by all fields, set before the field opens. A field with its own flag
    // must leave it as it was, even when Ins is pressed inside; without a flag, Ins changes it for
    // good.
    bool shared_before;
    std::vector<int> keys;
    bool insert_while_edited;
    bool shared_after;
  };
  const Case cases[] = {
      {"insert flag", kInsert, false, {kKeyF1}, true, false},
      {"overwrite flag", kOverwrite, true, {kKeyF1}, false, true},
      {"insert flag, Ins pressed", kInsert, false, {kKeyIns, kKeyF1}, false, false},
      {"no flag: Ins changes the shared mode", 0, false, {kKeyIns, kKeyF1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot list carries over from row to row, and the size check below expects only this
    // row's F1.
    accept_test::Snapshots().clear();
    keyboard().set_insert_mode(c.shared_before);
    Str<5> v;
    ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, v.var(), kFieldFlags | c.flags)});
    OpenScreen open(def);
    for (int k : c.keys) script.Key(k);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].insert_mode, c.insert_while_edited);
    EXPECT_EQ(keyboard().insert_mode(), c.shared_after);
  }
}

TEST_F(StringField, KeypadFlagSwitchesNumLockWhileEditedWhenLetterLIsOn) {
  for (bool letter_l : {true, false}) {
    SCOPED_TRACE(letter_l ? "L on" : "L off");
    accept_test::Snapshots().clear();
    // Works on a copy of the current options, so that only numlock_fields differs when they are
    // set again.
    runtime::Options options = runtime::GetOptions();
    options.numlock_fields = letter_l;
    runtime::SetOptions(options);
    Str<5> v;
    ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, v.var(), kFieldFlags | kKeypad)});
    OpenScreen open(def);
    script.Keys({kKeyF1, kKeyEnter});
    EXPECT_EQ(Accept(), 1);
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].numlock, letter_l);
    // NumLock must be off afterwards in both rounds; with the option on, this shows that the field
    // put it back.
    EXPECT_FALSE(NumLockOn());
  }
}

TEST_F(StringField, NumericVariableTakesOnlyNumberCharacters) {
  int32_t n = 5;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, Variable::Long(&n))});
  OpenScreen open(def);
  DisplayFields();
  EXPECT_EQ(Chars(2, 1, 5), "5    ");
  // The 1 replaces the 5 on display, x is refused with a beep and does not move the cursor, and 2
  // follows directly, which gives 12.
  script.Keys({'1', 'x', '2', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(Beeps(), 1);
}

}  // namespace
}  // namespace screen
