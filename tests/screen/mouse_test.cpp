// The mouse: SGR mouse reports decoded byte by byte and turned into keys by
// the key reader for the field that reads them (menus: menu_test.cpp,
// selection bars: selection_bar_test.cpp, help links: help_window_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/key_decoder.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "screen/memory_display.h"

namespace screen {
namespace {

using Kind = DecodedInput::Kind;

// An SGR report gives the column before the row, while this takes the row first: a report of
// 0;10;5 is Mouse(0, 5, 10).
DecodedInput Mouse(int button, int row, int column) {
  DecodedInput in(Kind::kMouse, button);
  in.row = row;
  in.column = column;
  return in;
}

// Each string is fed as one read, all at time 0, and the output is drained after each.
// Expire(1000) then moves the time on, so anything the decoder gives out late is compared as well.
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
  // A final M is a press and m a release. In the button number 16 is Ctrl, 32 is motion, and 64
  // and 65 are the wheel. The older encoding sends a coordinate as one byte offset by 32, so it
  // ends at 255 - 32 = 223.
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
    // Both halves hold at least one byte. For a case that begins with a report, the cut at 1
    // leaves a lone Esc in the first read, which must not come out as the Esc key.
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
  // Stays 1 throughout these tests: a click on item 2 is reported, but nothing here moves the
  // highlight to it.
  int highlighted = 1;
};

class MouseKeys : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so clock_, memory_ and script_ must stay
  // above keyboard_, which is given all three.
  MouseKeys() : script_(clock_), keyboard_(&script_, &clock_, &memory_.display()) { keyboard_.set_blanking_ticks(0); }
  FakeClock clock_;
  MemoryDisplay memory_;
  ScriptKeys script_;
  Keyboard keyboard_;
  TwoItems items_;
};

TEST_F(MouseKeys, TheTargetTurnsReportsIntoKeys) {
  script_.Bytes("\x1b[<64;1;1M").Bytes("\x1b[<65;1;1M");
  // The wheel reports stand at row 1, column 1, outside both items: for the wheel the position
  // does not matter.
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
  // One ReadKey passes over all four reports: column 16 is past the first item's last column, 14,
  // and row 6 is below the items. None of them beeps.
  EXPECT_EQ(keyboard_.ReadKey(&items_), 'x');
  EXPECT_EQ(keyboard_.beep_count(), 0);
}

TEST_F(MouseKeys, WithoutATargetReportsAreDroppedAndNeverWaiting) {
  script_.Bytes("\x1b[<65;1;1M\x1b[<0;12;5M").Key(kKeyF5);
  // F5 is already scripted behind the two reports, yet the answer is 0. The ReadKey that follows
  // drops both reports and returns F5.
  EXPECT_EQ(keyboard_.WaitingKey(), 0) << "a report is not a key waiting";
  EXPECT_EQ(keyboard_.ReadKey(), kKeyF5);
  script_.Bytes("\x1b[<0;21;5M").Key('y');
  EXPECT_EQ(keyboard_.ReadPlainKey(), 'y');
  EXPECT_EQ(keyboard_.beep_count(), 0);
}

TEST_F(MouseKeys, TheWheelGoesThroughTheAlertTableAsItsKeyDoes) {
  keyboard_.AlertKey(kKeyDown);
  script_.Bytes("\x1b[<65;1;1M").Bytes("\x1b[<0;21;5M");
  // Wheel down becomes Down, which is alerted: the caller gets Enter, alerted() is set and
  // last_key() tells which key it was. The click on item 2 then clears alerted().
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyEnter);
  EXPECT_TRUE(keyboard_.alerted());
  EXPECT_EQ(keyboard_.last_key(), kKeyDown);
  EXPECT_EQ(keyboard_.ReadKey(&items_), kKeyMouse);
  EXPECT_FALSE(keyboard_.alerted()) << "a move is never alerted";
}

}  // namespace
}  // namespace screen
