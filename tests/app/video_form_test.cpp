// ADD_VIDEO: its screen, and the form driven with scripted keys on files
// made by the storage engine.

#include "app/video_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "runtime/error_codes.h"
#include "runtime/options.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "types_test_support.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

namespace grid = screen::grid;
using namespace screen;

// The letters used in kFormColours, each standing for one text-mode attribute byte: background in
// the high four bits, foreground in the low four. The case of the letter carries meaning: y is
// yellow on black, for the rows outside the box, and Y is yellow on blue, for the labels inside
// it.
const std::map<char, uint8_t> kLegend = {
    {'y', 0x0E},
    {'w', 0x1F},
    {'Y', 0x1E},
    {'r', 0x1C},
};

// The form as it opens, with no field displayed yet. The 25 entries are screen rows 1 to 25, so
// row r is entry r - 1: "Index Number" is in the sixth entry and stands on row 6, from column 6.
// The frame characters take several bytes each in UTF-8, so a position in one of these strings is
// not a screen column.
const std::vector<std::string> kFormText = {
    "[ADD/CHANGE]                      ReelKeeperMax                                 ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                        Maintain Video Database Record                        ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║    Index Number               Segment Number                                 ║",
    "║    Title                                                                     ║",
    "║    Subtitle                                                                  ║",
    "║    MPAA Rating                ***** Rating                                   ║",
    "║    Genre                    Media      Sound      Image                      ║",
    "║    Year of Release                                                           ║",
    "║    Counter Start             Counter Stop        Speed                       ║",
    "║    Starring Actor                                                            ║",
    "║    Costarring                                                                ║",
    "║    Producer                                                                  ║",
    "║    Director                                                                  ║",
    "║    Releasing Studio                                                          ║",
    "║                                                                              ║",
    "╟───────────────────────────────────COMMENTS───────────────────────────────────╢",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                Press Ctrl-ENTER to accept    Ctrl-ESC to cancel                ",
};

// One legend letter per screen cell, in the same row order as kFormText. Row 4 is blank in the
// text but already red in columns 26 to 55: that is the 30-column area where the message line
// appears, and its colour is there before any message is shown.
const std::vector<std::string> kFormColours = {
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwYYYYYwwwwwwYYYYYwwwwwwYYYYYwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwYYYYYYYYYYYYwwwwwwwwYYYYYYwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwYYYYYYYYYYYYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwYYYYYYYYwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
};

// Tests of the screen definition itself: they open it and look at the frame without running the
// form, so no keys are scripted here.
class VideoFormScreen : public AppTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called by hand before the
    // catalogue is created.
    AppTest::SetUp();
    CreateCatalogue();
  }
};

TEST_F(VideoFormScreen, OpensWithItsLabelsBoxAndColours) {
  // BuildVideoFormScreen fills this in with the handle of the message line, which ShowDisplayText
  // needs later to write on it.
  int message_line = 0;
  // Declared before the OpenScreen made from it, so it is destroyed after it and the open screen
  // does not outlive its definition.
  const ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  OpenScreen screen(definition);
  // This comparison has to come before the message is shown, because kFormText expects row 4 to be
  // blank.
  EXPECT_TRUE(grid::Matches(frame(), {.text = kFormText, .colours = kFormColours, .legend = kLegend}));
  EXPECT_EQ(definition.field_count(), 23);
  // The expected name goes through NormalizeHelpTopic as well, so the check does not depend on how
  // a topic is spelled once it is stored.
  EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic("ADD"));
  // The message line is bright on its colour area.
  ShowDisplayText(message_line, "     Record will be Added     ");
  EXPECT_EQ(Cells(frame(), 4, 26, 30), "     Record will be Added     ");
  // The message starts at column 26 with five spaces, so column 31 holds the R of "Record": the
  // colour is checked under a visible letter.
  EXPECT_EQ(frame().At(4, 31).attr, 0x1C);
}

