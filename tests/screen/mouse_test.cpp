// The mouse: SGR mouse reports decoded byte by byte, turned into keys by
// the key reader for the field that reads them, and driven through menus,
// selection bars and the key reader of a 24-row view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accept_test_fixture.h"
#include "screen/keyboard/key_decoder.h"
#include "screen/memory_display.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using Kind = DecodedInput::Kind;

DecodedInput Mouse(int button, int row, int column) {
  DecodedInput in(Kind::kMouse, button);
  in.row = row;
  in.column = column;
  return in;
}

std::vector<DecodedInput> Decode(const std::vector<std::string>& reads) {
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  for (const std::string& bytes : reads) {
    decoder.Feed(bytes, 0);
    while (decoder.HasOutput()) out.push_back(decoder.Take());
  }
  decoder.Expire(1000);
  while (decoder.HasOutput()) out.push_back(decoder.Take());
  return out;
}

TEST(MouseDecoder, SgrReportsGivePressesOnlyHoweverTheBytesAreSplit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<DecodedInput> want;
  };
  const Case cases[] = {
      {"left press", "\x1b[<0;10;5M", {Mouse(0, 5, 10)}},
      {"its release is dropped", "\x1b[<0;10;5M\x1b[<0;10;5m", {Mouse(0, 5, 10)}},
      {"wheel up and down", "\x1b[<64;1;1M\x1b[<65;80;25M", {Mouse(64, 1, 1), Mouse(65, 25, 80)}},
      {"a drag (motion) is dropped", "\x1b[<32;11;5M", {}},
      {"Ctrl held keeps its bit", "\x1b[<16;3;4M", {Mouse(16, 4, 3)}},
      {"beyond column 223, which only SGR can say", "\x1b[<0;300;100M", {Mouse(0, 100, 300)}},
      {"a report without a row is dropped", "\x1b[<0;10M", {}},
      {"a report at row 0 is dropped", "\x1b[<0;10;0M", {}},
      {"keys around a report", "a\x1b[<0;2;3Mb", {DecodedInput(Kind::kKey, 'a'), Mouse(0, 3, 2),
                                                  DecodedInput(Kind::kKey, 'b')}},
      {"an Alt prefix does not change it", "\x1b\x1b[<0;2;3M", {Mouse(0, 3, 2)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode({c.bytes}), c.want) << c.name << ": in one read";
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(Decode(bytes), c.want) << c.name << ": byte by byte";
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(Decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.want) << c.name << ": cut at " << cut;
    }
  }
}

// Two items on row 5: columns 10-14 and 20-24.
class TwoItems : public MouseTarget {
 public:
  int ItemAt(int row, int column) const override {
    if (row != 5) return 0;
    if (column >= 10 && column <= 14) return 1;
    if (column >= 20 && column <= 24) return 2;
    return 0;
  }
  int Highlighted() const override { return highlighted; }
  int highlighted = 1;
};

class MouseKeys : public ::testing::Test {
 protected:
  MouseKeys() : script_(clock_), keyboard_(&script_, &clock_, &memory_.display()) { keyboard_.set_blanking_ticks(0); }
  FakeClock clock_;
  MemoryDisplay memory_;
  ScriptKeys script_;
  Keyboard keyboard_;
  TwoItems items_;
};

TEST_F(MouseKeys, TheTargetTurnsReportsIntoKeys) {
  script_.Bytes("\x1b[<64;1;1M").Bytes("\x1b[<65;1;1M");
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyUp);
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyDown);
  script_.Bytes("\x1b[<0;12;5M");  // on the highlighted item
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyEnter);
  EXPECT_EQ(keyboard_.last_key(), kKeyEnter);
  script_.Bytes("\x1b[<0;21;5M");  // on the other item
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyMouse);
  EXPECT_EQ(keyboard_.mouse_item(), 2);
  EXPECT_EQ(keyboard_.last_key(), kKeyEnter) << "a move is not a key";
  // Beside the items, another button, Ctrl held: nothing; the next key comes.
  script_.Bytes("\x1b[<0;16;5M\x1b[<2;12;5M\x1b[<16;12;5M\x1b[<0;12;6M").Key('x');
  EXPECT_EQ(keyboard_.ReadKey(&items_), 'x');
  EXPECT_EQ(keyboard_.beep_count(), 0);
}

