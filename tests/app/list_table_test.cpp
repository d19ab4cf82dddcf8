// LISTTABLE, the code lookup, driven with scripted keys over rows written by
// the storage engine, checked on the display as each key was taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/code_list.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "code_art.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/program_keyboard.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "storage/file/memory_pressure.h"
#include "types_test_support.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

using namespace screen;  // key codes

constexpr int kPageRows = 9;

// Hands out the script's keys and runs `action` just before key number
// `at` (from 0) is handed out: a change behind the procedure's back.
class ActingKeys : public KeySource {
 public:
  // Keeps a reference to the script, so the script must outlive this object; `at` is compared with
  // the number of earlier calls to Wait.
  ActingKeys(ScriptKeys& script, size_t at, std::function<void()> action)
      : script_(script), at_(at), action_(std::move(action)) {}
  // The action runs before the script is asked, so the procedure has already drawn its window from
  // the old data when the change happens. The count goes up on each call, whatever kind of input
  // comes back, while a frame is kept only for a real key.
  KeyInput Wait(std::int64_t timeout_ms) override {
    if (taken_ == at_) action_();
    ++taken_;
    const KeyInput input = script_.Wait(timeout_ms);
    if (input.kind == KeyInput::Kind::kKey) frames_.push_back(ActiveDisplay().frame());
    return input;
  }
  // Looking ahead neither advances the count nor stores a frame, so it cannot trigger the action
  // early.
  std::optional<KeyInput> Peek() override { return script_.Peek(); }
  // The display as it was when each key was taken.
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  ScriptKeys& script_;
  size_t at_;
  size_t taken_ = 0;
  std::function<void()> action_;
  std::vector<Frame> frames_;
};

// Fixture for one lookup at a time: CallLookup fixes where the window is expected, and Shown, Bar,
// Top and LookupArt turn that place into screen cells. They mean nothing before the first
// CallLookup.
class Lookup : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateCatalogue();
  }
  // Calls the lookup as the video form does; the window is placed from the
  // cursor area as it is now.
  void CallLookup(char table) {
    // The area has to be read before LISTTABLE runs, because the expected place must come from the
    // same cursor state the procedure starts with.
    const CursorArea area = GetCursorArea();
    place_ = PlaceWindow(area.row, area.column, area.width, 21, 50);
    Program().lookup_table[0] = table;
    // A choice changes the request to kRequestWritten; finding kRequestLookUp afterwards therefore
    // means that nothing was chosen.
    Program().request = kRequestLookUp;
    LISTTABLE();
  }
  // One string per list row, the code and the description joined by a blank; a row without an
  // entry gives "". The list starts 8 rows below the window's top.
  std::vector<std::string> Shown(const Frame& f) {
    return ShownRows(f, place_.top + 8, place_.left + 3, place_.left + 11, kPageRows);
  }
  // Rows count from 1. The bar begins one column left of the code, at left + 2 against left + 3.
  int Bar(const Frame& f) { return HighlightedRow(f, place_.top + 8, place_.left + 2, kPageRows); }
  // The first row's code as a number: the numbered rows below have codes
  // "01", "02" ...
  int Top(const Frame& f) { return std::stoi(Cells(f, place_.top + 8, place_.left + 3, 2)); }
  // The expectation reports a missing shot, and at() then throws, so a test that took too few keys
  // fails instead of reading past the end.
  const Frame& At(size_t n) {
    EXPECT_LT(n, shots().size());
    return shots().at(n).frame;
  }
  Art LookupArt() const { return {place_.top, place_.left, kLookupText, kLookupColours}; }

  WindowPlace place_{};
};

// Genre rows "01" ... numbered in code order.
void AddNumberedGenres(int count) {
  // Keep the count below 100: entry 100 would get the code "00" and sort ahead of "01", breaking
  // the match between code and position.
  for (int i = 1; i <= count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%02d", i % 100);
    AddType({"A", code, std::string("Genre ") + code});
  }
}