// Every field: where it is, what it edits, its picture, flags and help.
TEST_F(VideoFormScreen, HasTheTwentyThreeFieldsInOrder) {
  // One expected field. Field numbers, rows and columns count from 1, and the width of a text box
  // is its number of columns.
  struct Case {
    int field;
    ElementKind kind;
    int row, column;
    int width;         // display width (0: no picture)
    uint16_t flags;    // upper, trim and keypad bits
    const char* help;  // "" for none
  };
  // Short names for the table below. Trim is the left-justify bit.
  const uint16_t kUpper = kUpperCase, kTrim = kLeftJustify;
  // The table follows the order in which Enter moves through the form, and the scripts further
  // down rely on that order. Field 1 stands at column 56, just after the message area (26 + 30).
  // Fields 22 and 23 share column 76, just after the comments box (6 + 70). Adding or moving a
  // field here means recounting the Enters in the scripts.
  const Case cases[] = {
      {1, ElementKind::kEntryField, 4, 56, 0, 0, ""},
      {2, ElementKind::kEntryField, 6, 26, 4, kKeypad, "INDEX"},
      {3, ElementKind::kEntryField, 6, 49, 2, kKeypad, "SEG"},
      {4, ElementKind::kEntryField, 7, 26, 30, kTrim, "TITLE"},
      {5, ElementKind::kEntryField, 8, 26, 30, kTrim, "SUBTITLE"},
      {6, ElementKind::kEntryField, 9, 26, 5, kUpper | kTrim, "MPAA"},
      {7, ElementKind::kEntryField, 9, 47, 5, kUpper | kTrim, "STAR"},
      {8, ElementKind::kEntryField, 10, 26, 2, kUpper | kTrim, "GENRE"},
      {9, ElementKind::kEntryField, 10, 37, 2, kUpper | kTrim, "MEDIA"},
      {10, ElementKind::kEntryField, 10, 48, 2, kUpper | kTrim, "SOUND"},
      {11, ElementKind::kEntryField, 10, 59, 2, kUpper | kTrim, "IMAGE"},
      {12, ElementKind::kEntryField, 11, 26, 4, kKeypad, "YEAR"},
      {13, ElementKind::kEntryField, 12, 26, 4, kKeypad, "START"},
      {14, ElementKind::kEntryField, 12, 46, 4, kKeypad, "STOP"},
      {15, ElementKind::kEntryField, 12, 60, 3, kUpper | kTrim, "SPEED"},
      {16, ElementKind::kEntryField, 13, 26, 25, kTrim, "STARRING"},
      {17, ElementKind::kEntryField, 14, 26, 25, kTrim, "COSTARRI"},
      {18, ElementKind::kEntryField, 15, 26, 25, kTrim, "PRODUCER"},
      {19, ElementKind::kEntryField, 16, 26, 25, kTrim, "DIRECTOR"},
      {20, ElementKind::kEntryField, 17, 26, 25, kTrim, "STUDIO"},
      {21, ElementKind::kTextBox, 21, 6, 70, 0, "COMMENTS"},
      {22, ElementKind::kEntryField, 21, 76, 0, 0, ""},
      {23, ElementKind::kPauseField, 21, 76, 0, 0, ""},
  };
  int message_line = 0;
  const ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  OpenScreen screen(definition);
  // An assertion that ends the test, because the loop asks for fields by number and must not ask
  // for one that does not exist.
  ASSERT_EQ(definition.field_count(), 23);
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field));
    const Element& e = definition.field(c.field);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(RowOfField(c.field), c.row);
    EXPECT_EQ(ColumnOfField(c.field), c.column);
    // Only entry fields have a picture to measure. A width of 0 in the table means there is none,
    // and such a field must report itself as a position marker.
    if (c.kind == ElementKind::kEntryField) {
      EXPECT_EQ(WidthOfField(c.field), c.width);
      EXPECT_EQ(e.is_position_marker(), c.width == 0);
    }
    // The height is not in the table because there is a single text box: three rows of 70, which
    // makes room for 210 characters of comments.
    if (c.kind == ElementKind::kTextBox) {
      EXPECT_EQ(e.rows, 3);
      EXPECT_EQ(e.columns, c.width);
    }
    // The mask keeps the three bits the table describes. Any other flag on the element is ignored
    // here, so a change to one does not fail this test.
    EXPECT_EQ(e.flags & (kUpperCase | kLeftJustify | kKeypad), c.flags);
    // A field without help is turned into an empty string first, to match the "" in the table; the
    // text is asked for only when there is one.
    EXPECT_EQ(e.help.is_none() ? std::string() : e.help.GetText(), c.help);
  }
  // A pause field with an empty prompt shows nothing.
  EXPECT_EQ(definition.field(23).prompt.GetText(), "");
}

