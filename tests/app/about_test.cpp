// ABOUT driven from the main menu by scripted keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "app_test_fixture.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "shell_art.h"

namespace app::testing {
namespace {

using namespace screen;

// "About This Program" is the third item: Down, Down, Enter.
const std::vector<int> kOpenAbout = {kKeyDown, kKeyDown, kKeyEnter};

// The window opens against the main menu's field (row 25, column 69): it
// does not fit below or centred above that row, so it ends just above it
// (rows 3 to 24), centred across (columns 2 to 79).
Art AboutWaiting() { return Compose(MainArt(), Art{3, 2, kAboutText, kAboutColours}); }
Art MainWaiting() { return Recolour(MainArt(), 6, 7, 20, 'h'); }

using About = AppTest;

TEST_F(About, PromptKeysCloseTheWindowAndTheMainMenuIsBackOnItsFirstItem) {
  struct Case {
    const char* name;
    int key;
  };
  const Case cases[] = {
      {"Enter", kKeyEnter},
      {"Ctrl-Enter", kKeyCtrlEnter},
      {"Esc", kKeyEsc},
      {"Ctrl-Esc", kKeyCtrlEsc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    for (int key : kOpenAbout) script().Key(key);
    script().Keys({c.key, kKeyEsc});
    const int beeps = keyboard().beep_count();
    MAIN();
    EXPECT_TRUE(script().Done());
    EXPECT_EQ(keyboard().beep_count(), beeps);
    ASSERT_EQ(shots().size(), kOpenAbout.size() + 2);
    const Shot& about = shots()[kOpenAbout.size()];
    EXPECT_TRUE(grid::Matches(about.frame, ToExpected(AboutWaiting())));
    EXPECT_FALSE(about.cursor.visible);
    EXPECT_TRUE(grid::Matches(shots().back().frame, ToExpected(MainWaiting())));
  }
}

TEST_F(About, ALetterBeepsAndLeavesTheWindowUnchanged) {
  for (int key : kOpenAbout) script().Key(key);
  script().Keys({'x', kKeyEnter, kKeyEsc});
  const int beeps = keyboard().beep_count();
  MAIN();
  EXPECT_EQ(keyboard().beep_count(), beeps + 1);
  ASSERT_EQ(shots().size(), kOpenAbout.size() + 3);
  // The prompt is offered again: Enter still meets the window and closes it.
  const Shot& after_letter = shots()[kOpenAbout.size() + 1];
  EXPECT_TRUE(grid::Matches(after_letter.frame, ToExpected(AboutWaiting())));
  EXPECT_EQ(after_letter.frame, shots()[kOpenAbout.size()].frame);
  EXPECT_TRUE(grid::Matches(shots().back().frame, ToExpected(MainWaiting())));
}

TEST_F(About, UpFallsBackWithoutEscAndThePromptIsOfferedAgain) {
  for (int key : kOpenAbout) script().Key(key);
  script().Keys({kKeyUp, kKeyEnter, kKeyEsc});
  const int beeps = keyboard().beep_count();
  MAIN();
  EXPECT_EQ(keyboard().beep_count(), beeps);
  ASSERT_EQ(shots().size(), kOpenAbout.size() + 3);
  EXPECT_TRUE(grid::Matches(shots()[kOpenAbout.size() + 1].frame, ToExpected(AboutWaiting())));
  EXPECT_TRUE(grid::Matches(shots().back().frame, ToExpected(MainWaiting())));
}

}  // namespace
}  // namespace app::testing
