/*
 * Runs the help window from scripted keys and judges it by display snapshots taken as those keys
 * are read. The fixture compiles page source into TEST.HLP in a temporary directory, makes that
 * file current with HelpStatement, and connects the program keyboard to a recorder wrapped round
 * the script. A test queues its keys first, then calls ShowHelp or Accept, which consume them, and
 * finally looks at frames[k], the display as key k found it. Frames and beeps pile up within a
 * test, so loops clear the frames and compare beep counts by difference. When a help file that was
 * already shown is replaced, HelpStatement has to name it again before the next topic is opened.
 */
#include "screen/help/help_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "screen/accept_loop.h"
#include "screen/clock.h"
#include "screen/help/help_file.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "screen/picture.h"
#include "screen/program_keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"
#include "screen_test_fixture.h"
#include "tools/help_compiler.h"

namespace screen {
namespace {

namespace fs = std::filesystem;

// Hands out a script's keys and keeps the display as it was when each key
// was taken: what the user saw while the help window waited.
class RecordingKeys : public KeySource {
 public:
  // Holds a reference to the script, so the script has to outlive this object.
  explicit RecordingKeys(ScriptKeys& script) : script_(script) {}
  KeyInput Wait(std::int64_t timeout_ms) override {
    KeyInput input = script_.Wait(timeout_ms);
    // The snapshot is taken after the script yields a key but before the caller acts on it, so
    // frame k shows the effect of keys 0 to k-1 and not of key k. Inputs of another kind, such as
    // mouse reports, add no frame.
    if (input.kind == KeyInput::Kind::kKey) frames.push_back(ActiveDisplay().Snapshot());
    return input;
  }
  // Looking ahead records nothing, so a key that is peeked at and then taken by Wait is counted
  // once.
  std::optional<KeyInput> Peek() override { return script_.Peek(); }
  std::vector<Frame> frames;

 private:
  ScriptKeys& script_;
};

// Three pages that link round: ADD -> TITLE, KEYS; TITLE -> KEYS, ADD;
// KEYS -> RETURN, ADD; and a small page of 10 rows by 40 columns.
const char* const kPages =
    "== ADD Form page\n"
    "See [Title](TITLE) and [Keys](KEYS).\n"
    "== TITLE Title page\n"
    "Go to [Keys](KEYS) or back to the [Form](ADD).\n"
    "== KEYS Keys page\n"
    "[Close](RETURN) or the [Form](ADD).\n"
    "== SMALL Small page\n"
    "@width 40\n"
    "  one\n  two\n  three\n  four\n"
    "== PLAIN Plain page\n"
    "No links here.\n"
    "== NEXT Next page\n"
    "@next TITLE\n"
    "Go on.\n"
    "== GRID Grid page\n"
    "  [Alpha](ADD)   [Beta](ADD)\n"
    "  [Gamma](ADD)   [Delta](ADD)\n";

class HelpWindowTest : public ScreenTest {
 protected:
  // Members are built in the order they are declared, whatever the order here: clock, then script,
  // then keys. Each one needs the one before it, so keep that order when adding members.
  HelpWindowTest() : script(clock), keys(script) {}

  void SetUp() override {
    ScreenTest::SetUp();
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/reelkpr_helpwin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Must be read before the chdir below, since TearDown uses it to find the way back.
    here_ = fs::current_path();
    // The tests name the help file without a directory, so it is looked up in the current one.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ConnectProgramKeyboard(keyboard(), keys, clock);
    Keyboard& k = keyboard();
    k.set_blanking_ticks(0);
    k.set_beeps_on(true);
    k.ClearAlerts();
    // Help state from an earlier test is dropped first; only then is the new file written and
    // named. ThreeMessagesInTheirBox repeats these steps in the same order for each case.
    ResetHelpForTests();
    WriteHelp(kPages, HelpFormat::kSecond);
    HelpStatement("test");
  }

  void TearDown() override {
    ResetHelpForTests();
    Keyboard& k = keyboard();
    k.ClearAlerts();
    // The keyboard was connected to keys and clock, which are members of this fixture and are
    // destroyed with it. Detaching it here keeps it from holding on to them.
    k.Attach(nullptr, nullptr, nullptr);
    // The directory has to be left before it is removed; otherwise the next test's current_path()
    // would be asked about a directory that no longer exists.
    EXPECT_EQ(chdir(here_.c_str()), 0);
    fs::remove_all(dir_);
    ScreenTest::TearDown();
  }

