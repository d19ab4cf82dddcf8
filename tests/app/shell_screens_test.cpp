// The shell's screens as they are painted, cell by cell, against the art
// of shell_art.h.

#include <gtest/gtest.h>

#include "app/menu_procedure.h"
#include "app_test_fixture.h"
#include "grid_test_util.h"
#include "screen/screen_stack.h"
#include "shell_art.h"

namespace app::testing {
namespace {

using ShellScreens = AppTest;

TEST_F(ShellScreens, MainScreenFillsTheDisplay) {
  screen::OpenScreen main(MainScreen());
  EXPECT_TRUE(grid::Matches(frame(), ToExpected(MainArt())));
}

TEST_F(ShellScreens, PopupsOpenOverTheMainMenuWithTheirShadows) {
  struct Case {
    const char* name;
    const screen::ScreenDefinition& (*screen)();
    Art art;
  };
  const Case cases[] = {
      {"LISTTABLES", ListTablesScreen, ListTablesArt()},
      {"TYPETABLES", TypeTablesScreen, TypeTablesArt()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::OpenScreen main(MainScreen());
    {
      screen::OpenScreen popup(c.screen());
      EXPECT_TRUE(grid::Matches(frame(), ToExpected(Compose(MainArt(), c.art))));
    }
    // Closing the window uncovers the main menu as it was.
    EXPECT_TRUE(grid::Matches(frame(), ToExpected(MainArt())));
  }
}

TEST_F(ShellScreens, AboutOpensAgainstTheMainMenuField) {
  screen::OpenScreen main(MainScreen());
  // The main menu's field, at row 25, column 69, is the one last worked on.
  screen::SetCursorArea({25, 69, 0});
  screen::OpenScreen about_window(AboutScreen());
  // The prompt shows only while the pause field waits.
  Art about = BlankText({3, 2, kAboutText, kAboutColours}, 23, 21, 40);
  about = Recolour(about, 23, 21, 40, 'w');
  EXPECT_TRUE(grid::Matches(frame(), ToExpected(Compose(MainArt(), about))));
}

}  // namespace
}  // namespace app::testing
