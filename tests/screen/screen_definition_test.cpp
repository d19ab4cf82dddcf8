/*
 * Checks a screen's element table without opening the screen. Run-coded text must decode to the
 * exact cells, and a finished ScreenDefinition must number its fields, tie items to their menus
 * and turn an occurrence number into row and column offsets. Those questions are put to one shared
 * sample table, ListLike. Broken tables then go to the constructor, which must halt with a place
 * that names the screen and the faulty element.
 */
#include "screen/screen_definition.h"

#include <gtest/gtest.h>

#include <string>

namespace screen {
namespace {

TEST(ScreenDefinition, RunCodedTextDecodes) {
  // A run is three bytes: 0xFF, the character, then the count, so 0x50 here gives 80 cells.
  EXPECT_EQ(DecodeText("\xFF\xB0\x50", true), std::string(80, '\xB0'));
  EXPECT_EQ(DecodeText("A\xFF-\x03Z", true), "A---Z");
  // The length 5 is passed because the zero count byte would otherwise end the C string before the
  // Z.
  EXPECT_EQ(DecodeText(std::string("A\xFF-\x00Z", 5), true), "AZ");  // a run of 0
  EXPECT_EQ(DecodeText("AB\xFF\x41", true), "AB");                   // a cut-short run is nothing
  EXPECT_EQ(DecodeText("A\xFF\x41", false), "A\xFF\x41");
  Element e = Text(3, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC9), screen::Copies(0xCD, 26), Ch(0xBB), screen::Copies(0xB0, 50)});
  EXPECT_EQ(e.DecodedText(), "\xB0\xB0\xC9" + std::string(26, '\xCD') + "\xBB" + std::string(50, '\xB0'));
  EXPECT_EQ(e.length, 80);
  // Transparent cells decode to zero bytes, hence the explicit length 4 for the expected string.
  EXPECT_EQ(Text(1, 1, {Ch('A'), Transparent(2), Ch('B')}).DecodedText(), std::string("A\0\0B", 4));
  // 0xFF as a character survives coding.
  EXPECT_EQ(Text(1, 1, {Ch(0xFF), Ch('x')}).DecodedText(), "\xFFx");
  // clang-format off
  EXPECT_EQ(Text(1, 1, "a\xFF" "b").DecodedText(), "a\xFF" "b");
  // clang-format on
}

ScreenDefinition ListLike() {
  // Fields come from elements 1, 2, 4 and 7; the other elements have an element number but no
  // field number.
  return ScreenDefinition({.name = "LIST", .rows = 0},
                          {
                              PositionMarker(22, 56),                                            // 1: field 1
                              PositionMarker(22, 56),                                            // 2: field 2
                              RepeatGroup(7, 1, 14),                                             // 3
                              SelectionBar(7, 2, 1, 69).In(3).Back(Variable::Constant(-16385)),  // 4: field 3
                              PictureDisplay(7, 3, pictures::kNumeric4).In(3),                   // 5
                              DisplayVariable(7, 11, 30).In(3),                                  // 6
                              Menu(25, 1, 2),                                                    // 7: field 4
                              MenuItem(10, 2, "One"),                                            // 8
                              MenuItem(11, 2, "Two"),                                            // 9
                              RepeatGroup(2, 5, 3, 2, 2, 10),                                    // 10
                              Text(2, 5, "x").In(10),                                            // 11
                          });
}

TEST(ScreenDefinition, FieldsAreNumberedInElementOrder) {
  ScreenDefinition d = ListLike();
  ASSERT_EQ(d.field_count(), 4);
  EXPECT_EQ(d.field_element(1), 1);
  EXPECT_EQ(d.field_element(3), 4);
  EXPECT_EQ(d.field_element(4), 7);
  EXPECT_EQ(d.field_number(4), 3);
  EXPECT_EQ(d.field_number(5), 0);
  EXPECT_TRUE(d.field(1).is_position_marker());
  // A group records the first and last field inside it: group 3 holds just the bar, field 3, while
  // group 10 holds only a text and so has 0.
  EXPECT_EQ(d.element(3).first_field, 3);
  EXPECT_EQ(d.element(3).last_field, 3);
  EXPECT_EQ(d.element(10).first_field, 0);
  EXPECT_EQ(d.menu_items(7), (std::vector<int>{8, 9}));
  EXPECT_EQ(d.menu_of(9), 7);
  EXPECT_EQ(d.menu_of(6), 0);
}

TEST(ScreenDefinition, OccurrencesRunDownFirstThenAcross) {
  ScreenDefinition d = ListLike();
  EXPECT_EQ(d.occurrences(5), 14);
  EXPECT_EQ(d.occurrences(1), 1);
  EXPECT_EQ(d.row_offset(5, 1), 0);
  EXPECT_EQ(d.row_offset(5, 14), 13);
  EXPECT_EQ(d.occurrences(11), 6);
  struct Case {
    int k, row, column;
  };
  // Group 10 has 3 rows and 2 columns, with steps of 2 and 10. Occurrence 6 is index 5: 5 % 3 = 2
  // steps down gives row offset 4, and 5 / 3 = 1 step across gives column offset 10.
  for (Case c : {Case{1, 0, 0}, Case{2, 2, 0}, Case{3, 4, 0}, Case{4, 0, 10}, Case{6, 4, 10}}) {
    EXPECT_EQ(d.row_offset(11, c.k), c.row) << "occurrence " << c.k;
    EXPECT_EQ(d.column_offset(11, c.k), c.column) << "occurrence " << c.k;
  }
}

}  // namespace
}  // namespace screen

#include "screen_test_fixture.h"

namespace screen {
namespace {

using DefinitionFaults = ScreenTest;

TEST_F(DefinitionFaults, ABrokenTableHaltsNamingTheElement) {
  struct Case {
    const char* what;
    std::vector<Element> elements;
    std::string place;
  };
  // The place names the element that breaks the rule. A menu that counts more items than follow it
  // is itself named, but a text standing among the items is named as the intruder, element 3.
  const std::vector<Case> cases = {
      {"group names a text", {Text(1, 1, "a"), Text(2, 1, "b").In(1)}, "SCREEN BAD ELEMENT 2"},
      {"group beyond the table", {Text(2, 1, "b").In(7)}, "SCREEN BAD ELEMENT 1"},
      {"item without menu", {MenuItem(1, 1, "x")}, "SCREEN BAD ELEMENT 1"},
      {"menu counts too many", {Menu(1, 1, 2), MenuItem(1, 1, "x")}, "SCREEN BAD ELEMENT 1"},
      {"other element among items", {Menu(1, 1, 2), MenuItem(1, 1, "x"), Text(1, 1, "y")}, "SCREEN BAD ELEMENT 3"},
      {"bar without size", {SelectionBar(1, 1, 0, 5)}, "SCREEN BAD ELEMENT 1"},
      {"row 0", {Text(0, 1, "a")}, "SCREEN BAD ELEMENT 1"},
  };
  for (const Case& c : cases) {
    try {
      ScreenDefinition d({.name = "BAD", .rows = 0}, c.elements);
      ADD_FAILURE() << c.what << ": no halt";
    } catch (const HaltCaught& h) {
      EXPECT_EQ(h.info.error_code, 1008) << c.what;
      EXPECT_EQ(h.info.place, c.place) << c.what;
    }
  }
  try {
    // The display has 25 rows, so the window size alone must halt, even with an empty element
    // table.
    ScreenDefinition d({.name = "BIG", .rows = 26, .columns = 10}, {});
    ADD_FAILURE() << "a window of 26 rows";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.info.error_code, 1008);
  }
}

}  // namespace
}  // namespace screen
