// Menus in the accept loop: the highlight follows the item links, Tab
// order, Home and End and the letter search; choosing stores the item's
// value and the chosen item number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using MenuField = AcceptTest;

// The item highlighted in a snapshot: the item whose first cell has the
// selected colour; 0 when none has.
int Highlighted(const Frame& f, const std::vector<std::pair<int, int>>& places) {
  int found = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    if (f.At(places[i].first, places[i].second).attr == kSelected) {
      if (found != 0) return -1;  // two highlighted
      found = static_cast<int>(i) + 1;
    }
  }
  return found;
}

// MAIN's menu: four items in its box, wrap-around and required.
class MainMenu : public AcceptTest {
 protected:
  MainMenu()
      : def_(PlainHeader(), {PositionMarker(25, 69), Menu(25, 69, 4, kFieldFlags | kRequired | kWrap),
                             MenuItem(6, 7, "Video Display Tables"), MenuItem(7, 9, "Type Code Tables"),
                             MenuItem(9, 8, "About This Program"), MenuItem(12, 11, "Return to DOS")}) {}
  const std::vector<std::pair<int, int>> places_ = {{6, 7}, {7, 9}, {9, 8}, {12, 11}};
  ScreenDefinition def_;
};

TEST_F(MainMenu, KeysMoveTheHighlight) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // F1 is added at the end to see the highlight
    int highlighted;
    int beeps;
  };
  const Case cases[] = {
      {"starts on the first item", {}, 1, 0},
      {"down", {kKeyDown}, 2, 0},
      {"down wraps from the last item to the first", {kKeyDown, kKeyDown, kKeyDown, kKeyDown}, 1, 0},
      {"up wraps from the first item to the last", {kKeyUp}, 4, 0},
      {"letter moves without choosing", {'A'}, 3, 0},
      {"letters ignore case", {'r'}, 4, 0},
      {"letter search starts after the highlighted item", {'T', 'V', 'T'}, 2, 0},
      {"letter matches the first non-blank character only", {'D'}, 1, 1},
      {"end then home", {kKeyEnd, kKeyF1, kKeyHome}, 1, 0},
      {"tab wraps with the wrap flag", {kKeyEnd, kKeyTab}, 1, 0},
      {"shift-tab wraps with the wrap flag", {kKeyShiftTab}, 4, 0},
      {"a key without a match beeps", {'z', kKeyF5}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accept_test::Snapshots().clear();
    OpenScreen open(def_);
    EXPECT_EQ(Accept(), 1);
    const int beeps = Beeps();
    for (int k : c.keys) script.Key(k);
    script.Keys({kKeyF1, kKeyEsc});
    EXPECT_EQ(Accept(), 1);  // Esc falls back to the marker
    EXPECT_EQ(ChosenItem(), 0);
    ASSERT_FALSE(snapshots().empty());
    EXPECT_EQ(Highlighted(snapshots().back().frame, places_), c.highlighted);
    EXPECT_EQ(Beeps() - beeps, c.beeps);
  }
}