TEST_F(Lookup, ScreenHasItsTwoFieldsHelpAndNineRows) {
  int32_t bar_row = 1;
  const CodeListScreen s = BuildLookupScreen(&bar_row);
  OpenScreen screen(s.definition);
  // The window is opened at row 2, column 1, so the positions checked below are offsets from
  // there: the list's row is 2 + 8 = 10 and the bar's column 1 + 2 = 3.
  EXPECT_TRUE(grid::Matches(frame(), ToCodeExpected({2, 1, kLookupText, kLookupColours})));
  ASSERT_EQ(s.definition.field_count(), 2);
  EXPECT_TRUE(s.definition.field(1).is_position_marker());
  EXPECT_EQ(RowOfField(1), 2 + 3);
  EXPECT_EQ(ColumnOfField(1), 41);
  EXPECT_EQ(s.definition.field(2).kind, ElementKind::kSelectionBar);
  EXPECT_EQ(s.definition.field(2).columns, 40);
  EXPECT_EQ(s.definition.occurrences(s.definition.field_element(2)), kPageRows);
  EXPECT_EQ(RowOfField(2), 2 + 8);
  EXPECT_EQ(ColumnOfField(2), 3);
  EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic("LISTTAB"));
}

TEST_F(Lookup, ListsItsRowsInCodeOrderInItsWindow) {
  AddType({"A", "DR", "Drama"});
  AddType({"A", "AC", "Action"});
  AddType({"A", "CO", "Comedy"});
  // Its code would sort ahead of the three genres, so a lookup that ignored the owner would show
  // it on row 1.
  AddType({"B", "AA", "A media row"});
  script().Key(kKeyEsc);
  CallLookup('A');
  Art want = LookupArt();
  want = WithRow(want, kLookupLayout, 1, "AC", "Action");
  want = WithRow(want, kLookupLayout, 2, "CO", "Comedy");
  want = WithRow(want, kLookupLayout, 3, "DR", "Drama");
  want = WithBar(want, kLookupLayout, 1);
  EXPECT_TRUE(grid::Matches(At(0), ToCodeExpected(want)));
  EXPECT_EQ(Program().request, kRequestLookUp);
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_TRUE(script().Done());
}

TEST_F(Lookup, EqualCodesAreListedSideBySideInTheOrderTheyWereAdded) {
  AddType({"A", "CO", "First comedy"});
  AddType({"A", "DR", "Drama"});
  AddType({"A", "AC", "Action"});
  AddType({"A", "CO", "Second comedy"});
  script().Key(kKeyEsc);
  CallLookup('A');
  EXPECT_EQ(Shown(At(0)), (std::vector<std::string>{"AC Action", "CO First comedy", "CO Second comedy", "DR Drama", "",
                                                    "", "", "", ""}));
}

// After each key: the entry on row 1 and the bar's row.
struct Step {
  // `top` is the number of the entry on row 1, which equals its code in the numbered rows; `bar`
  // runs from 1 to 9.
  int key;
  int top, bar;
};
struct PagingCase {
  const char* name;
  int rows;
  std::vector<Step> steps;
};