// Displaying the fields shows the record buffer and its memo in place.
TEST_F(VideoFormScreen, DisplaysTheRecordAndItsThreeLinesOfComments) {
  // Three different kinds of line: one that fills its 70 columns exactly, one that needs padding,
  // and a short last one. \x82 is é in code page 437, the character set of the display; the escape
  // ends at the l, which is not a hexadecimal digit.
  const std::string line1(70, 'a'), line2 = "second line", line3 = "Am\x82lie";
  // The comments are one string without line breaks. Line n starts at offset 70 * (n - 1), so the
  // second line is padded with 70 - 11 = 59 spaces to make the third start at offset 140. Without
  // the padding, line three would begin in the middle of row 22.
  Video v{.index = 12,
          .segment = 3,
          .title = "Title",
          .subtitle = "Sub",
          .mpaa = "R",
          .star = "***",
          .genre = "DR",
          .media = "VH",
          .sound = "ST",
          .image = "CO",
          .year = 1991,
          .start = 100,
          .stop = 2200,
          .speed = "SP",
          .starring = "Star",
          .costarring = "Co",
          .producer = "Prod",
          .director = "Dir",
          .studio = "Studio",
          .comments = line1 + line2 + std::string(70 - line2.size(), ' ') + line3};
  const int32_t number = AddVideo(v);
  // Reading the record puts it in the file's record buffer, which is what the fields display. This
  // has to happen before DisplayFields.
  storage::Get(VideoFile(), number);
  int message_line = 0;
  const ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  OpenScreen screen(definition);
  DisplayFields();
  struct Shown {
    int row, column;
    const char* text;
  };
  // Numbers are expected right-aligned in their width, so 12 in four columns is "  12". Most texts
  // carry one or more trailing spaces, so that the cells after the value are checked to be blank
  // too.
  const Shown shown[] = {
      {6, 26, "  12"},  {6, 49, " 3"},     {7, 26, "Title "}, {8, 26, "Sub "},     {9, 26, "R    "},
      {9, 47, "***  "}, {10, 26, "DR"},    {10, 37, "VH"},    {10, 48, "ST"},      {10, 59, "CO"},
      {11, 26, "1991"}, {12, 26, " 100"},  {12, 46, "2200"},  {12, 60, "SP "},     {13, 26, "Star "},
      {14, 26, "Co "},  {15, 26, "Prod "}, {16, 26, "Dir "},  {17, 26, "Studio "}, {22, 6, "second line "},
  };
  for (const Shown& s : shown) {
    const std::string text = s.text;
    // The width compared is the length of the expected text, so cells beyond it are not looked at.
    EXPECT_EQ(Cells(frame(), s.row, s.column, static_cast<int>(text.size())), text)
        << "row " << s.row << " column " << s.column;
  }
  EXPECT_EQ(Cells(frame(), 21, 6, 70), line1);
  // "Am\x82lie" is six characters; the seventh cell shows that the rest of the last line is blank
  // although the stored comments end there.
  EXPECT_EQ(Cells(frame(), 23, 6, 7), line3 + " ");
  // The cell where the position marker and the pause field stand. Neither of them may draw
  // anything.
  EXPECT_EQ(Cells(frame(), 21, 76, 1), " ");
}

