// The pause field: its prompt over the cells beneath, one key, the cells
// put back.

#include <gtest/gtest.h>

#include <string>

#include "accept_test_fixture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using PauseFieldTest = AcceptTest;

// ABOUT's shape: marker, pause field, marker.
const ScreenDefinition& AboutLike() {
  static const ScreenDefinition def(
      PlainHeader(),
      {Text(21, 1, "................................................................"), PositionMarker(21, 77),
       PauseField(21, 20, "Press ENTER to continue or ESC to return").Colour(0x0E).Flags(0), PositionMarker(21, 60)});
  return def;
}

TEST_F(PauseFieldTest, ShowsThePromptWaitsForOneKeyAndPutsTheCellsBack) {
  OpenScreen open(AboutLike());
  const std::string before = Chars(21, 1, 64);
  EXPECT_EQ(Accept(), 1);
  script.Keys({kKeyF1, 'x'});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(KeyCode(), 'x');
  ASSERT_EQ(snapshots().size(), 1u);
  const Frame& during = snapshots()[0].frame;
  EXPECT_EQ(Chars(during, 21, 20, 40), "Press ENTER to continue or ESC to return");
  EXPECT_EQ(Attr(during, 21, 20), 0x0E);
  EXPECT_EQ(Chars(during, 21, 19, 1), ".");
  EXPECT_FALSE(snapshots()[0].cursor.visible);
  EXPECT_EQ(Chars(21, 1, 64), before);
  EXPECT_EQ(Attr(21, 20), kNormal);
}

TEST_F(PauseFieldTest, EscAndUpGoBackEveryOtherKeyGoesForward) {
  struct Case {
    int key;
    int returned;
  };
  const Case cases[] = {{kKeyEsc, 1}, {kKeyUp, 1}, {kKeyEnter, 2}, {kKeyDown, 2}, {'a', 2}, {kKeyF5, 2}};
  for (const Case& c : cases) {
    OpenScreen open(AboutLike());
    EXPECT_EQ(Accept(), 1);
    script.Key(c.key);
    // Back falls to field 1 (the marker never counts as entered) without a beep.
    EXPECT_EQ(Accept(), c.returned) << "key " << c.key;
    EXPECT_EQ(KeyCode(), c.key);
    EXPECT_EQ(Beeps(), 0);
    if (c.returned == 2) {
      EXPECT_EQ(Accept(), 3) << "key " << c.key;  // the marker after it
    }
  }
}

TEST_F(PauseFieldTest, EmptyPromptShowsNothing) {
  ScreenDefinition def(PlainHeader(), {Text(3, 1, "abcdef"), PauseField(3, 2, "")});
  OpenScreen open(def);
  script.Keys({kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Chars(snapshots()[0].frame, 3, 1, 6), "abcdef");
}

}  // namespace
}  // namespace screen