TEST_F(MouseKeys, WithoutATargetReportsAreDroppedAndNeverWaiting) {
  script_.Bytes("\x1b[<65;1;1M\x1b[<0;12;5M").Key(kKeyF5);
  EXPECT_EQ(keyboard_.WaitingKey(), 0) << "a report is not a key waiting";
  EXPECT_EQ(keyboard_.ReadKey(), kKeyF5);
  script_.Bytes("\x1b[<0;21;5M").Key('y');
  EXPECT_EQ(keyboard_.ReadPlainKey(), 'y');
  EXPECT_EQ(keyboard_.beep_count(), 0);
}

TEST_F(MouseKeys, TheWheelGoesThroughTheAlertTableAsItsKeyDoes) {
  keyboard_.AlertKey(kKeyDown);
  script_.Bytes("\x1b[<65;1;1M").Bytes("\x1b[<0;21;5M");
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyEnter);
  EXPECT_TRUE(keyboard_.alerted());
  EXPECT_EQ(keyboard_.last_key(), kKeyDown);
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyMouse);
  EXPECT_FALSE(keyboard_.alerted()) << "a move is never alerted";
}

// The main menu's four items in one column, with wrap.
class MouseMenu : public AcceptTest {
 protected:
  MouseMenu()
      : def_(PlainHeader(), {PositionMarker(25, 69), Menu(25, 69, 4, kFieldFlags | kRequired | kWrap),
                             MenuItem(6, 7, "Video Display Tables"), MenuItem(7, 9, "Type Code Tables"),
                             MenuItem(9, 8, "About This Program"), MenuItem(12, 11, "Return to DOS")}) {}
  ScreenDefinition def_;
};

TEST_F(MouseMenu, TheWheelMovesAClickHighlightsASecondClickChooses) {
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

// A list of 14 rows from row 7, "Row k" in the first `filled`.
class MouseList : public AcceptTest {
 protected:
  static constexpr int kGroup = 2;
  static constexpr int kRowText = 4;
  MouseList()
      : def_(PlainHeader(), {
                                PositionMarker(25, 1),
                                RepeatGroup(7, 2, 14, 1, 1, 30, Variable::Long(&bar_row)),
                                SelectionBar(7, 2, 1, 20, kFieldFlags).In(kGroup),
                                DisplayVariable(7, 3, 10).In(kGroup),
                            }) {}
  void Fill(int filled) {
    for (int k = 1; k <= filled; ++k) {
      bar_row = k;
      ShowDisplayText(kRowText, "Row " + std::to_string(k));
    }
  }
  int32_t bar_row = 1;
  ScreenDefinition def_;
};

TEST_F(MouseList, AClickMovesTheBarToItsRowAndASecondActsAsEnter) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    int start;
    int returned;  // 2: the bar completed
    int row;
    int key;
  };
  const Case cases[] = {
      {"a click on row 5, then again", {"\x1b[<0;5;11M", "\x1b[<0;21;11M"}, 1, 2, 5, kKeyEnter},
      {"a click on the bar's row", {"\x1b[<0;2;9M"}, 3, 2, 3, kKeyEnter},
      {"the wheel down, then a click on the bar", {"\x1b[<65;1;1M", "\x1b[<0;2;10M"}, 3, 2, 4, kKeyEnter},
      {"the wheel up on the top row completes as Up", {"\x1b[<64;1;1M"}, 1, 2, 1, kKeyUp},
      {"a blank row is no row", {"\x1b[<0;5;18M", "\x1b[<0;5;9M"}, 1, 2, 3, kKeyMouse},
      {"beside the bar's columns", {"\x1b[<0;22;9M", "\x1b[<0;1;9M", "\x1b[<0;2;7M"}, 1, 2, 1, kKeyEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenScreen open(def_);
    Fill(10);
    bar_row = c.start;
    EXPECT_EQ(Accept(), 1);
    for (const std::string& report : c.reports) script.Bytes(report);
    if (c.key == kKeyMouse) script.Key(kKeyEnter);  // the last report only moved
    EXPECT_EQ(Accept(), c.returned);
    EXPECT_EQ(bar_row, c.row);
    EXPECT_EQ(KeyCode(), c.key == kKeyMouse ? kKeyEnter : c.key);
    EXPECT_TRUE(script.Done());
  }
}

}  // namespace
}  // namespace screen
