// ADD_GENRE, ADD_MEDIA, ADD_SOUND and ADD_IMAGE: their screens against
// drawn art, and the forms driven with scripted keys on TYPES.DAT.

#include "app/code_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "code_art.h"
#include "runtime/error_codes.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "types_test_support.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

using namespace screen;

// One form as the tests see it. Rows and columns count from 1 inside the window, so a cell on the
// display is the window's top or left plus the value minus 1: code_row 6 in a window at top 7 is
// display row 12.
struct FormCase {
  Procedure procedure;
  char table;
  int rows, columns;
  const std::vector<std::string>* text;
  const std::vector<std::string>* colours;
  const char* help;
  int message_column;
  int marker_column;
  int code_row;  // the description is two rows below
  int entry_column;
  int write_column;
};

// The genre form is two rows taller than the others and has its code one row lower (6 instead of
// 5); the image form is the narrowest, with its columns shifted one or two to the left. Tests pick
// a form by its index here, so the order matters.
const FormCase kFormCases[] = {
    {ADD_GENRE, 'A', 12, 50, &kFormGenreText, &kFormGenreColours, "AGENRE", 11, 41, 6, 18, 48},
    {ADD_MEDIA, 'B', 10, 50, &kFormMediaText, &kFormMediaColours, "AMEDIA", 11, 41, 5, 18, 48},
    {ADD_SOUND, 'C', 10, 51, &kFormSoundText, &kFormSoundColours, "ASOUND", 12, 42, 5, 18, 48},
    {ADD_IMAGE, 'D', 10, 48, &kFormImageText, &kFormImageColours, "AIMAGE", 10, 40, 5, 17, 47},
};

class CodeForms : public AppTest {
 protected:
  void SetUp() override {
    // The base class points the program state at the temporary directory, so it has to run before
    // the catalogue is made.
    AppTest::SetUp();
    CreateCatalogue();
  }
  // Calls a form as its list does: a cleared buffer for an add, the row
  // read (and current) for a change or a delete.
  void CallForm(const FormCase& c, int16_t request, int32_t record = 0) {
    const CursorArea area = GetCursorArea();
    // Worked out before the call, from the cursor area the form itself will find. Message and the
    // cell checks rely on place_, so they are meaningful after CallForm has run.
    place_ = PlaceWindow(area.row, area.column, area.width, c.rows, c.columns);
    if (record == 0) {
      storage::Clear(TypesFile());
    } else {
      // Get also makes the record current, which the later PUT or DELETE of the form needs.
      storage::Get(TypesFile(), record);
    }
    Program().request = request;
    c.procedure();
  }
  std::string Message(const FormCase& c, const Frame& f) {
    // The message stands on the third window row and is compared over its full 30 characters,
    // padding included.
    return Cells(f, place_.top + 2, place_.left + c.message_column - 1, 30);
  }
  const Frame& At(size_t n) {
    // The expectation reports a missing shot, and at() then throws instead of reading past the
    // end.
    EXPECT_LT(n, shots().size());
    return shots().at(n).frame;
  }

  WindowPlace place_{};
};