// Tests of the running form. ADD_VIDEO takes its keys from script() and returns only when the form
// is left, so the whole script has to be loaded before the call. Each key taken adds one entry to
// shots(), the display and cursor just before that key acts. Every character given to Text counts
// as one key, which is what the shot numbers in the tests are based on.
class VideoFormTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateCatalogue();
  }
  // Calls the form as a list does: a cleared record for an add, the record
  // read (and current) for a change or a delete.
  void CallForm(int16_t request, int32_t record = 0) {
    // Record 0 stands for no record, which is why it is the default used by the adds.
    if (record == 0) {
      storage::Clear(VideoFile());
    } else {
      storage::Get(VideoFile(), record);
    }
    // The request goes in as the form's mode and comes out as its result: it becomes
    // kRequestWritten when the file was changed, and keeps its value when the form was cancelled
    // or the write failed. It must therefore be set again before each call.
    Program().request = request;
    ADD_VIDEO();
  }
  // The 30 columns of the message area on row 4. The expected texts are padded to 30, so leftovers
  // of a longer message would be noticed.
  std::string Message(const Frame& f) { return Cells(f, 4, 26, 30); }
  // The display as it was when key `n` (from 0) of the script was taken.
  const Frame& At(size_t n) {
    // An ASSERT cannot be used in a function that returns a value. This check reports the failure,
    // and at() then throws instead of reading beyond the end when the script was shorter than the
    // test thinks.
    EXPECT_LT(n, shots().size());
    return shots().at(n).frame;
  }
};

// The record used by the change and delete tests. Fields not named here keep their defaults. Tests
// compare the whole record with this one, so a field changed by accident shows up as well.
const Video kFilm{.index = 12,
                  .segment = 1,
                  .title = "Film",
                  .subtitle = "Old sub",
                  .mpaa = "PG",
                  .genre = "DR",
                  .year = 1990,
                  .comments = "Remarks"};

