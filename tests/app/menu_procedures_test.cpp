// MAIN, LISTTABLES and TYPETABLES driven by scripted keys: what each screen
// shows while it waits, and where each key leads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "app/reelkpr.h"
#include "app_test_fixture.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"
#include "shell_art.h"

namespace app::testing {
namespace {

using namespace screen;

// The main menu as it shows while its menu waits: the highlight on
// "Video Display Tables".
Art MainWaiting() { return Recolour(MainArt(), 6, 7, 20, 'h'); }
Art ListTablesWaiting() { return Compose(MainArt(), Recolour(ListTablesArt(), 8, 54, 12, 'h')); }
Art TypeTablesWaiting() { return Compose(MainArt(), Recolour(TypeTablesArt(), 8, 58, 5, 'h')); }

using MenuProcedures = AppTest;

TEST_F(MenuProcedures, MainShowsItsScreenWithTheHighlightOnTheFirstItemAndNoCursor) {
  script().Key(kKeyEsc);
  MAIN();
  ASSERT_EQ(shots().size(), 1u);
  EXPECT_TRUE(grid::Matches(shots()[0].frame, ToExpected(MainWaiting())));
  EXPECT_FALSE(shots()[0].cursor.visible);
  // Closing the main screen puts back what was beneath it.
  EXPECT_EQ(frame(), Frame{});
}

TEST_F(MenuProcedures, MainEndsOnEscCtrlEscAndReturnToDos) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc", {kKeyEsc}},
      {"Ctrl-Esc", {kKeyCtrlEsc}},
      {"Return to DOS by Down", {kKeyDown, kKeyDown, kKeyDown, kKeyEnter}},
      {"Return to DOS by its letter", {'R', kKeyEnter}},
      {"Return to DOS by Up, wrapping", {kKeyUp, kKeyEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    for (int key : c.keys) script().Key(key);
    const int beeps = keyboard().beep_count();
    MAIN();
    EXPECT_TRUE(script().Done());
    EXPECT_EQ(keyboard().beep_count(), beeps);
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(MenuProcedures, CtrlEnterChoosesNothingAndReentersOnTheFirstItem) {
  // Down highlights "Type Code Tables"; Ctrl-Enter must not open it.
  script().Keys({kKeyDown, kKeyCtrlEnter, kKeyEsc});
  MAIN();
  ASSERT_EQ(shots().size(), 3u);
  EXPECT_TRUE(grid::Matches(shots()[1].frame, ToExpected(Recolour(MainArt(), 7, 9, 16, 'h'))));
  EXPECT_TRUE(grid::Matches(shots()[2].frame, ToExpected(MainWaiting())));
}

TEST_F(MenuProcedures, ALetterMovesTheHighlightWithoutChoosing) {
  struct Case {
    int letter;
    int row, column, length;  // the item highlighted afterwards
  };
  const Case cases[] = {
      {'R', 12, 11, 13},  // Return to DOS: chosen, it would end the menu
      {'a', 9, 8, 18},    // About This Program, without regard to case
      {'T', 7, 9, 16},    // Type Code Tables
      {'V', 6, 7, 20},    // the search goes round once and finds the item itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)));
    NewScript();
    script().Keys({c.letter, kKeyEsc});
    MAIN();
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_TRUE(grid::Matches(shots()[1].frame, ToExpected(Recolour(MainArt(), c.row, c.column, c.length, 'h'))));
  }
}

TEST_F(MenuProcedures, ALetterNoItemStartsWithBeeps) {
  script().Keys({'Q', kKeyEsc});
  const int beeps = keyboard().beep_count();
  MAIN();
  EXPECT_EQ(keyboard().beep_count(), beeps + 1);
  ASSERT_EQ(shots().size(), 2u);
  EXPECT_TRUE(grid::Matches(shots()[1].frame, ToExpected(MainWaiting())));
}

TEST_F(MenuProcedures, SubmenusOpenOverTheMainMenu) {
  struct Case {
    const char* name;
    std::vector<int> open;
    Art waiting;
  };
  const Case cases[] = {
      {"LISTTABLES", {kKeyEnter}, ListTablesWaiting()},
      {"TYPETABLES", {kKeyDown, kKeyEnter}, TypeTablesWaiting()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    for (int key : c.open) script().Key(key);
    script().Keys({kKeyEsc, kKeyEsc});
    MAIN();
    const std::vector<Shot>& seen = shots();
    ASSERT_EQ(seen.size(), c.open.size() + 2);
    const Shot& in_submenu = seen[c.open.size()];
    EXPECT_TRUE(grid::Matches(in_submenu.frame, ToExpected(c.waiting)));
    EXPECT_FALSE(in_submenu.cursor.visible);
    EXPECT_TRUE(grid::Matches(seen.back().frame, ToExpected(MainWaiting())));
  }
}

TEST_F(MenuProcedures, SubmenusReturnToTheMainMenuOnItsFirstItem) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // from the main menu's first item to the end of the menu
  };
  const Case cases[] = {
      {"LISTTABLES Esc", {kKeyEnter, kKeyEsc}},
      {"LISTTABLES Ctrl-Esc", {kKeyEnter, kKeyCtrlEsc}},
      {"LISTTABLES Return to Main Menu", {kKeyEnter, kKeyEnd, kKeyEnter}},
      {"LISTTABLES Return to Main Menu by Up", {kKeyEnter, kKeyUp, kKeyEnter}},
      {"TYPETABLES Esc", {kKeyDown, kKeyEnter, kKeyEsc}},
      {"TYPETABLES Ctrl-Esc", {kKeyDown, kKeyEnter, kKeyCtrlEsc}},
      {"TYPETABLES Return to Main Menu", {kKeyDown, kKeyEnter, 'R', kKeyEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    for (int key : c.keys) script().Key(key);
    script().Key(kKeyEsc);  // ends the main menu, which must be waiting again
    MAIN();
    EXPECT_TRUE(script().Done());
    ASSERT_EQ(shots().size(), c.keys.size() + 1);
    EXPECT_TRUE(grid::Matches(shots().back().frame, ToExpected(MainWaiting())));
  }
}

TEST_F(MenuProcedures, LeavingAListWithEscBringsTheDisplayTablesMenuBackOnItsFirstItem) {
  OpenOrCreate(VideoFile());
  OpenOrCreate(TypesFile());
  // Title (Down, Enter) opens the title list over the menu; Esc leaves it.
  script().Keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyEsc, kKeyEsc, kKeyEsc});
  MAIN();
  EXPECT_TRUE(script().Done());
  ASSERT_EQ(shots().size(), 6u);
  EXPECT_FALSE(grid::Matches(shots()[3].frame, ToExpected(ListTablesWaiting())));  // the list shows
  EXPECT_TRUE(grid::Matches(shots()[4].frame, ToExpected(ListTablesWaiting())));
  EXPECT_TRUE(grid::Matches(shots()[5].frame, ToExpected(MainWaiting())));
}

int g_calls = 0;
int g_depth_in_call = 0;
void CountingProcedure() {
  ++g_calls;
  g_depth_in_call = ScreenDepth();
}

TEST_F(MenuProcedures, AnItemWithoutItsProcedureReturnsAtOnce) {
  // The video lists are not part of the program yet: every order returns
  // at once and the menu is entered again on "Index Number".
  OpenScreen main(MainScreen());
  script().Keys({kKeyDown, kKeyEnter, kKeyEnd, kKeyUp, kKeyEnter, kKeyEsc});
  const MenuItemAction items[] = {{nullptr}, {nullptr}, {nullptr}, {nullptr},      {nullptr},
                                  {nullptr}, {nullptr}, {nullptr}, kReturnToCaller};
  RunMenu(ListTablesScreen(), items);
  ASSERT_EQ(shots().size(), 6u);
  // After Title (Down, Enter) and Director (End, Up, Enter) the highlight
  // is back on the first item.
  const Art waiting = ListTablesWaiting();
  EXPECT_TRUE(grid::Matches(shots()[2].frame, ToExpected(waiting)));
  EXPECT_TRUE(grid::Matches(shots()[5].frame, ToExpected(waiting)));
}

TEST_F(MenuProcedures, AChosenItemCallsItsProcedureAndTheMenuIsEnteredAgainOnItsFirstItem) {
  g_calls = 0;
  OpenScreen main(MainScreen());
  const MenuItemAction items[] = {{nullptr}, {CountingProcedure}, {nullptr}, {nullptr}, kReturnToCaller};
  script().Keys({kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEsc});
  RunMenu(TypeTablesScreen(), items);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_depth_in_call, 2);  // the menu's window stays open beneath the call
  ASSERT_EQ(shots().size(), 5u);
  EXPECT_TRUE(grid::Matches(shots()[2].frame, ToExpected(TypeTablesWaiting())));
}

}  // namespace
}  // namespace app::testing