TEST_F(CodeForms, EveryFormHasItsScreenAndFiveFields) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.help);
    ResetScreenEngineForTests();
    int message_line = 0;
    // Declared ahead of the open screen, so the definition is destroyed after it. message_line
    // receives the element number that ShowDisplayText takes below.
    const ScreenDefinition definition = BuildCodeFormScreen(CodeFormOf(c.table), &message_line);
    OpenScreen screen(definition);
    const WindowPlace place = PlaceWindow(1, 1, 0, c.rows, c.columns);
    EXPECT_TRUE(grid::Matches(frame(), ToCodeExpected({place.top, place.left, *c.text, *c.colours})));
    EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic(c.help));
    // The message line: light red on blue at its column, 30 wide.
    ShowDisplayText(message_line, "     Record will be Added     ");
    EXPECT_EQ(Cells(frame(), place.top + 2, place.left + c.message_column - 1, 30), "     Record will be Added     ");
    EXPECT_EQ(frame().At(place.top + 2, place.left + c.message_column - 1).attr, 0x1C);
    // The message starts at message_column - 1 from the left edge, so + 28 is its thirtieth and
    // last cell.
    EXPECT_EQ(frame().At(place.top + 2, place.left + c.message_column + 28).attr, 0x1C);

    struct Field {
      int number;
      ElementKind kind;
      int row, column;
      int width;  // 0: a position marker
      uint16_t flags;
      const char* help;
    };
    // Field 1 is a marker on the message row; fields 4 and 5 share one position below the code, an
    // entry marker followed by the pause that a delete waits in.
    const Field fields[] = {
        {1, ElementKind::kEntryField, 3, c.marker_column, 0, 0, ""},
        {2, ElementKind::kEntryField, c.code_row, c.entry_column, 2, kUpperCase | kLeftJustify, "CODE"},
        {3, ElementKind::kEntryField, c.code_row + 2, c.entry_column, 30, kLeftJustify, "DESCR"},
        {4, ElementKind::kEntryField, c.code_row + 2, c.write_column, 0, 0, ""},
        {5, ElementKind::kPauseField, c.code_row + 2, c.write_column, 0, 0, ""},
    };
    ASSERT_EQ(definition.field_count(), 5);
    for (const Field& f : fields) {
      SCOPED_TRACE("field " + std::to_string(f.number));
      const Element& e = definition.field(f.number);
      EXPECT_EQ(e.kind, f.kind);
      EXPECT_EQ(RowOfField(f.number), place.top + f.row - 1);
      EXPECT_EQ(ColumnOfField(f.number), place.left + f.column - 1);
      if (f.kind == ElementKind::kEntryField) {
        EXPECT_EQ(e.is_position_marker(), f.width == 0);
        if (f.width > 0) {
          EXPECT_EQ(WidthOfField(f.number), f.width);
        }
      }
      // Other flags are masked out. kKeypad is in the mask though no row lists it, so a field that
      // had it would fail here.
      EXPECT_EQ(e.flags & (kUpperCase | kLeftJustify | kKeypad), f.flags);
      EXPECT_EQ(e.help.is_none() ? std::string() : e.help.GetText(), f.help);
    }
    EXPECT_EQ(definition.field(5).prompt.GetText(), "");
  }
}

TEST_F(CodeForms, AnAddStoresTheCodeUpperCaseWithoutLeadingBlanksAndStampsTheTable) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.help);
    NextCase();
    // The leading blanks and the lower-case w are there to be corrected by the fields' flags. The
    // first Enter leaves the code, the second completes the description and writes.
    script().Text(" w").Key(kKeyEnter).Text("  Western").Key(kKeyEnter);
    CallForm(c, kRequestAdd);
    ASSERT_EQ(Program().request, kRequestWritten);
    // The written row stays in the buffer and is the file's current record.
    const int32_t number = storage::Pointer(TypesFile());
    EXPECT_GT(number, 0);
    // The buffer holds the code at its full width of two, while AllTypes returns it without the
    // trailing blank.
    EXPECT_EQ(TypesField(storage::typ::CODE).GetText(), "W ");
    EXPECT_EQ(AllTypes().back(), (TypeRow{std::string(1, c.table), "W", "Western"}));
    EXPECT_EQ(Message(c, At(1)), "     Record will be Added     ");
    EXPECT_EQ(ScreenDepth(), 0);
  }
  // NextCase leaves the data files alone, so the four forms' rows add up.
  EXPECT_EQ(storage::Records(TypesFile()), 4);
}

TEST_F(CodeForms, ABlankCodeIsRefusedWithABeep) {
  const FormCase& c = kFormCases[0];
  // Shot 0 is the Enter on an empty code, 1 and 2 the two blanks, 3 Ctrl-Enter and 4 Ctrl-Esc.
  // Shot 1 therefore shows the result of the first refusal and shot 4 that of the second.
  script().Key(kKeyEnter).Text("  ").Key(kKeyCtrlEnter).Key(kKeyCtrlEsc);
  const int beeps = keyboard().beep_count();
  CallForm(c, kRequestAdd);
  EXPECT_EQ(keyboard().beep_count(), beeps + 2);
  for (size_t shot : {1, 3, 4}) {  // still in the code
    SCOPED_TRACE(shot);
    EXPECT_EQ(shots()[shot].cursor.row, place_.top + c.code_row - 1);
  }
  EXPECT_EQ(storage::Records(TypesFile()), 0);
  EXPECT_EQ(Program().request, kRequestAdd);
}

