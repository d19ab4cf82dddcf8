#include "screen/colour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "screen/screen_definition.h"

namespace screen {
namespace {

std::string Hex(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override { Colours() = ColourState{}; }
  void TearDown() override { Colours() = ColourState{}; }
};

TEST_F(ColourTest, MonochromeMapping) {
  struct Case {
    uint8_t in, out;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {0x1F, 0x0F}, {0x0E, 0x0F}, {0x00, 0x00}, {0x70, 0x70}, {0x01, 0x01}, {0x14, 0x07},
      // bright on light grey, blink and bright kept, fg = bg, black on colour
      {0x7F, 0x78}, {0x9E, 0x8F}, {0x11, 0x00}, {0x09, 0x09}, {0x40, 0x70}, {0x87, 0x87},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(MonochromeColour(c.in)), Hex(c.out)) << "attribute " << Hex(c.in);
  }
}

TEST_F(ColourTest, OverrideFormula) {
  EXPECT_EQ(Hex(OverrideAttribute(7, 0)), "0x07");
  EXPECT_EQ(Hex(OverrideAttribute(15, 1)), "0x1F");
  EXPECT_EQ(Hex(OverrideAttribute(0x1E, 1)), "0x9E");  // foreground bit 4 is blink
  EXPECT_EQ(Hex(OverrideAttribute({}, 1)), "0x17");    // foreground 7 stands in
  EXPECT_EQ(Hex(OverrideAttribute(14, {})), "0x0E");   // background 0 stands in
  EXPECT_EQ(Hex(OverrideAttribute(3, 9)), "0x13");     // background & 7
}

TEST_F(ColourTest, ReverseKeepsBrightAndBlink) {
  EXPECT_EQ(Hex(ReverseColour(0x1F)), "0x79");
  EXPECT_EQ(Hex(ReverseColour(0x9E)), "0xE9");
  EXPECT_EQ(Hex(ReverseColour(0x07)), "0x70");
}

TEST_F(ColourTest, ElementColoursFromBeneathWithReverseSelection) {
  // A menu item on white on blue: normal 0x1F, selected blue on light grey.
  EXPECT_EQ(WorkOutElementColours(kFieldFlags, 0x00, 0x00, 0x1F), (ElementColours{0x1F, 0x71}));
  // Own colour with blink, bright and reverse flags.
  EXPECT_EQ(WorkOutElementColours(kBlink | kBright, 0x14, 0x70, 0x00), (ElementColours{0x9C, 0x70}));
  EXPECT_EQ(WorkOutElementColours(kReverse, 0x14, 0x2E, 0x00), (ElementColours{0x41, 0x2E}));
}

TEST_F(ColourTest, SelectedEqualToNormalFallsBackToReverse) {
  // Override 0x17 selected form is 0x71; a field painted 0x71 beneath would
  // then not show its selection, so the reverse of its normal colour is used.
  Colours().override_on = true;
  Colours().override_colour = 0x17;
  EXPECT_EQ(WorkOutElementColours(kFieldFlags, 0x00, 0x00, 0x71), (ElementColours{0x71, 0x17}));
  // Without flag 0x0040 the selected colour may equal the normal one.
  EXPECT_EQ(WorkOutElementColours(kFromBeneath, 0x00, 0x00, 0x71), (ElementColours{0x71, 0x71}));
}

TEST_F(ColourTest, MonochromeAppliesToNormalAndSelected) {
  Colours().monochrome = true;
  EXPECT_EQ(WorkOutElementColours(kFieldFlags, 0, 0, 0x1F), (ElementColours{0x0F, 0x70}));
  EXPECT_EQ(WorkOutElementColours(0, 0x0E, 0x1E, 0), (ElementColours{0x0F, 0x0F}));
}

TEST_F(ColourTest, LightGreyOverrideGivesBlackOnLightGreySelection) {
  Colours().override_on = true;
  Colours().override_colour = OverrideAttribute(7, 0);
  // From beneath: the areas were painted in the override colour.
  EXPECT_EQ(WorkOutElementColours(kFieldFlags, 0x1E, 0x00, 0x07), (ElementColours{0x07, 0x70}));
  // Own colour: replaced by the override; selected byte by its swapped form.
  EXPECT_EQ(WorkOutElementColours(0, 0x1E, 0x4F, 0x00), (ElementColours{0x07, 0x70}));
  EXPECT_EQ(Hex(WorkOutScreenColour(0, 0x1F, 0x00)), "0x07");
  EXPECT_EQ(Hex(WorkOutAreaColour(kAreaFlags, 0x0E)), "0x07");
}

TEST_F(ColourTest, ScreenColour) {
  EXPECT_EQ(Hex(WorkOutScreenColour(0, 0x1F, 0x4E)), "0x1F");
  EXPECT_EQ(Hex(WorkOutScreenColour(kFromBeneath, 0x1F, 0x4E)), "0x4E");
  EXPECT_EQ(Hex(WorkOutScreenColour(kBright | kBlink, 0x17, 0x00)), "0x9F");
  Colours().monochrome = true;
  EXPECT_EQ(Hex(WorkOutScreenColour(0, 0x1F, 0x00)), "0x0F");
}

TEST_F(ColourTest, OutputTableIsIdentity) {
  const OutputColourTable& table = OutputColours();
  for (int i = 0; i < 32; ++i) ASSERT_EQ(table.entry(i), i);
  for (int a = 0; a < 256; ++a) {
    ASSERT_EQ(table.Map(static_cast<uint8_t>(a)), a) << Hex(a);
  }
}

}  // namespace
}  // namespace screen