TEST_F(VideoFormTest, AnUntouchedAddFormRefusesTheZeroIndexNumber) {
  // Both ways of accepting are tried on the untouched index number: Enter, which would end the
  // field, and Ctrl-Enter, which would end the form. Esc then leaves.
  script().Key(kKeyEnter).Key(kKeyCtrlEnter).Key(kKeyEsc);
  // The beep count runs on, so the test compares it with its value before the call: one beep for
  // each of the two refused keys.
  const int beeps = keyboard().beep_count();
  CallForm(kRequestAdd);
  EXPECT_EQ(keyboard().beep_count(), beeps + 2);
  EXPECT_EQ(Message(At(0)), "     Record will be Added     ");
  // Shot 1 was taken as Ctrl-Enter came and shows the result of the Enter; shot 2 was taken as Esc
  // came and shows the result of the Ctrl-Enter.
  for (size_t shot : {1, 2}) {
    SCOPED_TRACE(shot);
    EXPECT_EQ(shots()[shot].cursor.row, 6);  // still in the index number
    EXPECT_EQ(shots()[shot].cursor.column, 26);
  }
  EXPECT_EQ(storage::Records(VideoFile()), 0);
  // The request still being an add is how the caller learns that nothing was written.
  EXPECT_EQ(Program().request, kRequestAdd);
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(VideoFormTest, AnAddWritesEveryFieldAndThreeLinesOfComments) {
  // Numbers are typed with their leading zeros to fill the picture, because in place mode a bare
  // "31" would become 3100. A full field does not move on by itself, so each one needs its own
  // Enter; a missing Enter would shift the rest of the input by one field.
  script().Text("0031").Key(kKeyEnter).Text("02").Key(kKeyEnter);
  script().Text("Am\x82lie").Key(kKeyEnter).Text("Le fabuleux destin").Key(kKeyEnter);
  // The rating and the codes are typed in lower case and expected in upper case, which comes from
  // the upper-case flag of these fields. The title and the names are stored as typed.
  script().Text("r").Key(kKeyEnter).Text("****").Key(kKeyEnter);
  script().Text("co").Key(kKeyEnter).Text("dv").Key(kKeyEnter).Text("st").Key(kKeyEnter).Text("ws").Key(kKeyEnter);
  script().Text("2001").Key(kKeyEnter).Text("0010").Key(kKeyEnter).Text("0130").Key(kKeyEnter);
  script().Text("sp").Key(kKeyEnter).Text("Audrey Tautou").Key(kKeyEnter).Text("Mathieu Kassovitz").Key(kKeyEnter);
  script().Text("Claudie Ossard").Key(kKeyEnter).Text("Jean-Pierre Jeunet").Key(kKeyEnter);
  script().Text("UGC").Key(kKeyEnter);
  // Inside the comments box Enter goes to the next line, not to the next field. Ctrl-Enter accepts
  // the form from within the box.
  script().Text("Line one").Key(kKeyEnter).Text("Line two").Key(kKeyEnter).Text("Line three").Key(kKeyCtrlEnter);
  CallForm(kRequestAdd);
  EXPECT_EQ(Program().request, kRequestWritten);
  // After the write the file's pointer is the number of the new record. It is checked to be above
  // 0 before it is used to read the record back.
  const int32_t number = storage::Pointer(VideoFile());
  ASSERT_GT(number, 0);
  // Each comment line but the last is stored with its padding: "Line one" is 8 characters and is
  // followed by 62 spaces, which makes 70.
  const Video want{.index = 31,
                   .segment = 2,
                   .title = "Am\x82lie",
                   .subtitle = "Le fabuleux destin",
                   .mpaa = "R",
                   .star = "****",
                   .genre = "CO",
                   .media = "DV",
                   .sound = "ST",
                   .image = "WS",
                   .year = 2001,
                   .start = 10,
                   .stop = 130,
                   .speed = "SP",
                   .starring = "Audrey Tautou",
                   .costarring = "Mathieu Kassovitz",
                   .producer = "Claudie Ossard",
                   .director = "Jean-Pierre Jeunet",
                   .studio = "UGC",
                   .comments = "Line one" + std::string(62, ' ') + "Line two" + std::string(62, ' ') + "Line three"};
  EXPECT_EQ(ReadVideo(number), want);
  EXPECT_EQ(storage::Records(VideoFile()), 1);
}

// The index number typed as a new user types it: "42" is 4200 in place
// mode, as the program has always typed numbers, and 42 under
// REELKPR_NUMBERS=shift; the segment number after it the same way.
TEST_F(VideoFormTest, NumbersAreTypedInPlaceModeOrUnderTheShiftSetting) {
  struct Case {
    bool shift;
    int index, segment;
  };
  // In place mode the digits overwrite the zeros from the left: "42" over 0000 gives 4200, and "1"
  // over 00 gives 10. In shift mode the same keys give 42 and 1.
  for (const Case& c : {Case{false, 4200, 10}, Case{true, 42, 1}}) {
    SCOPED_TRACE(c.shift ? "shift setting" : "place mode");
    NextCase();
    runtime::Options options;
    options.numbers_in_shift_mode = c.shift;
    // The setting is given both to the runtime and to the keyboard, so that the two agree during
    // the round.
    runtime::SetOptions(options);
    keyboard().UseOptions(options);
    script().Text("42").Key(kKeyEnter).Text("1").Key(kKeyEnter).Text("Title").Key(kKeyCtrlEnter);
    CallForm(kRequestAdd);
    EXPECT_EQ(Program().request, kRequestWritten);
    const Video stored = ReadVideo(storage::Pointer(VideoFile()));
    EXPECT_EQ(stored.index, c.index);
    EXPECT_EQ(stored.segment, c.segment);
    // The title follows two number fields, so this shows that typing numbers in shift mode does
    // not leave the keyboard inserting in the text fields after them.
    EXPECT_FALSE(keyboard().insert_mode()) << "the title was typed in insert mode";
  }
  // The options outlive the test, so both places are put back to the defaults; otherwise later
  // tests would type their numbers in shift mode.
  runtime::SetOptions(runtime::Options{});
  keyboard().UseOptions(runtime::Options{});
}

TEST_F(VideoFormTest, CtrlEnterInATypedSubtitleWritesIt) {
  const int32_t number = AddVideo(kFilm);
  // Three Enters pass the index number, the segment number and the title. Ctrl-Home then empties
  // the subtitle before the new one is typed.
  script().Key(kKeyEnter).Key(kKeyEnter).Key(kKeyEnter).Key(kKeyCtrlHome).Text("New sub").Key(kKeyCtrlEnter);
  CallForm(kRequestChange, number);
  EXPECT_EQ(Message(At(0)), "    Record will be Changed    ");
  EXPECT_EQ(Program().request, kRequestWritten);
  // The same record number and a count of one show that the record was rewritten in place and not
  // added a second time.
  EXPECT_EQ(storage::Pointer(VideoFile()), number);
  Video want = kFilm;
  want.subtitle = "New sub";
  EXPECT_EQ(ReadVideo(number), want);
  EXPECT_EQ(storage::Records(VideoFile()), 1);
}

TEST_F(VideoFormTest, DeleteAsksForEnterAndBeepsAtOtherKeys) {
  const int32_t number = AddVideo(kFilm);
  // Neither the letter nor the arrow is an answer to the question, so each beeps and the form
  // keeps waiting; only the Enter deletes.
  script().Key('x').Key(kKeyDown).Key(kKeyEnter);
  const int beeps = keyboard().beep_count();
  CallForm(kRequestDelete, number);
  EXPECT_EQ(Message(At(0)), "    Press Enter to Delete     ");
  EXPECT_EQ(Cells(At(0), 7, 26, 4), "Film");  // the record is shown
  EXPECT_EQ(keyboard().beep_count(), beeps + 2);
  // A delete that was carried out is reported with the same value as a written record.
  EXPECT_EQ(Program().request, kRequestWritten);
  EXPECT_EQ(storage::Records(VideoFile()), 0);
}

TEST_F(VideoFormTest, EscAndCtrlEscLeaveADeleteUndone) {
  const int32_t number = AddVideo(kFilm);
  // Both rounds use the same record, so the second also depends on the first having left it in the
  // file.
  for (int key : {kKeyEsc, kKeyCtrlEsc}) {
    SCOPED_TRACE(key);
    script().Key(key);
    CallForm(kRequestDelete, number);
    EXPECT_EQ(Program().request, kRequestDelete);
    EXPECT_EQ(storage::Records(VideoFile()), 1);
    EXPECT_EQ(ScreenDepth(), 0);
    EXPECT_TRUE(script().Done());
  }
}

TEST_F(VideoFormTest, CtrlEscLeavesAChangeUnwritten) {
  const int32_t number = AddVideo(kFilm);
  // Two Enters lead to the title, where "Other" is typed over the old text. The typed text must
  // not reach the file, which is why the record is read back and compared in full.
  script().Key(kKeyEnter).Key(kKeyEnter).Text("Other").Key(kKeyCtrlEsc);
  CallForm(kRequestChange, number);
  EXPECT_EQ(Program().request, kRequestChange);
  EXPECT_EQ(ReadVideo(number), kFilm);
}

TEST_F(VideoFormTest, F5OutsideTheCodeFieldsOnlyEndsTheField) {
  // Esc backs out of the subtitle, title, segment and index number.
  script().Text("0005").Key(kKeyEnter).Key(kKeyEnter).Key(kKeyF5).Keys({kKeyEsc, kKeyEsc, kKeyEsc, kKeyEsc});
  CallForm(kRequestAdd);
  // F5 in the title (field 4) moved on to the subtitle.
  EXPECT_EQ(shots()[6].cursor.row, 7);
  // Shots 0 to 3 are the digits, 4 and 5 the two Enters, 6 the F5 and 7 the first Esc, so this
  // cursor shows where F5 went.
  EXPECT_EQ(shots()[7].cursor.row, 8);
  EXPECT_EQ(Program().request, kRequestAdd);
  EXPECT_TRUE(script().Done());
  EXPECT_EQ(storage::Records(VideoFile()), 0);
}

TEST_F(VideoFormTest, F5InACodeFieldWithoutAChoiceKeepsTheCodeAndTheField) {
  struct Case {
    int enters;  // Enters after the index number to reach the field
    int row, column;
    char table;
  };
  // The Enter that ends the index number leads to the segment number. Five more pass the segment,
  // title, subtitle, MPAA rating and star rating and reach the genre on row 10; each further one
  // reaches the next code field. The types file is empty in this test, so there is nothing to
  // choose from.
  const Case cases[] = {{5, 10, 26, 'A'}, {6, 10, 37, 'B'}, {7, 10, 48, 'C'}, {8, 10, 59, 'D'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ResetScreenEngineForTests();
    script().Text("0005").Key(kKeyEnter);
    for (int i = 0; i < c.enters; ++i) script().Key(kKeyEnter);
    script().Text("xy").Key(kKeyF5).Key(kKeyCtrlEsc);
    // Earlier rounds may still have their shots in the list, so this round is counted from here.
    const size_t before = shots().size();
    CallForm(kRequestAdd);
    const Shot& after_f5 = shots().back();
    // Four digits and an Enter make 5, then come the Enters to the field, then x, y, F5 and
    // Ctrl-Esc make 4. The exact count shows that F5 did not open anything that took a key of its
    // own.
    ASSERT_EQ(shots().size(), before + 5 + static_cast<size_t>(c.enters) + 4);
    EXPECT_EQ(after_f5.cursor.row, c.row);
    EXPECT_EQ(after_f5.cursor.column, c.column);
    EXPECT_EQ(Cells(after_f5.frame, c.row, c.column, 2), "XY");
    // The form leaves the letter of the table it looked in here, which shows that each code field
    // asks for its own table.
    EXPECT_EQ(Program().lookup_table[0], c.table);
    EXPECT_EQ(Program().request, kRequestAdd);
  }
}

// F5 opens the lookup over the field's table next to the field; Enter on a
// row puts its code in the field, Esc leaves the field as typed.
TEST_F(VideoFormTest, F5InACodeFieldPutsTheChosenCodeInIt) {
  // The last member points to the field of Video that should receive the code, so one loop can
  // check four different fields.
  struct Case {
    int enters;  // Enters after the index number to reach the field
    int column;
    char table;
    std::string Video::*code;
  };
  const Case cases[] = {{5, 26, 'A', &Video::genre},
                        {6, 37, 'B', &Video::media},
                        {7, 48, 'C', &Video::sound},
                        {8, 59, 'D', &Video::image}};
  // Each owner gets ZZ first and then a code of its own, made by moving its letter from A to M: M1
  // for A, N1 for B, O1 for C and P1 for D. The own code shows which table the lookup lists, and
  // the reversed order of adding shows that the rows are sorted by code.
  for (const char owner : {'A', 'B', 'C', 'D'}) {
    const std::string o(1, owner);
    AddType({o, "ZZ", "Last of " + o});
    AddType({o, std::string(1, static_cast<char>(owner + 'M' - 'A')) + "1", "Own of " + o});
  }
  for (const Case& c : cases) {
    for (const bool choose : {true, false}) {
      SCOPED_TRACE(std::string(1, c.table) + (choose ? " chosen" : " left with Esc"));
      NextCase();
      script().Text("0005").Key(kKeyEnter);
      for (int i = 0; i < c.enters; ++i) script().Key(kKeyEnter);
      script().Text("xy").Key(kKeyF5);
      if (choose) {
        // The bar starts on the own code, so one Down reaches ZZ.
        script().Key(kKeyDown).Key(kKeyEnter);
      } else {
        script().Key(kKeyEsc);
      }
      script().Key(kKeyCtrlEnter);
      // Four digits and an Enter, the Enters to the field, then x, y and F5. For the genre that is
      // 5 + 5 + 3 = 13. The number counts from the first shot of the round, so NextCase has to
      // start the shots anew.
      const size_t f5 = 5 + static_cast<size_t>(c.enters) + 3;  // the shot at the first key in the lookup
      CallForm(kRequestAdd);
      ASSERT_GT(shots().size(), f5);
      // The window is placed relative to the field it was opened from, so the texts below are
      // looked up relative to its top left corner and not at fixed cells.
      const WindowPlace place = PlaceWindow(10, c.column, 2, 21, 50);
      const Frame& lookup = At(f5);
      EXPECT_EQ(Cells(lookup, place.top + 1, place.left + 16, 18), "Codes Lookup Table");
      const std::string own = std::string(1, static_cast<char>(c.table + 'M' - 'A')) + "1";
      EXPECT_EQ(Cells(lookup, place.top + 8, place.left + 3, 2), own);
      EXPECT_EQ(Cells(lookup, place.top + 9, place.left + 3, 2), "ZZ");
      const Frame& back = shots().back().frame;  // at the Ctrl-Enter, in the field again
      EXPECT_EQ(Cells(back, 10, c.column, 2), choose ? "ZZ" : "XY");
      if (!choose) {  // back in the field; a choice moves on to the next one
        EXPECT_EQ(shots().back().cursor.row, 10);
        EXPECT_EQ(shots().back().cursor.column, c.column);
      }
      ASSERT_EQ(Program().request, kRequestWritten);
      // Read back from the file through the member pointer, so the code has to be in the right
      // field of the record and not only on the display.
      EXPECT_EQ(ReadVideo(storage::Pointer(VideoFile())).*c.code, choose ? "ZZ" : "XY");
      EXPECT_EQ(ScreenDepth(), 0);
    }
  }
}

TEST_F(VideoFormTest, ACodeInNoTableIsStoredAsTyped) {
  script().Text("0005").Key(kKeyEnter);
  for (int i = 0; i < 5; ++i) script().Key(kKeyEnter);
  // The types file is empty, and a code that is not in it is accepted: the lookup helps with
  // typing but does not restrict it.
  script().Text("qq").Key(kKeyCtrlEnter);
  CallForm(kRequestAdd);
  ASSERT_EQ(Program().request, kRequestWritten);
  EXPECT_EQ(ReadVideo(storage::Pointer(VideoFile())).genre, "QQ");
  EXPECT_EQ(storage::Records(TypesFile()), 0);
}

TEST_F(VideoFormTest, AFailedWriteStopsWithTheErrorTextAndIsNotTakenForWritten) {
  // A change without a current record: PUT sets error 33. The stop window
  // shows the text; Enter goes on, and the form returns without claiming
  // the write.
  script().Text("0005").Key(kKeyCtrlEnter).Key(kKeyEnter);
  storage::Clear(VideoFile());
  Program().request = kRequestChange;
  ADD_VIDEO();
  const Shot& in_window = shots().back();
  // The last key taken was the Enter that answers the stop window, so this shot shows the window
  // still open.
  EXPECT_EQ(in_window.key, kKeyEnter);
  EXPECT_EQ(Cells(in_window.frame, 11, 35, 12), "Program Stop");
  EXPECT_EQ(Cells(in_window.frame, 13, 30, 22), "'RECORD NOT AVAILABLE'");
  EXPECT_EQ(Program().request, kRequestChange);
  EXPECT_EQ(storage::Records(VideoFile()), 0);
}

}  // namespace
}  // namespace app::testing