TEST_F(Lookup, PagesThroughNineTwentyAndThreeRows) {
  std::vector<Step> down_and_up;
  // Eight Downs take the bar from row 1 to row 9 with entry 1 still on top; the ninth scrolls,
  // leaving entry 2 on top and the bar on row 9. The Ups mirror this, and the last one, at the
  // very first entry, changes nothing.
  for (int i = 1; i <= 8; ++i) down_and_up.push_back({kKeyDown, 1, 1 + i});
  down_and_up.push_back({kKeyDown, 2, 9});
  for (int i = 1; i <= 8; ++i) down_and_up.push_back({kKeyUp, 2, 9 - i});
  down_and_up.push_back({kKeyUp, 1, 1});
  down_and_up.push_back({kKeyUp, 1, 1});
  // With 20 rows the last full page starts at 20 - 9 + 1 = 12. PgUp from there gives 12 - 9 = 3,
  // then stops at 1 with the bar still on row 9; only a further PgUp moves the bar to row 1. PgDn
  // works the same way: 1, 10, then 12 instead of 19, then the bar drops to row 9.
  const PagingCase cases[] = {
      {"9 rows: PgDn to row 9, Down there does nothing", 9, {{kKeyPgDn, 1, 9}, {kKeyDown, 1, 9}}},
      {"20 rows: Ctrl-PgDn, PgUp, PgUp, PgUp",
       20,
       {{kKeyCtrlPgDn, 12, 9}, {kKeyPgUp, 3, 9}, {kKeyPgUp, 1, 9}, {kKeyPgUp, 1, 1}}},
      {"20 rows: PgDn keeps the bar until the last page",
       20,
       {{kKeyPgDn, 10, 1}, {kKeyPgDn, 12, 1}, {kKeyPgDn, 12, 9}, {kKeyCtrlPgUp, 1, 1}}},
      {"20 rows: Down past row 9 and Up past row 1 scroll by one", 20, down_and_up},
      {"3 rows: PgDn and Ctrl-PgDn stop on the last row",
       3,
       {{kKeyPgDn, 1, 3}, {kKeyCtrlPgUp, 1, 1}, {kKeyCtrlPgDn, 1, 3}}},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases need different row counts, so the data is reset and the catalogue created again
    // before the genres are added; otherwise the rows of the previous case would be listed too.
    ResetProgramState(storage::DefaultFileSystem(), directory());
    CreateCatalogue();
    NextCase();
    AddNumberedGenres(c.rows);
    for (const Step& s : c.steps) script().Key(s.key);
    script().Key(kKeyEsc);
    CallLookup('A');
    // A shot is taken as each key is handed out, before it acts. Shot 0 is the opening display,
    // shot i + 1 shows the effect of step i, and the closing Esc supplies the last one.
    ASSERT_EQ(shots().size(), c.steps.size() + 1);
    EXPECT_EQ(Top(At(0)), 1);
    EXPECT_EQ(Bar(At(0)), 1);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("after key " + std::to_string(i + 1));
      const Frame& f = At(i + 1);
      EXPECT_EQ(Top(f), c.steps[i].top);
      EXPECT_EQ(Bar(f), c.steps[i].bar);
      // Every row shows the entry after the one above it.
      const std::vector<std::string> shown = Shown(f);
      // With three rows only three are compared. On the last page of 20, top 12 and r = 8 give
      // code "20".
      for (int r = 0; r < std::min(c.rows, kPageRows); ++r) {
        char code[16];
        std::snprintf(code, sizeof code, "%02d", (c.steps[i].top + r) % 100);
        EXPECT_EQ(shown[static_cast<size_t>(r)], std::string(code) + " Genre " + code) << "row " << r + 1;
      }
    }
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(Lookup, EnterChoosesEscAndCtrlEscDoNotAndOtherKeysKeepItOpen) {
  AddType({"A", "DR", "Drama"});
  AddType({"A", "AC", "Action"});
  AddType({"A", "CO", "Comedy"});
  struct Case {
    const char* name;
    std::vector<int> keys;
    // Includes the key that closes the window.
    size_t keys_taken;  // by the lookup
    int16_t request;
  };
  const Case cases[] = {
      {"Enter", {kKeyDown, kKeyEnter}, 2, kRequestWritten},
      {"Esc", {kKeyEsc}, 1, kRequestLookUp},
      {"Ctrl-Esc", {kKeyCtrlEsc}, 1, kRequestLookUp},
      {"Ctrl-Enter, then Esc", {kKeyCtrlEnter, kKeyEsc}, 2, kRequestLookUp},
      {"Ins, then Esc", {kKeyIns, kKeyEsc}, 2, kRequestLookUp},
      {"Del, then Esc", {kKeyDel, kKeyEsc}, 2, kRequestLookUp},
      {"Ctrl-Enter on row 2, then Enter", {kKeyDown, kKeyCtrlEnter, kKeyEnter}, 3, kRequestWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its 'x' behind, so the script must start afresh here for Left() to be 1.
    // The rows stay: the three genres serve all the cases.
    NextCase();
    for (int key : c.keys) script().Key(key);
    script().Key('x');  // never taken by the lookup
    CallLookup('A');
    EXPECT_EQ(shots().size(), c.keys_taken);
    EXPECT_EQ(script().Left(), 1u);
    EXPECT_EQ(Program().request, c.request);
    EXPECT_EQ(ScreenDepth(), 0);
    for (size_t i = 0; i < shots().size(); ++i) {
      EXPECT_EQ(Shown(At(i))[0], "AC Action") << "shot " << i;  // nothing written, nothing reordered
    }
    // Down moves the bar from AC to CO, the second code in order, so both choosing cases must
    // leave Comedy in the record's fields.
    if (c.request == kRequestWritten) {
      EXPECT_EQ(TypesField(storage::typ::OWNER).GetText(), "A");
      EXPECT_EQ(TypesField(storage::typ::CODE).GetText(), "CO");
      EXPECT_EQ(TypesField(storage::typ::DESCR).GetText().substr(0, 6), "Comedy");
    }
  }
  // Ins, Del and Ctrl-Enter must have neither added nor removed a record.
  EXPECT_EQ(storage::Records(TypesFile()), 3);
}

TEST_F(Lookup, ATableWithoutRowsClosesAtOnceWithoutAChoice) {
  // The order matters: "none" has to run while the file is still empty.
  for (const char* rows : {"none", "other tables only"}) {
    SCOPED_TRACE(rows);
    NextCase();
    if (std::string(rows) != "none") {
      AddType({"B", "AC", "Media"});
      AddType({"C", "AC", "Sound"});
    }
    // This Enter would choose a row if the window waited for a key; it must still be in the script
    // afterwards.
    script().Key(kKeyEnter);
    CallLookup('A');
    EXPECT_TRUE(shots().empty());
    EXPECT_FALSE(script().Done());
    EXPECT_EQ(Program().request, kRequestLookUp);
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(Lookup, RowsOfTheOtherTablesNeverAppear) {
  for (const char owner : {'A', 'B', 'C', 'D'}) {
    AddType({std::string(1, owner), "XX", std::string("Shared of ") + owner});
    // The second code is a doubled letter that differs by owner: A gives "MM", B "NN", C "OO", D
    // "PP". All of them sort before the shared "XX".
    AddType(
        {std::string(1, owner), std::string(2, static_cast<char>(owner + 'M' - 'A')), std::string("Own of ") + owner});
  }
  for (const char table : {'A', 'B', 'C', 'D'}) {
    SCOPED_TRACE(table);
    NextCase();
    script().Key(kKeyEsc);
    CallLookup(table);
    const std::string own(2, static_cast<char>(table + 'M' - 'A'));
    EXPECT_EQ(Shown(At(0)), (std::vector<std::string>{own + " Own of " + table, std::string("XX Shared of ") + table,
                                                      "", "", "", "", "", "", ""}));
  }
}

TEST_F(Lookup, OddRowsAreListedAsTheyStandAndOtherOwnersNever) {
  // Expected order is "", "ab", "x", then the high bytes. Counting the leading blank would put "
  // x" before "ab", and comparing signed bytes would put 0xB0 ahead of the letters.
  AddType({"A", "ab", "lower case"});
  AddType({"A", " x", "leading blank"});
  AddType({"A", "\xB0\xDB", "high bytes"});
  AddType({"A", "", "blank code"});
  // Near misses for owner 'A': its lower case, a letter past the four tables, a blank, and high
  // bytes, of which 0xC1 is 'A' (0x41) with the top bit set.
  for (const char* owner : {"a", "E", " ", "\x80", "\xC1"}) AddType({owner, "AA", "other owner"});
  script().Key(kKeyDown).Key(kKeyDown).Key(kKeyEnter);
  CallLookup('A');
  // Sorted by the code without leading blanks, as unsigned bytes; shown as
  // stored.
  EXPECT_EQ(Shown(At(0)), (std::vector<std::string>{"   blank code", "ab lower case", " x leading blank",
                                                    "\xB0\xDB high bytes", "", "", "", "", ""}));
  ASSERT_EQ(Program().request, kRequestWritten);
  // The blank is ignored for sorting only; the chosen code keeps it.
  EXPECT_EQ(TypesField(storage::typ::CODE).GetText(), " x");
}

TEST_F(Lookup, APageOfBlankRowsStillTakesItsKeys) {
  // The bar has nothing to stand on; the lookup must still wait for keys.
  AddType({"A", "", ""});
  AddType({"A", "", ""});
  for (const int key : {kKeyEsc, kKeyCtrlEsc, kKeyEnter}) {
    SCOPED_TRACE(key);
    NextCase();
    // The 'x' left over shows that exactly one key was taken: the window did wait, and closed on
    // that key.
    script().Key(key).Key('x');
    CallLookup('A');
    EXPECT_EQ(script().Left(), 1u);
    EXPECT_EQ(Program().request, key == kKeyEnter ? kRequestWritten : kRequestLookUp);
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(Lookup, RowsTheMemoryTableCannotHoldBeepOnceAndAreLeftOut) {
  AddNumberedGenres(6);
  script().Key(kKeyCtrlPgDn).Key(kKeyEnter);
  const int beeps = keyboard().beep_count();
  storage::FailNextReservationsForTest(4);
  CallLookup('A');
  // Clears any failures not used up, so that they cannot hit later reservations.
  storage::FailNextReservationsForTest(0);
  EXPECT_EQ(keyboard().beep_count(), beeps + 1);
  const std::vector<std::string> shown = Shown(At(0));
  const auto listed = std::count_if(shown.begin(), shown.end(), [](const std::string& s) { return !s.empty(); });
  // How many rows are lost is left open, as long as some are and some are not. The codes must
  // still end at "06": with 3 listed, the first shown is 6 - 3 + 1, "04".
  EXPECT_GE(listed, 1);
  EXPECT_LT(listed, 6);
  EXPECT_EQ(shown[0].substr(0, 2), "0" + std::to_string(6 - listed + 1));  // the first rows read were left out
  // The list goes on: the last row is chosen.
  ASSERT_EQ(Program().request, kRequestWritten);
  EXPECT_EQ(TypesField(storage::typ::CODE).GetText(), "06");
}

TEST_F(Lookup, ARowGoneWhenChosenRebuildsTheTableAndStaysOpen) {
  const int32_t action = AddType({"A", "AC", "Action"});
  AddType({"A", "CO", "Comedy"});
  script().Key(kKeyEnter).Key(kKeyEsc);
  // With `at` 0 the row is deleted after the first display is drawn but before Enter arrives, so
  // Enter lands on an entry whose record is gone. Get comes first because Delete acts on the
  // record it fetched.
  ActingKeys keys(script(), 0, [action] {
    storage::Get(TypesFile(), action);
    storage::Delete(TypesFile());
  });
  ConnectProgramKeyboard(keyboard(), keys, clock_);
  CallLookup('A');
  // The frames come from `keys` here, since it now stands between the program and the script. The
  // first still shows the deleted row; the second, taken with Esc, shows the rebuilt list with the
  // bar back on row 1.
  ASSERT_EQ(keys.frames().size(), 2u);
  EXPECT_EQ(Shown(keys.frames()[0])[0], "AC Action");
  EXPECT_EQ(Shown(keys.frames()[1]), (std::vector<std::string>{"CO Comedy", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Bar(keys.frames()[1]), 1);
  EXPECT_EQ(Program().request, kRequestLookUp);
  EXPECT_TRUE(script().Done());
  EXPECT_EQ(ScreenDepth(), 0);
}

}  // namespace
}  // namespace app::testing