  std::vector<helpc::Page> Compile(const std::string& source) {
    std::vector<helpc::Page> pages;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. After a failure the caller carries on with whatever pages there are.
    EXPECT_TRUE(helpc::CompileSource(source, "test.txt", &pages, &error)) << error;
    return pages;
  }
  void WriteHelp(const std::vector<helpc::Page>& pages, HelpFormat format) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // On failure this leaves only this function: the old TEST.HLP stays in place and the calling
    // test goes on.
    ASSERT_TRUE(helpc::WriteHelpFile(pages, format, &bytes, &error)) << error;
    WriteBytes(bytes);
  }
  void WriteHelp(const std::string& source, HelpFormat format) { WriteHelp(Compile(source), format); }
  void WriteBytes(const std::vector<std::uint8_t>& bytes) {
    // Truncation keeps the tail of a longer earlier file from surviving. The stream is closed when
    // the function returns, so the bytes are in the file before any help is shown.
    std::ofstream out(dir_ + "/TEST.HLP", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Shows `topic` from (row 1, column 1, width 0) with the keys given.
  void Show(std::string_view topic, std::initializer_list<int> codes, int row = 1, int column = 1, int width = 0) {
    // Keys are queued before ShowHelp because it does not return until the window closes; the last
    // code must therefore be one that closes it. The Done check afterwards catches a window that
    // closed too early. Input already in the script is read ahead of these codes.
    script.Keys(codes);
    ShowHelp(topic, row, column, width);
    EXPECT_TRUE(script.Done()) << "keys left over";
  }

  int Beeps() const { return keyboard().beep_count(); }

  // The title row of the help window as seen at key `k`: the page's title,
  // trimmed; the window lies at row 2, column 2 for pages shown from (1,1,0).
  std::string TitleAt(std::size_t k, int row = 3) const {
    // Reads the whole display row and strips blanks and the 0xBA frame character from both ends.
    // This gives the bare title only when the rest of the row is blank, so it does not suit a
    // display filled with a pattern. A row with nothing else on it gives an empty string instead
    // of a substr from npos.
    std::string out;
    for (int c = 1; c <= kColumns; ++c) out += static_cast<char>(keys.frames.at(k).At(row, c).ch);
    const std::size_t a = out.find_first_not_of(" \xBA"), b = out.find_last_not_of(" \xBA");
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
  }
  static std::string Text(const Frame& f, int row, int column, int n) {
    // Display columns count from 1 and string positions from 0, so a match at position p lies in
    // column `column` + p.
    std::string out;
    for (int c = column; c < column + n; ++c) out += static_cast<char>(f.At(row, c).ch);
    return out;
  }

  FakeClock clock;
  ScriptKeys script;
  RecordingKeys keys;
  std::string dir_;
  std::string here_;
};

TEST_F(HelpWindowTest, TheFieldTopicComesBeforeTheScreenTopic) {
  char a[6] = "     ", b[6] = "     ";
  ScreenDefinition def(
      {.name = "T", .colour = 0x1F, .help = "ADD"},
      {PositionMarker(1, 1), EntryField(3, 10, &pictures::kString5, Variable::String(a, 5)).Help("TITLE"),
       EntryField(5, 10, &pictures::kString5, Variable::String(b, 5))});
  OpenScreen screen(def);
  // The position marker takes no key. The TITLE field reads x, F1, Esc and Enter (frames 0 to 3),
  // the second field F1, Esc and Enter (frames 4 to 6). An open window is therefore seen at the
  // two Esc keys, frames 2 and 5.
  script.Keys({'x', kKeyF1, kKeyEsc, kKeyEnter, kKeyF1, kKeyEsc, kKeyEnter});
  EXPECT_EQ(Accept(), 1);  // the position marker
  EXPECT_EQ(Accept(), 2);  // x, F1 and Esc in the TITLE field, then Enter
  EXPECT_EQ(Accept(), 3);  // F1 and Esc in the field without a topic
  ASSERT_EQ(keys.frames.size(), 7u);
  // The first window opened below the field at row 3.
  EXPECT_EQ(TitleAt(2, 5), "Title page");
  // The field is on row 5, so the window's frame starts on row 6 and the title is on row 7. This
  // field has no topic of its own and falls back to the screen's ADD.
  EXPECT_EQ(TitleAt(5, 7), "Form page");
  // The help's Esc closed the window and left the typing as it was.
  EXPECT_EQ(std::string(a, 5), "x    ");
}

TEST_F(HelpWindowTest, F1WithoutAnyTopicIsAnOrdinaryKey) {
  char a[6] = "     ";
  ScreenDefinition def({.name = "T", .colour = 0x1F},
                       {PositionMarker(1, 1), EntryField(3, 10, &pictures::kString5, Variable::String(a, 5))});
  OpenScreen screen(def);
  // As an alert key F1 ends the field, so Accept returning 2 with F1 as the last key shows that
  // the key reached the field and was not taken for help.
  keyboard().AlertKey(kKeyF1);
  script.Keys({kKeyF1});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(keyboard().last_key(), kKeyF1);
  ASSERT_EQ(keys.frames.size(), 1u);
  EXPECT_EQ(TitleAt(0, 5), "");  // no window was drawn
}

TEST_F(HelpWindowTest, TheDefaultTopicStandsInForAScreenWithout) {
  char a[6] = "     ";
  ScreenDefinition def({.name = "T", .colour = 0x1F},
                       {PositionMarker(1, 1), EntryField(3, 10, &pictures::kString5, Variable::String(a, 5))});
  // An absent file name leaves the current one in force, which is why the Keys page is still found
  // in TEST.HLP below. An empty name is different: it means there is no help file.
  HelpStatement({}, "keys");
  // The topic is kept in capitals and padded with blanks to eight characters.
  EXPECT_EQ(CurrentHelpTopic(), "KEYS    ");
  OpenScreen screen(def);
  script.Keys({kKeyF1, kKeyEsc, kKeyEnter});
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(TitleAt(1, 5), "Keys page");
}

TEST_F(HelpWindowTest, ALowerCaseTopicFindsItsPage) {
  Show("add", {kKeyEsc});
  EXPECT_EQ(TitleAt(0), "Form page");
}

TEST_F(HelpWindowTest, TwoLinksFollowedAndTwoPgUpsComeBackAndAThirdDoesNothing) {
  // Enter follows the first link, so the path is ADD, TITLE, KEYS. The history then holds ADD and
  // TITLE; two PgUps use them up, and the third finds it empty and stays on the page.
  Show("ADD", {kKeyEnter, kKeyEnter, kKeyPgUp, kKeyPgUp, kKeyPgUp, kKeyEsc});
  const char* const seen[] = {"Form page", "Title page", "Keys page", "Title page", "Form page", "Form page"};
  ASSERT_EQ(keys.frames.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(TitleAt(k), seen[k]) << "at key " << k;
}

TEST_F(HelpWindowTest, TheLinkLastFollowedIsHighlightedOnComingBack) {
  // Tab to the second link of ADD (Keys), follow it, come back.
  Show("ADD", {kKeyTab, kKeyEnter, kKeyPgUp, kKeyEnter, kKeyEsc});
  ASSERT_EQ(keys.frames.size(), 5u);
  EXPECT_EQ(TitleAt(2), "Keys page");
  EXPECT_EQ(TitleAt(3), "Form page");
  EXPECT_EQ(TitleAt(4), "Keys page");  // Enter followed the remembered link
  // On the page seen at the PgUp's return, "Keys" carries the highlight.
  const Frame& back = keys.frames[3];
  // The page text starts at row 5, column 3. Links show only their label, without brackets or
  // topic, so "See " puts Title at column 7 and the ten characters of "Title and " put Keys at
  // column 17.
  const int row = 5, title_col = 3 + static_cast<int>(std::string("See ").size());
  EXPECT_EQ(Text(back, row, title_col, 5), "Title");
  EXPECT_EQ(back.At(row, title_col).attr, helpc::kLinkColour);
  const int keys_col = title_col + static_cast<int>(std::string("Title and ").size());
  EXPECT_EQ(Text(back, row, keys_col, 4), "Keys");
  EXPECT_EQ(back.At(row, keys_col).attr, helpc::kLinkHighlight);
}

TEST_F(HelpWindowTest, AClickHighlightsALinkASecondFollowsItAndTheWheelMovesAsDownDoes) {
  // On ADD, row 5: "Title" from column 7, "Keys" from column 17.
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    const char* shown;  // the page at the key 'z' that follows the reports
  };
  // The reports are in SGR form: button, column, row, with button 0 for a left press and 65 for
  // the wheel down. Keys covers columns 17 to 20, so 20 still hits it and 21 is just past it. In
  // the last case the wheel turns outside the window and still moves the highlight from Title to
  // Keys, which is why one click at column 18 is then enough to follow it.
  const Case cases[] = {
      {"a click on the highlighted link follows it", {"\x1b[<0;7;5M"}, "Title page"},
      {"a click on the other link moves there only", {"\x1b[<0;20;5M"}, "Form page"},
      {"and a second click follows it", {"\x1b[<0;17;5M", "\x1b[<0;17;5M"}, "Keys page"},
      {"beside the links nothing happens", {"\x1b[<0;12;5M", "\x1b[<0;21;5M", "\x1b[<0;7;6M"}, "Form page"},
      {"the wheel down, then a click on the highlight", {"\x1b[<65;1;1M", "\x1b[<0;18;5M"}, "Keys page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys.frames.clear();
    // Queued ahead of the keys in Show, so all clicks are handled before 'z' is read. No link on
    // these pages starts with z, so that key only serves to take the picture.
    for (const std::string& report : c.reports) script.Bytes(report);
    Show("ADD", {'z', kKeyEsc});
    ASSERT_EQ(keys.frames.size(), 2u);
    EXPECT_EQ(TitleAt(0), c.shown);
  }
}

TEST_F(HelpWindowTest, TheTenByFortyWindowFromRow20Column50Width25OpensAtRow10Column10) {
  // Ten rows do not fit below row 20, so the window goes above it: 20 - 10 = 10, ending on row 19.
  // To the right it would start at 50 + 25 = 75 and run off the display, so it ends left of the
  // field: 50 - 40 = 10, up to column 49.
  Show("SMALL", {kKeyEsc}, 20, 50, 25);
  const Frame& f = keys.frames.at(0);
  EXPECT_EQ(f.At(10, 10).ch, 0xC9);  // top left corner
  EXPECT_EQ(f.At(19, 49).ch, 0xBC);  // bottom right: 10 rows, 40 columns
  EXPECT_EQ(f.At(9, 10).ch, ' ');
  EXPECT_EQ(f.At(10, 50).ch, ' ');
}

TEST_F(HelpWindowTest, PlacementFollowsTheCursorArea) {
  // The window goes below, at row + 1, if row + rows < 26, and otherwise above, at row - rows. Its
  // left edge is column + width if 40 columns fit from there, otherwise column - 40, and if that
  // is off the display too it is centred: (80 - 40) / 2 + 1 = 21. The last two cases both give top
  // 6, one from above (16 - 10) and one from below (5 + 1).
  struct Case {
    int row, column, width, top, left;
  };
  // The small page: 10 rows, 40 columns.
  const Case cases[] = {
      {3, 5, 10, 4, 15},     // below and right of the field
      {20, 50, 25, 10, 10},  // above, ending left of the field
      {20, 30, 25, 10, 21},  // no room right or left: centred column
      {12, 10, 5, 13, 15},   // fits below: 12 + 10 < 26
      {16, 10, 5, 6, 15},    // 16 + 10 = 26: above
      {5, 10, 5, 6, 15},
  };
  for (const Case& c : cases) {
    keys.frames.clear();
    Show("SMALL", {kKeyEsc}, c.row, c.column, c.width);
    EXPECT_EQ(keys.frames.at(0).At(c.top, c.left).ch, 0xC9) << c.row << "," << c.column << "," << c.width;
  }
}

TEST_F(HelpWindowTest, ClosingPutsBackTheDisplayAndTheCursor) {
  FillWithPattern();
  display().SetCursor(7, 9);
  display().ShowCursor(true);
  const Frame before = display().Snapshot();
  for (int closing : {kKeyEsc, kKeyCtrlEsc, kKeyCtrlQ}) {
    // Each closing key is pressed on the second page, so what comes back must be the display from
    // before the window opened and not the page shown before.
    Show("ADD", {kKeyEnter, closing});
    EXPECT_TRUE(display().frame() == before) << closing;
    EXPECT_EQ(display().cursor().row, 7);
    EXPECT_EQ(display().cursor().column, 9);
    EXPECT_TRUE(display().cursor().visible);
  }
}

TEST_F(HelpWindowTest, ThreeMessagesInTheirBox) {
  struct Case {
    const char* name;
    // Runs after the good file has been written and named, so each case spoils just one thing.
    std::function<void()> prepare;
    std::string topic;
    std::string message;
  };
  const Case cases[] = {
      // clang-format off
      {"unknown topic", [] {}, "NOSUCH", "No help for this topic can be found"},
      {"wrong signature", [this] { WriteBytes({0xE1, 0x49, 6, 0, 0, 0}); }, "ADD", "No help is available"},
      {"no file", [this] { fs::remove(dir_ + "/TEST.HLP"); }, "ADD", "No help is available"},
      {"no name", [] { HelpStatement(""); }, "ADD", "No help is available"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The case before may have overwritten or deleted the file or dropped its name, so everything
    // is set up again.
    ResetHelpForTests();
    WriteHelp(kPages, HelpFormat::kSecond);
    HelpStatement("test");
    c.prepare();
    keys.frames.clear();
    FillWithPattern();
    const Frame before = display().Snapshot();
    const int beeps = Beeps();
    // A key that does not close the message leaves it up.
    Show(c.topic, {'x', kKeyEnter});
    ASSERT_EQ(keys.frames.size(), 2u) << c.name;
    for (const Frame& f : keys.frames) {
      // The inside of the box is 38 columns, from 21 to 58. One comparison checks both text and
      // centring, since a missing message gives npos. Division rounds down: the 20 characters of
      // "No help is available" start at offset 9, and the 35 of the topic message at offset 1,
      // with two blanks after them.
      EXPECT_EQ(Text(f, 10, 21, 38).find(c.message), (38 - c.message.size()) / 2) << c.name;
      EXPECT_EQ(f.At(10, 21).attr, 0x4F) << c.name;
      EXPECT_EQ(f.At(9, 20).ch, 0xC9) << c.name;
      EXPECT_EQ(f.At(11, 59).ch, 0xBC) << c.name;
      EXPECT_EQ(f.At(12, 21).attr, 0x00) << c.name;  // the shadow
      // The shadow darkens only the colour; the character under it stays as it was.
      EXPECT_EQ(f.At(12, 21).ch, before.At(12, 21).ch) << c.name;
    }
    // The beep comes with the message itself; the 'x' that fails to close it adds none.
    EXPECT_EQ(Beeps(), beeps + 1) << c.name;
    EXPECT_TRUE(display().frame() == before) << c.name;
  }
}

TEST_F(HelpWindowTest, TheFileGoneBetweenTwoF1sIsReportedAsGone) {
  Show("ADD", {kKeyEsc});
  EXPECT_EQ(TitleAt(0), "Form page");
  fs::remove(dir_ + "/TEST.HLP");
  Show("ADD", {kKeyEsc});
  // Each Show here reads one key and the frames are not cleared, so this is frame 1 and the one
  // further down frame 2. A file that was read before and has vanished gets its own message.
  EXPECT_NE(Text(keys.frames.at(1), 10, 20, 40).find("Help file cannot be found"), std::string::npos);
  // Naming the file again makes it a first time: not found is no help.
  HelpStatement("test");
  Show("ADD", {kKeyEsc});
  EXPECT_NE(Text(keys.frames.at(2), 10, 20, 40).find("No help is available"), std::string::npos);
}

TEST_F(HelpWindowTest, NamingTheFileAgainReadsItsIndexAfresh) {
  Show("TITLE", {kKeyEsc});
  EXPECT_EQ(TitleAt(0), "Title page");
  WriteHelp("== ADD Another page\nnew\n", HelpFormat::kSecond);
  HelpStatement("test");
  Show("TITLE", {kKeyEnter});
  // TITLE was in the old file and is not in the new one, so an index kept from before would still
  // have found it.
  EXPECT_NE(Text(keys.frames.at(1), 10, 20, 40).find("No help for this topic can be found"), std::string::npos);
  Show("ADD", {kKeyEnter});
  EXPECT_EQ(TitleAt(2), "Another page");
}

TEST_F(HelpWindowTest, ReturnShowsNothingAndALinkToItCloses) {
  FillWithPattern();
  const Frame before = display().Snapshot();
  // Called without any key in the script: this topic has to return before the first wait. The
  // comparison at the end covers this call and the link below.
  ShowHelp("return", 1, 1, 0);
  EXPECT_TRUE(keys.frames.empty());
  Show("KEYS", {kKeyEnter});  // the first link is RETURN
  EXPECT_EQ(keys.frames.size(), 1u);
  EXPECT_TRUE(display().frame() == before);
}

TEST_F(HelpWindowTest, F1GoesBackToTheFirstPageOrBeeps) {
  const int beeps = Beeps();
  // The first F1 beeps because the history is empty. The second, on the Keys page, jumps straight
  // to ADD and empties the history, so the PgUp after it stays on ADD without a sound.
  Show("ADD", {kKeyF1, kKeyEnter, kKeyEnter, kKeyF1, kKeyPgUp, kKeyEsc});
  EXPECT_EQ(Beeps(), beeps + 1);  // the first F1: nothing to go back to
  const char* const seen[] = {"Form page", "Form page", "Title page", "Keys page", "Form page", "Form page"};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(TitleAt(k), seen[k]) << "at key " << k;
}

TEST_F(HelpWindowTest, LinkKeysMoveTheHighlight) {
  // GRID: Alpha Beta on one row, Gamma Delta below.
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* highlighted;
    int beeps;
  };
  // Tab runs in text order, Alpha, Beta, Gamma, Delta, and wraps at the end. Arrows go by
  // position: Up from Alpha wraps to Gamma in the same column, and Left, with nothing on that
  // side, also takes Gamma as the closest link. Hot keys ignore case and search onward from the
  // highlight, so 'g' then 'a' wraps round to Alpha.
  const Case cases[] = {
      {"first", {}, "Alpha", 0},
      {"Tab", {kKeyTab}, "Beta", 0},
      {"Tab wraps", {kKeyTab, kKeyTab, kKeyTab, kKeyTab}, "Alpha", 0},
      {"Shift-Tab wraps", {kKeyShiftTab}, "Delta", 0},
      {"End", {kKeyEnd}, "Delta", 0},
      {"Home", {kKeyEnd, kKeyHome}, "Alpha", 0},
      {"Right", {kKeyRight}, "Beta", 0},
      {"Down", {kKeyDown}, "Gamma", 0},
      {"Down, Right", {kKeyDown, kKeyRight}, "Delta", 0},
      {"Up wraps to the bottom", {kKeyUp}, "Gamma", 0},
      {"Left with nothing left of it takes the nearest", {kKeyLeft}, "Gamma", 0},
      {"Up from below", {kKeyEnd, kKeyUp}, "Beta", 0},
      {"hot key", {'d'}, "Delta", 0},
      {"hot key goes on from the highlight", {'g', 'a'}, "Alpha", 0},
      {"no hot key beeps", {'z'}, "Alpha", 1},
      {"other keys beep", {kKeyIns}, "Alpha", 1},
      {"other function keys beep", {kKeyF5}, "Alpha", 1},
  };
  const char* const names[] = {"Alpha", "Beta", "Gamma", "Delta"};
  for (const Case& c : cases) {
    keys.frames.clear();
    const int beeps = Beeps();
    script.Keys(std::initializer_list<int>{});
    for (int k : c.keys) script.Key(k);
    // The Esc adds a last frame, which shows the highlight after all of the case's keys have
    // acted.
    script.Key(kKeyEsc);
    ShowHelp("GRID", 1, 1, 0);
    const Frame& f = keys.frames.back();
    // Collects each highlighted name, so two lit links ("AlphaGamma") fail just as none does.
    std::string lit;
    for (const char* name : names) {
      for (int r = 5; r <= 6; ++r) {
        const std::size_t at = Text(f, r, 1, 80).find(name);
        if (at != std::string::npos && f.At(r, static_cast<int>(at) + 1).attr == helpc::kLinkHighlight) lit += name;
      }
    }
    EXPECT_EQ(lit, c.highlighted) << c.name;
    EXPECT_EQ(Beeps() - beeps, c.beeps) << c.name;
  }
}

TEST_F(HelpWindowTest, KeysThatFollowAndKeysThatClose) {
  struct Case {
    const char* name;
    const char* topic;
    std::vector<int> keys;
    const char* last_page;  // the page the last key was read on
  };
  // NEXT has no link in its text, only its @next line, and both Enter and PgDn go there. PLAIN has
  // neither, so the keys that follow elsewhere close the window instead.
  const Case cases[] = {
      {"Enter follows", "ADD", {kKeyEnter, kKeyEsc}, "Title page"},
      {"PgDn follows", "ADD", {kKeyPgDn, kKeyEsc}, "Title page"},
      {"Ctrl-Enter follows", "ADD", {kKeyCtrlEnter, kKeyEsc}, "Title page"},
      {"Shift-F1 goes back to the start", "ADD", {kKeyEnter, kKeyShiftF1, kKeyEsc}, "Form page"},
      {"Ctrl-Q closes", "ADD", {kKeyCtrlQ}, "Form page"},
      {"the single link: Enter", "NEXT", {kKeyEnter, kKeyEsc}, "Title page"},
      {"the single link: PgDn", "NEXT", {kKeyPgDn, kKeyEsc}, "Title page"},
      {"no links: Enter closes", "PLAIN", {kKeyEnter}, "Plain page"},
      {"no links: Ctrl-Enter closes", "PLAIN", {kKeyCtrlEnter}, "Plain page"},
  };
  for (const Case& c : cases) {
    keys.frames.clear();
    script.Keys(std::initializer_list<int>{});
    for (int k : c.keys) script.Key(k);
    ShowHelp(c.topic, 1, 1, 0);
    EXPECT_TRUE(script.Done()) << c.name;
    // One frame for each key, together with Done, shows that the window closed on the last key and
    // not before.
    ASSERT_EQ(keys.frames.size(), c.keys.size()) << c.name;
    EXPECT_EQ(TitleAt(keys.frames.size() - 1), c.last_page) << c.name;
  }
}

TEST_F(HelpWindowTest, AFixedWindowOpensAtItsPlaceAndIsMovedOntoTheDisplay) {
  std::vector<helpc::Page> pages = Compile("== ADD Fixed\n@at 3 10\n@width 40\nx\n");
  WriteHelp(pages, HelpFormat::kSecond);
  HelpStatement("test");
  Show("ADD", {kKeyEsc}, 20, 50, 25);  // the cursor area plays no part
  EXPECT_EQ(keys.frames.at(0).At(3, 10).ch, 0xC9);
  // A stored place that runs off the display: moved up and left to fit.
  pages[0].screen.top = 24;
  pages[0].screen.left = 70;
  WriteHelp(pages, HelpFormat::kSecond);
  HelpStatement("test");
  keys.frames.clear();
  Show("ADD", {kKeyEsc});
  // The window is shifted just far enough for its last row and column to be 25 and 80, which puts
  // the left edge at 80 - 40 + 1 = 41.
  EXPECT_EQ(keys.frames.at(0).At(25 - pages[0].screen.rows + 1, 41).ch, 0xC9);
  EXPECT_EQ(keys.frames.at(0).At(25, 80).ch, 0xBC);
}

TEST_F(HelpWindowTest, APageWithoutLinksClosesOnEnterAndIgnoresOtherKeys) {
  const int beeps = Beeps();
  // Without links, keys that have no use are silent, while on GRID an unknown letter beeps. PgUp
  // has no history to go back to here.
  Show("PLAIN", {'x', kKeyTab, kKeyPgUp, kKeyEnter});
  EXPECT_EQ(keys.frames.size(), 4u);
  EXPECT_EQ(Beeps(), beeps);
}

TEST_F(HelpWindowTest, TheHistoryKeepsTheLast116Topics) {
  // 130 links followed between two pages, then back through the history.
  for (std::size_t back : {115u, 116u}) {
    keys.frames.clear();
    script.Keys(std::initializer_list<int>{});
    for (int i = 0; i < 130; ++i) script.Key(kKeyEnter);
    for (std::size_t i = 0; i < back; ++i) script.Key(kKeyPgUp);
    script.Keys({kKeyF1, kKeyEsc});
    const int beeps = Beeps();
    WriteHelp("== ADD A\n[b](BB)\n== BB B\n[a](ADD)\n", HelpFormat::kSecond);
    HelpStatement("test");
    ShowHelp("ADD", 1, 1, 0);
    // F1 goes back to the first page while the history holds a topic, and
    // beeps once it is empty.
    EXPECT_EQ(Beeps() - beeps, back == 116u ? 1 : 0) << back;
  }
}

TEST_F(HelpWindowTest, BothFormatsShowTheSameWindow) {
  Show("ADD", {kKeyEsc});
  WriteHelp(kPages, HelpFormat::kFirst);
  HelpStatement("test");
  Show("ADD", {kKeyEsc});
  EXPECT_TRUE(keys.frames.at(0) == keys.frames.at(1));
}

TEST_F(HelpWindowTest, CellFlagsShowTheDisplayBeneath) {
  std::vector<helpc::Page> pages = Compile("== ADD Form\nabc\n");
  screen::HelpScreen& s = pages[0].screen;
  const int w = s.columns;
  // Cells are stored row by row and counted from 0. The window opens at row 2, column 1, so page
  // cell (r, c) is seen at display row r + 1 in the same column: cell (4, 3) at (5, 3).
  auto cell = [&](int r, int c) { return static_cast<std::size_t>((r - 1) * w + (c - 1)); };
  // Row 4: a transparent blank, a character in the colour beneath made
  // bright, one reversed, and one with its own colour.
  s.characters[cell(4, 3)] = ' ';
  s.flags[cell(4, 3)] = kHelpCellBeneath;
  s.characters[cell(4, 4)] = 'B';
  s.flags[cell(4, 4)] = kHelpCellBeneath | kHelpCellBright;
  s.characters[cell(4, 5)] = 'C';
  s.flags[cell(4, 5)] = kHelpCellBeneath | kHelpCellReverse | kHelpCellBlink;
  s.characters[cell(4, 6)] = 'D';
  s.flags[cell(4, 6)] = kHelpCellBeneath | kHelpCellOwnColour;
  WriteHelp(pages, HelpFormat::kSecond);
  HelpStatement("test");
  // Laid under the window's text row before it opens, so that a cell which lets the display
  // through can be told from one that does not.
  for (int c = 1; c <= kColumns; ++c) display().Put(5, c, {'z', 0x24});
  Show("ADD", {kKeyEsc});
  const Frame& f = keys.frames.at(0);
  EXPECT_EQ(f.At(5, 3).ch, 'z');
  EXPECT_EQ(f.At(5, 3).attr, 0x24);
  EXPECT_EQ(f.At(5, 4).ch, 'B');
  // Bright adds 0x08 to the colour beneath: 0x24 becomes 0x2C. The reversed cell swaps the two
  // halves to 0x42, and the blink bit 0x80 makes that 0xC2.
  EXPECT_EQ(f.At(5, 4).attr, 0x2C);
  EXPECT_EQ(f.At(5, 5).ch, 'C');
  EXPECT_EQ(f.At(5, 5).attr, 0xC2);  // blinking 0x24 reversed
  EXPECT_EQ(f.At(5, 6).ch, 'D');
  // The own-colour flag wins over the colour beneath, although both are set.
  EXPECT_EQ(f.At(5, 6).attr, helpc::kWindowColour);
}

TEST_F(HelpWindowTest, OnABlackAndWhiteDisplayColoursAreMapped) {
  UseBlackAndWhite();
  ConnectProgramKeyboard(keyboard(), keys, clock);
  Show("ADD", {kKeyEsc});
  const Frame& f = keys.frames.at(0);
  EXPECT_EQ(f.At(2, 2).attr, 0x0F);   // the window's 0x1F
  EXPECT_EQ(f.At(5, 7).attr, 0x70);   // the highlighted link, 0x71
  EXPECT_EQ(f.At(5, 17).attr, 0x0F);  // a link in its normal 0x1B
}

TEST_F(HelpWindowTest, ADamagedPageIsNoHelp) {
  std::vector<helpc::Page> pages = Compile(kPages);
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(helpc::WriteHelpFile(pages, HelpFormat::kSecond, &bytes, &error));
  bytes[6 + 6] = 0;  // the first page has 0 rows
  // The file is replaced before anything has been shown from it, so it need not be named again.
  // The topic exists but its page cannot be used, which gives the general message and not the one
  // for an unknown topic.
  WriteBytes(bytes);
  Show("ADD", {kKeyEsc});
  EXPECT_NE(Text(keys.frames.at(0), 10, 20, 40).find("No help is available"), std::string::npos);
}

}  // namespace
}  // namespace screen