TEST_F(MainMenu, TheWheelMovesAClickHighlightsASecondClickChooses) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    int chosen;  // 0: not chosen (Esc ends the menu)
  };
  const Case cases[] = {
      {"a click on the highlighted item chooses it", {"\x1b[<0;10;6M"}, 1},
      {"a click on another item, then on it again", {"\x1b[<0;12;9M", "\x1b[<0;12;9M"}, 3},
      {"a click moves only", {"\x1b[<0;12;12M"}, 0},
      {"the wheel down twice, then a click on the highlight", {"\x1b[<65;1;1M", "\x1b[<65;1;1M", "\x1b[<0;8;9M"}, 3},
      {"the wheel up wraps as Up does", {"\x1b[<64;1;1M", "\x1b[<0;11;12M"}, 4},
      {"a click beside the items does nothing", {"\x1b[<0;40;6M", "\x1b[<0;11;7M", "\x1b[<0;11;7M"}, 2},
      {"the last cell of an item is in it, the next is not",
       {"\x1b[<0;26;9M", "\x1b[<0;25;9M", "\x1b[<0;25;9M"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenScreen open(def_);
    EXPECT_EQ(Accept(), 1);
    for (const std::string& report : c.reports) script.Bytes(report);
    if (c.chosen == 0) script.Key(kKeyEsc);
    EXPECT_EQ(Accept(), c.chosen == 0 ? 1 : 2);
    EXPECT_EQ(ChosenItem(), c.chosen);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(MainMenu, EnterChoosesTheHighlightedItem) {
  OpenScreen open(def_);
  EXPECT_EQ(Accept(), 1);
  script.Keys({'a', kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(KeyCode(), kKeyEnter);
  EXPECT_EQ(ChosenItem(), 3);
  // Entering again starts on the first item (the menu has no variable) and
  // clears the chosen item until something is chosen.
  script.Keys({kKeyF1, kKeyDown, kKeyEnter});
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(Highlighted(snapshots().back().frame, places_), 1);
  EXPECT_EQ(ChosenItem(), 2);
  // After the key the item has its normal colour back.
  EXPECT_EQ(Attr(7, 9), kNormal);
  // Leaving without choosing leaves the chosen item 0.
  script.Key(kKeyEsc);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(ChosenItem(), 0);
}

TEST_F(MenuField, SixItemsInOneColumn) {
  struct Case {
    const char* name;
    bool wrap;
    std::vector<int> keys;
    int returned;  // 1 the menu completed forward, 0 it went back (falls to the marker)
    int chosen;
  };
  const Case cases[] = {
      {"wrap: down on the last item highlights the first", true, {kKeyEnd, kKeyDown, kKeyEnter}, 2, 1},
      {"no wrap: down on the last item leaves forward without choosing", false, {kKeyEnd, kKeyDown}, 2, 0},
      {"no wrap: up on the first item goes back", false, {kKeyUp}, 1, 0},
      {"no wrap: tab past the last leaves forward", false, {kKeyEnd, kKeyTab}, 2, 0},
      {"no wrap: shift-tab before the first goes back", false, {kKeyShiftTab}, 1, 0},
      {"no wrap: down through the items", false, {kKeyDown, kKeyDown, kKeyEnter}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Element> elements = {PositionMarker(1, 1), Menu(2, 1, 6, kFieldFlags | (c.wrap ? kWrap : 0))};
    static const char* const kItems[] = {"Item 1", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6"};
    for (int i = 0; i < 6; ++i) elements.push_back(MenuItem(3 + i, 5, kItems[i]));
    ScreenDefinition def(PlainHeader(), elements);
    OpenScreen open(def);
    EXPECT_EQ(Accept(), 1);
    for (int k : c.keys) script.Key(k);
    EXPECT_EQ(Accept(), c.returned);
    EXPECT_EQ(ChosenItem(), c.chosen);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(MenuField, ItemsOnARowMoveLeftAndRight) {
  ScreenDefinition def(PlainHeader(),
                       {Menu(1, 1, 3), MenuItem(2, 1, "Add"), MenuItem(2, 10, "Change"), MenuItem(2, 20, "Delete")});
  struct Case {
    std::vector<int> keys;
    int chosen;
  };
  const Case cases[] = {
      {{kKeyRight}, 2},
      {{kKeyRight, kKeyRight}, 3},
      {{kKeyLeft}, 2},  // nothing lies left of the first item: the nearest item overall
      {{kKeyRight, kKeyLeft}, 1},
  };
  for (const Case& c : cases) {
    OpenScreen open(def);
    for (int k : c.keys) script.Key(k);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    EXPECT_EQ(ChosenItem(), c.chosen) << "after " << c.keys.size() << " keys";
  }
}

TEST_F(MenuField, EnteringHighlightsTheItemMatchingTheVariableAndChoosingStoresItsValue) {
  Str<8> choice("Change");
  ScreenDefinition def(PlainHeader(), {Menu(1, 1, 3, kFieldFlags, choice.var()), MenuItem(2, 1, "Add"),
                                       MenuItem(3, 1, "Change"), MenuItem(4, 1, "Remove").Value("Delete")});
  OpenScreen open(def);
  script.Keys({kKeyF1, kKeyDown, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Highlighted(snapshots()[0].frame, {{2, 1}, {3, 1}, {4, 1}}), 2);
  EXPECT_EQ(ChosenItem(), 3);
  EXPECT_EQ(choice.text(), "Delete  ");  // the item's own value
}

TEST_F(MenuField, ImmediateMenuChoosesOnALetterAndHotKeysCount) {
  ScreenDefinition def(PlainHeader(), {Menu(1, 1, 3, kFieldFlags | kImmediate), MenuItem(2, 1, "Open"),
                                       MenuItem(3, 1, "Save").HotKey("V"), MenuItem(4, 1, "Quit")});
  struct Case {
    int key;
    int chosen;
    int beeps;
  };
  const Case cases[] = {{'q', 3, 0}, {'v', 2, 0}, {'O', 1, 0}};
  for (const Case& c : cases) {
    OpenScreen open(def);
    script.Key(c.key);
    EXPECT_EQ(Accept(), 1) << static_cast<char>(c.key);
    EXPECT_EQ(ChosenItem(), c.chosen) << static_cast<char>(c.key);
  }
  // 'S' is not Save's hot key any more: no match, a beep.
  OpenScreen open(def);
  const int beeps = Beeps();
  script.Keys({'s', kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Beeps() - beeps, 1);
  EXPECT_EQ(ChosenItem(), 1);
}

TEST_F(MenuField, BlankItemsArePassedOver) {
  ScreenDefinition def(PlainHeader(), {Menu(1, 1, 4, kFieldFlags | kWrap), MenuItem(2, 1, "    "),
                                       MenuItem(3, 1, "Two"), MenuItem(4, 1, "    "), MenuItem(5, 1, "Four")});
  struct Case {
    std::vector<int> keys;
    int chosen;
  };
  const Case cases[] = {
      {{}, 2},                    // the first item is blank: the highlight starts on the next
      {{kKeyDown}, 4},            // down over the blank third
      {{kKeyDown, kKeyDown}, 2},  // wraps over the blank first
      {{kKeyHome}, 2},
      {{kKeyTab}, 4},
  };
  for (const Case& c : cases) {
    OpenScreen open(def);
    for (int k : c.keys) script.Key(k);
    script.Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);
    EXPECT_EQ(ChosenItem(), c.chosen) << c.keys.size() << " keys";
  }
}

// A menu whose items are all blank is passed over going forward, and
// nothing counts as chosen in it, whatever an earlier menu chose.
TEST_F(MenuField, MenuOfBlankItemsIsPassedOverGoingForwardChoosingNothing) {
  ScreenDefinition def(PlainHeader(), {Menu(1, 1, 2), MenuItem(2, 1, "One"), MenuItem(3, 1, "Two"), Menu(1, 1, 2),
                                       MenuItem(5, 1, "   "), MenuItem(6, 1, "   ")});
  OpenScreen open(def);
  script.Keys({kKeyDown, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(ChosenItem(), 2);
  EXPECT_EQ(Accept(), 2);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(ChosenItem(), 0);
}

TEST_F(MenuField, HighlightedItemsHelpTopicIsCurrent) {
  ScreenDefinition def({.name = "T", .colour = 0x1F, .rows = 0, .columns = 0, .help = "SCREEN"},
                       {Menu(1, 1, 2), MenuItem(2, 1, "One").Help("ONEHELP"), MenuItem(3, 1, "Two")});
  OpenScreen open(def);
  script.Keys({kKeyF1, kKeyDown, kKeyF1, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  ASSERT_EQ(snapshots().size(), 2u);
  EXPECT_EQ(snapshots()[0].help, "ONEHELP ");
  EXPECT_EQ(snapshots()[1].help, "SCREEN  ");
  EXPECT_FALSE(snapshots()[0].cursor.visible);
}

}  // namespace
}  // namespace screen