TEST_F(CodeForms, AChangeRewritesTheRowInPlace) {
  const FormCase& c = kFormCases[1];
  // A row with the same code in another table, to show that the change touches the record it was
  // given and not its namesake.
  AddType({"A", "VH", "Genre row"});
  const int32_t number = AddType({"B", "VH", "Video Home System"});
  script().Text("dv").Key(kKeyEnter).Key(kKeyCtrlHome).Text("Digital").Key(kKeyCtrlEnter);
  CallForm(c, kRequestChange, number);
  EXPECT_EQ(Message(c, At(0)), "    Record will be Changed    ");
  ASSERT_EQ(Program().request, kRequestWritten);
  EXPECT_EQ(storage::Pointer(TypesFile()), number);
  EXPECT_EQ(AllTypes(), (std::vector<TypeRow>{{"A", "VH", "Genre row"}, {"B", "DV", "Digital"}}));
}

TEST_F(CodeForms, DeleteShowsTheRowAndTakesOnlyEnter) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int beeps;
    bool deleted;
  };
  // In the third case x, Down and F5 each beep once and leave the form waiting, hence 3 beeps
  // before Enter deletes.
  const Case cases[] = {
      {"Enter", {kKeyEnter}, 0, true},
      {"Ctrl-Enter", {kKeyCtrlEnter}, 0, true},
      {"other keys beep, then Enter", {'x', kKeyDown, kKeyF5, kKeyEnter}, 3, true},
      {"Esc", {kKeyEsc}, 0, false},
      {"Ctrl-Esc", {kKeyCtrlEsc}, 0, false},
  };
  const FormCase& c = kFormCases[2];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NextCase();
    const int32_t number = AddType({"C", "ST", "Stereo"});
    for (int key : k.keys) script().Key(key);
    const int beeps = keyboard().beep_count();
    CallForm(c, kRequestDelete, number);
    EXPECT_TRUE(script().Done());
    EXPECT_EQ(Message(c, At(0)), "    Press Enter to Delete     ");
    EXPECT_EQ(Cells(At(0), place_.top + c.code_row - 1, place_.left + c.entry_column - 1, 2), "ST");
    EXPECT_EQ(Cells(At(0), place_.top + c.code_row + 1, place_.left + c.entry_column - 1, 6), "Stereo");
    EXPECT_EQ(keyboard().beep_count(), beeps + k.beeps);
    // The request is how the caller learns the outcome: it turns into kRequestWritten after a
    // delete that took place and otherwise keeps its value.
    EXPECT_EQ(Program().request, k.deleted ? kRequestWritten : kRequestDelete);
    EXPECT_EQ(storage::Records(TypesFile()), k.deleted ? 0 : 1);
    // Removes the row a cancelled delete left behind, so that the next case counts from zero
    // again. Delete works on the current record, hence the Get.
    if (!k.deleted) {
      storage::Get(TypesFile(), number);
      storage::Delete(TypesFile());
    }
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

// Codes need not be unique within a table. Ctrl-Enter in the code completes the form at once,
// which leaves the description blank.
TEST_F(CodeForms, TheSameCodeMayBeAddedTwice) {
  const FormCase& c = kFormCases[3];
  for (int i = 0; i < 2; ++i) {
    NextCase();
    script().Text("WS").Key(kKeyCtrlEnter);
    CallForm(c, kRequestAdd);
    EXPECT_EQ(Program().request, kRequestWritten);
  }
  EXPECT_EQ(AllTypes(), (std::vector<TypeRow>{{"D", "WS", ""}, {"D", "WS", ""}}));
}

TEST_F(CodeForms, AFailedWriteStopsWithTheErrorTextAndIsNotTakenForWritten) {
  // A change without a current record: PUT sets error 33. The stop window
  // shows the text; Enter goes on and the form returns without the write.
  script().Text("AB").Key(kKeyCtrlEnter).Key(kKeyEnter);
  storage::Clear(TypesFile());
  Program().request = kRequestChange;
  ADD_GENRE();
  // The last key taken is the Enter that dismisses the stop window, so the last shot shows that
  // window.
  const Shot& in_window = shots().back();
  EXPECT_EQ(in_window.key, kKeyEnter);
  EXPECT_EQ(Cells(in_window.frame, 11, 35, 12), "Program Stop");
  EXPECT_EQ(Cells(in_window.frame, 13, 30, 22), "'RECORD NOT AVAILABLE'");
  // Still the change request: a caller that tests for kRequestWritten does not take the failed
  // write for a success.
  EXPECT_EQ(Program().request, kRequestChange);
  EXPECT_EQ(storage::Records(TypesFile()), 0);
}

}  // namespace
}  // namespace app::testing
