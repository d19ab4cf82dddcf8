// The accept loop's field order: where it starts, how it returns, going
// back with Esc and Up, back-field references, select field, repeat groups
// and alerted keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "runtime/error_codes.h"
#include "screen/accept_loop.h"
#include "screen/picture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using AcceptLoop = AcceptTest;

TEST_F(AcceptLoop, WithNoOpenScreenHaltsWithError58AndTheQueriesGiveZero) {
  try {
    Accept();
    FAIL() << "accept returned without a screen";
  } catch (const HaltCaught& halt) {
    EXPECT_EQ(halt.info.error_code, runtime::kNoOpenScreen);
  }
  EXPECT_EQ(FieldNumber(), 0);
  EXPECT_EQ(FieldCount(), 0);
  SelectField(3);  // does nothing
}

// A screen opens without a keyboard handed to the screen stack, but every
// statement that reads or asks the keyboard halts with error 1008, and the
// screen stays as it was.
TEST_F(AcceptLoop, WithoutAKeyboardTheKeyStatementsHaltWithError1008) {
  char text[4] = "abc";
  ScreenDefinition def(PlainHeader(), {EntryField(2, 2, &pictures::kString3, Variable::String(text, 3))});
  SetScreenKeyboard(nullptr);
  OpenScreen open(def);
  const struct {
    const char* name;
    void (*statement)();
  } statements[] = {
      {"accept", [] { Accept(); }},
      {"key code", [] { KeyCode(); }},
      {"chosen item", [] { ChosenItem(); }},
      {"waiting key", [] { WaitingKey(); }},
      {"alert keys", [] { AlertKeys(kKeyF5); }},
  };
  for (const auto& s : statements) {
    SCOPED_TRACE(s.name);
    try {
      s.statement();
      ADD_FAILURE() << "returned without a keyboard";
    } catch (const HaltCaught& halt) {
      EXPECT_EQ(halt.info.error_code, runtime::kInternalError);
    }
  }
  EXPECT_EQ(ScreenDepth(), 1);
  EXPECT_EQ(FieldNumber(), 0);
  SetScreenKeyboard(&keyboard());
  EXPECT_FALSE(keyboard().IsAlertedCode(kKeyF5));
}

TEST_F(AcceptLoop, ScreenWithoutFieldsReturnsZeroAtOnce) {
  ScreenDefinition def(PlainHeader(), {Text(1, 1, "no fields here")});
  OpenScreen open(def);
  EXPECT_EQ(Accept(), 0);
  EXPECT_EQ(FieldCount(), 0);
  EXPECT_TRUE(script.Done());
}

// MAIN's shape: a position marker and a menu.
TEST_F(AcceptLoop, PositionMarkerReturnsAtOnceThenTheMenuAndEscFallsBackWithoutABeep) {
  ScreenDefinition def(PlainHeader(), {PositionMarker(25, 69), Menu(25, 69, 2, kFieldFlags | kRequired | kWrap),
                                       MenuItem(6, 7, "First"), MenuItem(7, 7, "Second")});
  OpenScreen open(def);
  EXPECT_EQ(FieldCount(), 2);
  EXPECT_EQ(Accept(), 1);  // no key read
  EXPECT_EQ(KeyCode(), 0);
  script.Key(kKeyEsc);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(FieldNumber(), 1);
  EXPECT_EQ(KeyCode(), kKeyEsc);
  EXPECT_EQ(Beeps(), 0);
  // After the last field the loop starts on the last field again.
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  script.Key(kKeyDown).Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(ChosenItem(), 2);
}

