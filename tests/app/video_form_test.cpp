// ADD_VIDEO: its screen, and the form driven with scripted keys on files
// made by the storage engine.

#include "app/video_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "grid_test_util.h"
#include "screen/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/file_statements.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

namespace grid = screen::grid;
using namespace screen;

const std::map<char, uint8_t> kLegend = {
    {'y', 0x0E}, {'w', 0x1F}, {'Y', 0x1E}, {'r', 0x1C},
};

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

class VideoFormScreen : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    UseProgramKeyWiring();
    CreateCatalogue();
  }
};

TEST_F(VideoFormScreen, OpensWithItsLabelsBoxAndColours) {
  int message_line = 0;
  const ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  OpenScreen screen(definition);
  EXPECT_TRUE(grid::Matches(frame(), {.text = kFormText, .colours = kFormColours, .legend = kLegend}));
  EXPECT_EQ(definition.field_count(), 23);
  EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic("ADD"));
  // The message line is bright on its colour area.
  ShowDisplayText(message_line, "     Record will be Added     ");
  EXPECT_EQ(Cells(frame(), 4, 26, 30), "     Record will be Added     ");
  EXPECT_EQ(frame().At(4, 31).attr, 0x1C);
}

// Every field: where it is, what it edits, its picture, flags and help.
TEST_F(VideoFormScreen, HasTheTwentyThreeFieldsInOrder) {
  struct Case {
    int field;
    ElementKind kind;
    int row, column;
    int width;             // display width (0: no picture)
    uint16_t flags;        // upper, trim and keypad bits
    const char* help;      // "" for none
  };
  const uint16_t kUpper = kUpperCase, kTrim = kLeftJustify;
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
  ASSERT_EQ(definition.field_count(), 23);
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field));
    const Element& e = definition.field(c.field);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(RowOfField(c.field), c.row);
    EXPECT_EQ(ColumnOfField(c.field), c.column);
    if (c.kind == ElementKind::kEntryField) {
      EXPECT_EQ(WidthOfField(c.field), c.width);
      EXPECT_EQ(e.is_position_marker(), c.width == 0);
    }
    if (c.kind == ElementKind::kTextBox) {
      EXPECT_EQ(e.rows, 3);
      EXPECT_EQ(e.columns, c.width);
    }
    EXPECT_EQ(e.flags & (kUpperCase | kLeftJustify | kKeypad), c.flags);
    EXPECT_EQ(e.help.is_none() ? std::string() : e.help.GetText(), c.help);
  }
  // A pause field with an empty prompt shows nothing.
  EXPECT_EQ(definition.field(23).prompt.GetText(), "");
}

// Displaying the fields shows the record buffer and its memo in place.
TEST_F(VideoFormScreen, DisplaysTheRecordAndItsThreeLinesOfComments) {
  const std::string line1(70, 'a'), line2 = "second line", line3 = "Am\x82lie";
  Video v{.index = 12, .segment = 3, .title = "Title", .subtitle = "Sub", .mpaa = "R", .star = "***",
          .genre = "DR", .media = "VH", .sound = "ST", .image = "CO", .year = 1991, .start = 100, .stop = 2200,
          .speed = "SP", .starring = "Star", .costarring = "Co", .producer = "Prod", .director = "Dir",
          .studio = "Studio", .comments = line1 + line2 + std::string(70 - line2.size(), ' ') + line3};
  const int32_t number = AddVideo(v);
  storage::Get(VideoFile(), number);
  int message_line = 0;
  const ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  OpenScreen screen(definition);
  DisplayFields();
  struct Shown {
    int row, column;
    const char* text;
  };
  const Shown shown[] = {
      {6, 26, "  12"}, {6, 49, " 3"}, {7, 26, "Title "}, {8, 26, "Sub "}, {9, 26, "R    "}, {9, 47, "***  "},
      {10, 26, "DR"}, {10, 37, "VH"}, {10, 48, "ST"}, {10, 59, "CO"}, {11, 26, "1991"}, {12, 26, " 100"},
      {12, 46, "2200"}, {12, 60, "SP "}, {13, 26, "Star "}, {14, 26, "Co "}, {15, 26, "Prod "},
      {16, 26, "Dir "}, {17, 26, "Studio "}, {22, 6, "second line "},
  };
  for (const Shown& s : shown) {
    const std::string text = s.text;
    EXPECT_EQ(Cells(frame(), s.row, s.column, static_cast<int>(text.size())), text)
        << "row " << s.row << " column " << s.column;
  }
  EXPECT_EQ(Cells(frame(), 21, 6, 70), line1);
  EXPECT_EQ(Cells(frame(), 23, 6, 7), line3 + " ");
  EXPECT_EQ(Cells(frame(), 21, 76, 1), " ");
}

}  // namespace
}  // namespace app::testing
