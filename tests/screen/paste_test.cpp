// Bracketed pastes through the accept loop: typed into the field being
// edited as far as it fits, with one beep for the rest and no pause per
// refused character; dropped with one beep where no entry field is open.

#include <gtest/gtest.h>

#include <string>

#include "accept_test_fixture.h"
#include "screen/picture.h"
#include "screen/screen_definition.h"

namespace screen {
namespace {

using Paste = AcceptTest;

std::string Bracketed(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

constexpr Picture kString10 = Picture::String(10);
constexpr Picture kString30 = Picture::String(30);

TEST_F(Paste, ALongPasteFillsTheFieldWithOneBeepAndOnePause) {
  Str<30> title;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString30, title.var())});
  OpenScreen open(def);
  std::string text;
  for (int i = 0; i < 13; ++i) text += "0123456789";  // 130 characters
  script.Bytes(Bracketed(text)).Key(kKeyEnter);
  const std::int64_t start = clock.NowMs();
  const int bells = keyboard().bell_count();
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(title.text(), text.substr(0, 30));
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(keyboard().bell_count() - bells, 1);
  // One beep's pause, not one per refused character (100 x 0.16 s).
  EXPECT_LT(clock.NowMs() - start, 2 * Keyboard::kBeepPauseMs);
}

TEST_F(Paste, APasteThatFitsIsTypedAtTheCursorWithoutABeep) {
  struct Case {
    const char* name;
    const char* initial;
    uint16_t flags;
    bool insert;
    std::string paste;
    const char* stored;
    int beeps;
  };
  const Case cases[] = {
      {"overwrite", "abcdef", 0, false, "XY", "XYcdef    ", 0},
      {"insert", "abcdef", 0, true, "XY", "XYabcdef  ", 0},
      {"insert beyond the room left", "abcdef", 0, true, "XYZWV", "XYZWabcdef", 1},
      {"upper-case field", "", kUpperCase, false, "h\xc3\xa9llo", "H\x82LLO     ", 0},
      {"an immediate field is not completed by a paste", "", kImmediate, false, "0123456789more", "0123456789", 1},
      {"line ends are left out with one beep", "", 0, false, "ab\r\ncd", "abcd      ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard().set_insert_mode(c.insert);
    Str<10> v(c.initial);
    Str<10> next;
    ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &kString10, v.var(), kFieldFlags | c.flags),
                                         EntryField(3, 1, &kString10, next.var())});
    OpenScreen open(def);
    const int beeps = Beeps();
    script.Bytes(Bracketed(c.paste)).Key(kKeyEnter);
    EXPECT_EQ(Accept(), 1);  // the paste stayed in the first field
    EXPECT_EQ(v.text(), c.stored);
    EXPECT_EQ(next.text(), std::string(10, ' '));
    EXPECT_EQ(Beeps() - beeps, c.beeps);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(Paste, ANumericFieldTakesTheDigits) {
  int16_t number = 0;
  ScreenDefinition def(PlainHeader(), {EntryField(2, 1, &pictures::kNumeric4, Variable::Short(&number), kFieldFlags)});
  OpenScreen open(def);
  script.Bytes(Bracketed("1x2")).Key(kKeyEnter);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(number, 1200);  // place mode: 1 and 2 from the first position
  EXPECT_EQ(Beeps(), 1);    // for the x
}

TEST_F(Paste, ATextBoxTakesAPasteRowAfterRowAsFarAsItFits) {
  std::string memo(40, ' ');
  ScreenDefinition def(PlainHeader(), {TextBox(5, 6, 2, 20, Variable::Text(&memo, 40))});
  OpenScreen open(def);
  const std::string text = "The first row of text and the second row, and more";
  script.Bytes(Bracketed(text)).Key(kKeyCtrlHome);
  script.Key(kKeyDown).Key(kKeyEnter);  // column 1 of the last row: completes
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(memo.substr(0, 20), text.substr(0, 20));
  EXPECT_EQ(memo.substr(20), std::string(20, ' '));  // Ctrl-Home blanked the second row
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(Paste, WhereNoEntryFieldIsOpenAPasteIsDroppedWithOneBeep) {
  ScreenDefinition def(PlainHeader(), {Text(3, 1, "abcdef"), PauseField(3, 2, "")});
  OpenScreen open(def);
  script.Bytes(Bracketed("a long paste of text")).Key(kKeyEnter);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(KeyCode(), kKeyEnter);  // the paste did not complete the pause
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(Paste, TheWindowsDropAPasteWithOneBeep) {
  script.Bytes(Bracketed("xyz")).Key('q');
  EXPECT_EQ(keyboard().ReadPlainKey(), 'q');
  EXPECT_EQ(Beeps(), 1);
}

}  // namespace
}  // namespace screen