// Ctrl-Enter alerted: every kind of field takes it as Enter, the loop
// returns with that field and the key code is 280.
TEST_F(AcceptLoop, AlertedCtrlEnterCompletesEveryFieldKind) {
  Str<5> text("ab");
  int16_t number = 7;
  std::string memo = "memo";
  struct Case {
    const char* kind;
    Element field;
    std::vector<int> keys;
  };
  std::vector<Case> cases = {
      {"string field", EntryField(3, 1, &pictures::kString5, text.var()), {'x', kKeyCtrlEnter}},
      {"numeric field", EntryField(3, 1, &pictures::kNumeric4, Variable::Short(&number)), {kKeyCtrlEnter}},
      {"text box", TextBox(3, 1, 2, 10, Variable::Text(&memo, 20)), {'y', kKeyCtrlEnter}},
      {"pause field", PauseField(3, 1, "Press a key"), {kKeyCtrlEnter}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScreenDefinition def(PlainHeader(), {PositionMarker(1, 1), c.field});
    OpenScreen open(def);
    AlertKeys();
    AlertKeys(kKeyCtrlEnter);
    EXPECT_EQ(Accept(), 1);
    for (int k : c.keys) script.Key(k);
    EXPECT_EQ(Accept(), 2);
    EXPECT_EQ(FieldNumber(), 2);
    EXPECT_EQ(KeyCode(), kKeyCtrlEnter);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(text.text(), "xb   ");  // stored as if Enter had been pressed
  EXPECT_EQ(number, 7);
  EXPECT_EQ(memo.substr(0, 4), "yemo");
}

TEST_F(AcceptLoop, AlertedKeyOnAMenuCompletesWithoutChoosing) {
  Str<10> choice("none");
  ScreenDefinition def(PlainHeader(),
                       {Menu(1, 1, 2, kFieldFlags, choice.var()), MenuItem(3, 3, "One"), MenuItem(4, 3, "Two")});
  OpenScreen open(def);
  AlertKeys(kKeyCtrlEnter);
  script.Key(kKeyDown).Key(kKeyCtrlEnter);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyCtrlEnter);
  EXPECT_EQ(ChosenItem(), 0);
  EXPECT_EQ(choice.text(), "none      ");
}

// Three string fields after a position marker.
class ThreeFields : public AcceptTest {
 protected:
  ThreeFields()
      : def_(PlainHeader(),
             {PositionMarker(1, 1), EntryField(2, 1, &pictures::kString5, a.var()),
              EntryField(3, 1, &pictures::kString5, b.var()), EntryField(4, 1, &pictures::kString5, c.var())}) {}
  Str<5> a{"aaaaa"}, b{"bbbbb"}, c{"ccccc"};
  ScreenDefinition def_;
};

TEST_F(ThreeFields, EscInAnUnchangedFieldReturnsToThePreviousFieldEntered) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  // Esc in field 3 goes back to field 2 without returning; typing there
  // and Enter returns on field 2.
  script.Keys({kKeyEsc, 'X', kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(a.text(), "Xaaaa");
  EXPECT_EQ(b.text(), "bbbbb");
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ThreeFields, EscPassesOverFieldsNeverEntered) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  // Field 3 is skipped; Esc in field 4 goes back over it to field 2.
  SelectField(4);
  script.Keys({kKeyEsc, 'Y', kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(a.text(), "Yaaaa");
}

TEST_F(ThreeFields, BackFromTheFirstRealFieldFallsToThePositionMarker) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  // The marker was passed over, so it does not count as entered: Esc in
  // field 2 finds no earlier field and goes on at field 1 without a sound.
  script.Key(kKeyEsc);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyEsc);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ThreeFields, UpThrowsTheChangesAwayAndGoesBack) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  script.Keys({'Z', 'Z', kKeyUp, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(b.text(), "bbbbb");
  EXPECT_EQ(Chars(3, 1, 5), "bbbbb");  // field 3 shows its value again
}

TEST_F(ThreeFields, EscInAChangedFieldRestoresItAndStays) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Keys({'Q', kKeyF1, kKeyEsc, kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  ASSERT_EQ(snapshots().size(), 2u);
  EXPECT_EQ(Chars(snapshots()[0].frame, 2, 1, 5), "Qaaaa");
  EXPECT_EQ(Chars(snapshots()[1].frame, 2, 1, 5), "aaaaa");
  EXPECT_EQ(snapshots()[1].cursor.column, 1);
  EXPECT_EQ(a.text(), "aaaaa");
}

TEST_F(AcceptLoop, EscInTheFirstFieldBeepsAndStays) {
  Str<5> a("aaaaa");
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kString5, a.var())});
  OpenScreen open(def);
  script.Keys({kKeyEsc, 'B', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(a.text(), "Baaaa");
}

// Two position markers before a selection bar whose back-field reference
// is -16385 (the field before it).
TEST_F(AcceptLoop, EscOnTheBarGoesToItsBackFieldWhichReturnsAtOnce) {
  int32_t bar_row = 1;
  ScreenDefinition def(PlainHeader(), {
                                          PositionMarker(22, 56),
                                          PositionMarker(22, 56),
                                          RepeatGroup(7, 2, 3, 1, 1, 0, Variable::Long(&bar_row)),
                                          SelectionBar(7, 2, 1, 10).In(3).Back(Variable::Constant(-16385)),
                                          Text(7, 3, "row").In(3),
                                      });
  OpenScreen open(def);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Accept(), 2);
  script.Key(kKeyEsc);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(KeyCode(), kKeyEsc);
  EXPECT_EQ(Beeps(), 0);
  // Select field 1: the loop returns on it with Esc still the key code.
  SelectField(1);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyEsc);
}

TEST_F(ThreeFields, SelectFieldReferences) {
  struct Case {
    int reference;
    int expect;  // the field the loop starts on, after returning on field 3
  };
  const Case cases[] = {
      {2, 2}, {4, 4}, {0, 3}, {-16385, 2}, {-16384, 3}, {-16383, 4}, {9, 1}, {-20000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reference " + std::to_string(c.reference));
    OpenScreen open(def_);
    EXPECT_EQ(Accept(), 1);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 2);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 3);
    SelectField(c.reference);
    // Field 1 is a marker and returns at once; the others take an Enter.
    if (c.expect != 1) script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), c.expect);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(ThreeFields, SelectFieldClearsTheVisitedFlagsOfTheFieldsBetween) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(Accept(), 3);
  // From field 3 back to field 1: field 2 no longer counts as entered.
  SelectField(1);
  EXPECT_EQ(Accept(), 1);
  SelectField(4);
  script.Key(kKeyEsc);
  // Esc in field 4: 3 and 2 were cleared, so it falls to field 1.
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyEsc);
}

// A repeat group of 3 rows with two fields per row, then a field after.
class GroupRows : public AcceptTest {
 protected:
  GroupRows()
      : def_(PlainHeader(), {
                                PositionMarker(1, 1),                                       // f1
                                RepeatGroup(5, 1, 3, 1, 1, 0, Variable::Long(&index)),      // e2
                                EntryField(5, 1, &pictures::kString5, left.var()).In(2),    // f2
                                EntryField(5, 10, &pictures::kString5, right.var()).In(2),  // f3
                                EntryField(10, 1, &pictures::kString5, after.var()),        // f4
                            }) {}
  int32_t index = 1;
  Str<5> left, right, after;
  ScreenDefinition def_;
};

TEST_F(GroupRows, ForwardFromTheLastFieldOfARowGoesToTheNextRow) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  const char* typed[] = {"a1", "b1", "a2", "b2", "a3", "b3"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(typed[i]);
    script.Text(typed[i]).Key(kKeyEnter);
    EXPECT_EQ(Accept(), 2 + i % 2);
    EXPECT_EQ(index, 1 + i / 2);
  }
  // After the last row the loop goes on to the field after the group.
  script.Text("z").Key(kKeyEnter);
  EXPECT_EQ(Accept(), 4);
  EXPECT_EQ(index, 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Chars(5 + r, 1, 5), "a" + std::to_string(r + 1) + "   ");
    EXPECT_EQ(Chars(5 + r, 10, 5), "b" + std::to_string(r + 1) + "   ");
  }
}

TEST_F(GroupRows, EscFromTheFirstFieldOfARowGoesBackToThePreviousRow) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(Accept(), 3);
  // Row 2, field 2: Esc lowers the index and goes on at field 3 of row 1.
  script.Keys({kKeyEsc, 'R', kKeyEnter});
  EXPECT_EQ(Accept(), 3);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Chars(5, 10, 5), "R    ");
  EXPECT_EQ(Chars(6, 10, 5), "     ");
}

// An index of 0 or beyond the last row counts as row 1; going forward from
// the end of that row goes on at row 2, not at an index that still counts as
// row 1 (which would keep the loop in row 1 for ever).
TEST_F(GroupRows, IndexOutOfRangeWorksOnRow1AndGoesOnToRow2) {
  for (int32_t start : {0, -5, 4, 99}) {
    SCOPED_TRACE(start);
    index = start;
    OpenScreen open(def_);
    EXPECT_EQ(Accept(), 1);
    script.Text("a").Key(kKeyEnter).Text("b").Key(kKeyEnter);
    EXPECT_EQ(Accept(), 2);
    EXPECT_EQ(Accept(), 3);
    EXPECT_EQ(Chars(5, 1, 5), "a    ");
    EXPECT_EQ(Chars(5, 10, 5), "b    ");
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 2);
    EXPECT_EQ(index, 2);
  }
}

// Without an index variable every row is row 1: the loop goes on after the
// group once the row is done.
TEST_F(AcceptLoop, GroupWithoutAnIndexIsLeftAfterItsRow) {
  Str<5> left, after;
  ScreenDefinition def(PlainHeader(), {RepeatGroup(5, 1, 3, 1, 1, 0, Variable()),
                                       EntryField(5, 1, &pictures::kString5, left.var()).In(1),
                                       EntryField(10, 1, &pictures::kString5, after.var())});
  OpenScreen open(def);
  script.Keys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Accept(), 2);
  EXPECT_TRUE(script.Done());
}

TEST_F(AcceptLoop, EnteringAFieldSetsTheCursorAreaAndTheHelpTopic) {
  Str<5> a;
  ScreenDefinition def(
      {.name = "T", .colour = 0x1F, .rows = 0, .columns = 0, .help = "SCREEN"},
      {EntryField(4, 9, &pictures::kString5, a.var()).Help("FIELD"), EntryField(6, 9, &pictures::kString5, a.var())});
  OpenScreen open(def);
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(GetCursorArea(), (CursorArea{4, 9, 5}));
  EXPECT_EQ(CurrentHelpTopic(), "FIELD   ");
  script.Key(kKeyEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(GetCursorArea(), (CursorArea{6, 9, 5}));
  EXPECT_EQ(CurrentHelpTopic(), "SCREEN  ");
}

}  // namespace
}  // namespace screen
