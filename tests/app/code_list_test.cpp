// LISTGENRE, LISTMEDIA, LISTSOUND and LISTIMAGE with their forms, driven
// with scripted keys over rows written by the storage engine, checked on
// the display as each key was taken and in TYPES.DAT afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/code_form.h"
#include "app/code_list.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "app_test_fixture.h"
#include "code_art.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "types_test_support.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

using namespace screen;  // key codes

// One list as the tests see it: the window height, and page_rows, the number of list rows visible
// at once.
struct ListCase {
  Procedure procedure;
  char table;
  int window_rows;
  int page_rows;
  const std::vector<std::string>* text;
  const std::vector<std::string>* colours;
  const char* help;
  const char* form_title;
};

// The media window is one row shorter than the others and so shows 10 rows instead of 11. The
// tests that need one list use the first entry, and the menu test relies on this being the order
// of the menu items.
const ListCase kListCases[] = {
    {LISTGENRE, 'A', 21, 11, &kListGenreText, &kListGenreColours, "LGENRE", "Modify Genre Type File"},
    {LISTMEDIA, 'B', 20, 10, &kListMediaText, &kListMediaColours, "LMEDIA", "Modify Media Type Codes"},
    {LISTSOUND, 'C', 21, 11, &kListSoundText, &kListSoundColours, "LSOUND", "Modify Sound Type Codes Record"},
    {LISTIMAGE, 'D', 21, 11, &kListImageText, &kListImageColours, "LIMAGE", "Modify Image Type Coes"},
};

const ListCase& Genre() { return kListCases[0]; }

class CodeLists : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateCatalogue();
  }
  // Calls a list as the type-tables menu does; the window is placed from
  // the cursor area as it is now.
  void CallList(const ListCase& c) {
    const CursorArea area = GetCursorArea();
    place_ = PlaceWindow(area.row, area.column, area.width, c.window_rows, 50);
    p_ = c.page_rows;
    Program().request = 0;
    c.procedure();
  }
  // Starts a case with an empty TYPES.DAT. NextCase alone resets the screen and the script but
  // keeps the rows of the case before.
  void Fresh() {
    ResetProgramState(storage::DefaultFileSystem(), directory());
    CreateCatalogue();
    NextCase();
  }
  // Reads p_ rows from the seventh window row on, with the code at left + 3 and the description at
  // left + 10. Each comes back as code, blank, description; an empty row comes back as an empty
  // string.
  std::vector<std::string> Shown(const Frame& f) {
    return ShownRows(f, place_.top + 6, place_.left + 3, place_.left + 10, p_);
  }
  // The bar's row within the list, counted from 1. Like Shown it depends on place_ and p_, which
  // CallList sets.
  int Bar(const Frame& f) { return HighlightedRow(f, place_.top + 6, place_.left + 2, p_); }
  // Where the form whose title `title` stands at `title_column` of its
  // window lies on `f`; {0, 0} when it is not there.
  static WindowPlace FindForm(const Frame& f, const std::string& title, int title_column) {
    for (int row = 1; row <= 25; ++row) {
      const size_t at = Cells(f, row, 1, 80).find(title);
      // The offset found counts from 0, so the title begins in column at + 1, and its window
      // title_column - 1 further left. With title_column 15 and the title at offset 30 (column
      // 31), the window's left edge is 30 + 2 - 15 = 17. The title is on the second window row,
      // hence row - 1.
      if (at != std::string::npos) return {row - 1, static_cast<int>(at) + 2 - title_column};
    }
    ADD_FAILURE() << "no form " << title;
    return {0, 0};
  }
  // Where a form opened from the bar on list row `bar_row` lies, when the
  // bar was entered on that row.
  WindowPlace FormPlace(int bar_row, int rows, int columns) {
    // The list's bar is the area the form is placed against: it starts at left + 2, is 39 wide,
    // and row 1 of the list lies at top + 6.
    return PlaceWindow(place_.top + 6 + bar_row - 1, place_.left + 2, 39, rows, columns);
  }
  const Frame& At(size_t n) {
    EXPECT_LT(n, shots().size());
    return shots().at(n).frame;
  }
  // The shown rows, blank rows dropped.
  std::vector<std::string> Listed(const Frame& f) {
    std::vector<std::string> out;
    for (const std::string& row : Shown(f)) {
      if (!row.empty()) out.push_back(row);
    }
    return out;
  }

  WindowPlace place_{};
  int p_ = 11;
};

TEST_F(CodeLists, EveryListHasItsScreenFieldsAndHelp) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.help);
    ResetScreenEngineForTests();
    int32_t bar_row = 1;
    const CodeListScreen s = BuildCodeTableListScreen(CodeTableListOf(c.table), &bar_row);
    OpenScreen screen(s.definition);
    const WindowPlace place = PlaceWindow(1, 1, 0, c.window_rows, 50);
    EXPECT_TRUE(grid::Matches(frame(), ToCodeExpected({place.top, place.left, *c.text, *c.colours})));
    ASSERT_EQ(s.definition.field_count(), 2);
    EXPECT_TRUE(s.definition.field(1).is_position_marker());
    // Field 1 sits on the last window row but one: row 20 of 21 for genre, row 19 of 20 for media.
    EXPECT_EQ(RowOfField(1), place.top + c.window_rows - 2);
    EXPECT_EQ(s.definition.field(2).kind, ElementKind::kSelectionBar);
    EXPECT_EQ(s.definition.field(2).columns, 39);
    EXPECT_EQ(s.definition.occurrences(s.definition.field_element(2)), c.page_rows);
    EXPECT_EQ(RowOfField(2), place.top + 6);
    EXPECT_EQ(ColumnOfField(2), place.left + 2);
    EXPECT_EQ(CurrentHelpTopic(), NormalizeHelpTopic(c.help));
    EXPECT_EQ(s.caption, 0);
  }
}

TEST_F(CodeLists, EveryListShowsOnlyItsOwnRowsInCodeOrder) {
  // A genre and a media row (and a sound and an image row) share a code.
  for (const char owner : {'A', 'B', 'C', 'D'}) {
    const std::string o(1, owner);
    // VH is stored before AC, so a list in record order would fail the comparison below.
    AddType({o, "VH", "Shared " + o});
    AddType({o, "AC", "First " + o});
  }
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.help);
    NextCase();
    script().Key(kKeyEsc);
    CallList(c);
    const std::string o(1, c.table);
    Art want{place_.top, place_.left, *c.text, *c.colours};
    want = WithRow(want, kTableListLayout, 1, "AC", "First " + o);
    want = WithRow(want, kTableListLayout, 2, "VH", "Shared " + o);
    want = WithBar(want, kTableListLayout, 1);
    EXPECT_TRUE(grid::Matches(At(0), ToCodeExpected(want)));
    EXPECT_EQ(Program().request, 0);
    EXPECT_EQ(ScreenDepth(), 0);
    EXPECT_TRUE(script().Done());
  }
}

// With 25 rows and pages of 11, Ctrl-PgDn shows rows 15 to 25 with the bar on the last, and PgUp
// shows 4 to 14. With pages of 10 the two pages are 16 to 25 and 6 to 15.
TEST_F(CodeLists, MediaPagesByTenRowsAndTheOthersByEleven) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.help);
    Fresh();
    for (int i = 1; i <= 25; ++i) {
      char code[16];
      // The leading zero makes the order of the codes the order of the numbers.
      std::snprintf(code, sizeof code, "%02d", i % 100);
      AddType({std::string(1, c.table), code, std::string("Row ") + code});
    }
    script().Key(kKeyCtrlPgDn).Key(kKeyPgUp).Key(kKeyEsc);
    CallList(c);
    const int p = c.page_rows;
    ASSERT_EQ(shots().size(), 3u);
    // Shot 1 was taken when PgUp arrived, so it shows what Ctrl-PgDn did; shot 2 likewise shows
    // the effect of PgUp.
    EXPECT_EQ(std::stoi(Shown(At(1))[0].substr(0, 2)), 25 - p + 1);
    EXPECT_EQ(Bar(At(1)), p);
    EXPECT_EQ(std::stoi(Shown(At(2))[0].substr(0, 2)), 25 - 2 * p + 1);
    EXPECT_EQ(std::stoi(Shown(At(2))[static_cast<size_t>(p - 1)].substr(0, 2)), 25 - p);
  }
}

TEST_F(CodeLists, InsAddsTheRowAndTheBarStandsOnIt) {
  AddType({"A", "AC", "Action"});
  AddType({"A", "DR", "Drama"});
  AddType({"A", "SF", "Science fiction"});
  // Ins opens the form, the next two Enters complete the code and the description, and Esc leaves
  // the list. The last shot is thus the list after the add.
  script().Key(kKeyIns).Text("we").Key(kKeyEnter).Text("Western").Key(kKeyEnter).Key(kKeyEsc);
  CallList(Genre());
  const Frame& after = shots().back().frame;
  EXPECT_EQ(Shown(after), (std::vector<std::string>{"AC Action", "DR Drama", "SF Science fiction", "WE Western", "", "",
                                                    "", "", "", "", ""}));
  // WE sorts behind the three older codes, so the bar has moved from row 1 to row 4.
  EXPECT_EQ(Bar(after), 4);
  EXPECT_EQ(AllTypes().back(), (TypeRow{"A", "WE", "Western"}));
  // The form reports its write through the request; the list has set it back to 0 by the time it
  // returns.
  EXPECT_EQ(Program().request, 0);
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_TRUE(script().Done());
}

TEST_F(CodeLists, ChangingTheCodeMovesTheRowAndTheBarFollows) {
  const int32_t action = AddType({"A", "AC", "Action"});
  AddType({"A", "DR", "Drama"});
  AddType({"A", "SF", "Science fiction"});
  // Enter on row 1 opens the change form; ZZ overwrites AC.
  script().Key(kKeyEnter).Text("zz").Key(kKeyEnter).Key(kKeyEnter).Key(kKeyEsc);
  CallList(Genre());
  const Frame& form = At(1);
  // The bar was on row 1 when the form opened, so its window can be computed instead of searched
  // for.
  const WindowPlace f = FormPlace(1, 12, 50);
  EXPECT_EQ(Cells(form, f.top + 1, f.left + 14, 22), "Modify Genre Type File");
  EXPECT_EQ(Cells(form, f.top + 5, f.left + 17, 2), "AC");  // the row, read for the form
  EXPECT_EQ(Cells(form, f.top + 7, f.left + 17, 6), "Action");
  const Frame& after = shots().back().frame;
  EXPECT_EQ(Listed(after), (std::vector<std::string>{"DR Drama", "SF Science fiction", "ZZ Action"}));
  // The row went from first to last place, and the bar went with it.
  EXPECT_EQ(Bar(after), 3);
  // Read by the record number from before the change: the row was rewritten in its own slot, not
  // deleted and added anew.
  storage::Get(TypesFile(), action);
  EXPECT_EQ(TypesField(storage::typ::CODE).GetText(), "ZZ");
  EXPECT_EQ(storage::Records(TypesFile()), 3);
}

TEST_F(CodeLists, ChangingOnlyTheDescriptionKeepsTheRowAmongItsEquals) {
  AddType({"A", "CO", "First comedy"});
  AddType({"A", "CO", "Second comedy"});
  AddType({"A", "CO", "Third comedy"});
  AddType({"A", "DR", "Drama"});
  // Down selects the second comedy, the first Enter opens the form and the second passes the code
  // unchanged. Ctrl-Enter then writes from within the description.
  script().Key(kKeyDown).Key(kKeyEnter).Key(kKeyEnter).Key(kKeyCtrlHome).Text("Changed").Key(kKeyCtrlEnter);
  script().Key(kKeyEsc);
  CallList(Genre());
  // The changed row is added again after its equals, and the bar follows it.
  const Frame& after = shots().back().frame;
  EXPECT_EQ(Listed(after), (std::vector<std::string>{"CO First comedy", "CO Third comedy", "CO Changed", "DR Drama"}));
  EXPECT_EQ(Bar(after), 3);
}

TEST_F(CodeLists, DelRemovesTheRowAndTheBarKeepsItsRowOrMovesUp) {
  struct Case {
    const char* name;
    int downs;  // the bar's row - 1
    std::vector<std::string> listed;
    int bar;
  };
  // The bar stays at its row number, where the following row moves up: deleting DR in row 2 leaves
  // it on SF. Deleting SF in row 3 leaves two rows, so the bar goes up to row 2.
  const Case cases[] = {
      {"middle row", 1, {"AC Action", "SF Science fiction"}, 2},
      {"last row", 2, {"AC Action", "DR Drama"}, 2},
      {"first row", 0, {"DR Drama", "SF Science fiction"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    AddType({"A", "AC", "Action"});
    AddType({"A", "DR", "Drama"});
    AddType({"A", "SF", "Science fiction"});
    for (int i = 0; i < c.downs; ++i) script().Key(kKeyDown);
    script().Key(kKeyDel).Key(kKeyEnter).Key(kKeyEsc);
    CallList(Genre());
    // The Downs fill shots 0 to downs - 1 and Del is shot number downs, so the next shot, taken at
    // the confirming Enter, shows the delete form.
    const Frame& confirm = shots()[static_cast<size_t>(c.downs) + 1].frame;
    // The bar may have moved since the list opened, a case FormPlace does not cover, so the window
    // is found by its title.
    const WindowPlace f = FindForm(confirm, "Modify Genre Type File", 15);
    EXPECT_EQ(Cells(confirm, f.top + 2, f.left + 10, 30), "    Press Enter to Delete     ");
    EXPECT_EQ(Cells(confirm, f.top + 5, f.left + 17, 2), c.downs == 0 ? "AC" : c.downs == 1 ? "DR" : "SF");
    const Frame& after = shots().back().frame;
    EXPECT_EQ(Listed(after), c.listed);
    EXPECT_EQ(Bar(after), c.bar);
    EXPECT_EQ(storage::Records(TypesFile()), 2);
  }
}

TEST_F(CodeLists, ACancelledFormChangesNothing) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  // Each row of keys ends by leaving the form; the Esc added in the loop then leaves the list.
  const Case cases[] = {
      {"add, Ctrl-Esc", {kKeyIns, 'Z', 'Z', kKeyCtrlEsc}},
      {"add, Esc back out", {kKeyIns, kKeyEsc}},
      {"change, Ctrl-Esc", {kKeyDown, kKeyEnter, 'Z', 'Z', kKeyCtrlEsc}},
      {"delete, Esc", {kKeyDown, kKeyDel, kKeyEsc}},
      {"delete, Ctrl-Esc", {kKeyDel, kKeyCtrlEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    AddType({"A", "AC", "Action"});
    AddType({"A", "DR", "Drama"});
    for (int key : c.keys) script().Key(key);
    script().Key(kKeyEsc);
    CallList(Genre());
    EXPECT_EQ(Listed(shots().back().frame), (std::vector<std::string>{"AC Action", "DR Drama"}));
    EXPECT_EQ(AllTypes(), (std::vector<TypeRow>{{"A", "AC", "Action"}, {"A", "DR", "Drama"}}));
    EXPECT_EQ(Program().request, 0);
    EXPECT_EQ(ScreenDepth(), 0);
    EXPECT_TRUE(script().Done());
  }
}

TEST_F(CodeLists, AnEmptyTableGoesStraightToTheAddForm) {
  // Another table's row does not count.
  AddType({"B", "VH", "Media"});
  struct Case {
    const char* name;
    std::vector<int> keys;  // in the form
    bool added;
  };
  // A cancelled form needs no further Esc: with no row to show, the list ends together with it.
  // After an add the list has a row and waits, so the third case carries an Esc of its own. That
  // case comes last because its row stays in the file.
  const Case cases[] = {
      {"cancelled: the list returns", {kKeyCtrlEsc}, false},
      {"backed out with Esc: the list returns", {kKeyEsc}, false},
      {"added: the list shows the row", {'A', 'C', kKeyEnter, 'A', kKeyCtrlEnter, kKeyEsc}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    for (int key : c.keys) script().Key(key);
    CallList(Genre());
    // The first key is taken by the add form.
    const WindowPlace f = FormPlace(1, 12, 50);
    EXPECT_EQ(Cells(At(0), f.top + 1, f.left + 14, 22), "Modify Genre Type File");
    EXPECT_EQ(Cells(At(0), f.top + 5, f.left + 17, 2), "  ");
    EXPECT_TRUE(script().Done());
    EXPECT_EQ(ScreenDepth(), 0);
    if (c.added) {
      EXPECT_EQ(Listed(shots().back().frame), (std::vector<std::string>{"AC A"}));
      EXPECT_EQ(Bar(shots().back().frame), 1);
    }
    // The media row counts here, so the total is 1 without an add and 2 with one.
    EXPECT_EQ(AllTypes().size(), c.added ? 2u : 1u);
  }
}

TEST_F(CodeLists, DeletingTheOnlyRowReturnsToTheAddForm) {
  AddType({"A", "AC", "Action"});
  // Del is taken by the list, Enter by the delete form and Ctrl-Esc by the add form that follows
  // on its own; these are shots 0, 1 and 2.
  script().Key(kKeyDel).Key(kKeyEnter).Key(kKeyCtrlEsc);
  CallList(Genre());
  ASSERT_EQ(shots().size(), 3u);
  // At the Ctrl-Esc: the add form, over a list without rows.
  const Frame& form = At(2);
  const WindowPlace f = FormPlace(1, 12, 50);
  EXPECT_EQ(Cells(form, f.top + 1, f.left + 14, 22), "Modify Genre Type File");
  EXPECT_EQ(Cells(form, f.top + 5, f.left + 17, 2), "  ");
  EXPECT_EQ(storage::Records(TypesFile()), 0);
  EXPECT_EQ(Program().request, 0);
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(CodeLists, OddRowsAreListedAsTheyStandAndABlankPageStillTakesKeys) {
  // Written straight to the file, so the form's upper-casing does not apply and the list has to
  // show the codes as stored.
  AddType({"A", "ab", "lower case"});
  AddType({"A", "\xB0\xDB", "high bytes"});
  // None of these owners is A: a lower-case a, a letter past the four tables, a blank and a high
  // byte. Their rows must stay out of the genre list.
  for (const char* owner : {"a", "E", " ", "\x80"}) AddType({owner, "AA", "other owner"});
  // Eleven rows that show nothing fill the first page.
  for (int i = 0; i < 11; ++i) AddType({"A", "", ""});
  script().Key(kKeyCtrlPgDn).Key(kKeyDel).Key(kKeyEnter).Key(kKeyEsc);
  CallList(Genre());
  ASSERT_EQ(shots().size(), 4u);
  // Blank codes sort first and fill the whole page, yet Ctrl-PgDn is still obeyed.
  EXPECT_EQ(Listed(At(0)), std::vector<std::string>{});
  // The last page: two blank rows above the others.
  EXPECT_EQ(Listed(At(1)), (std::vector<std::string>{"ab lower case", "\xB0\xDB high bytes"}));
  // Table A has 13 rows, so the last page covers rows 3 to 13 and the bar stands on the high-byte
  // code, the last one.
  EXPECT_EQ(Bar(At(1)), 11);
  // 2 odd rows, 4 of other owners and 11 blank ones make 17, less the one deleted.
  EXPECT_EQ(storage::Records(TypesFile()), 16);
  for (const TypeRow& row : AllTypes()) EXPECT_NE(row.code, "\xB0\xDB");  // the row under the bar was deleted
  EXPECT_EQ(Program().request, 0);
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_TRUE(script().Done());
}

TEST_F(CodeLists, TheTypeTablesMenuCallsTheFourLists) {
  for (const ListCase& c : kListCases) {
    AddType({std::string(1, c.table), "AC", std::string("Row of ") + c.table});
  }
  for (int item = 0; item < 4; ++item) {
    const ListCase& c = kListCases[item];
    SCOPED_TRACE(c.help);
    NextCase();
    for (int i = 0; i < item; ++i) script().Key(kKeyDown);
    // Enter opens the list from the menu, the first Esc closes the list and the second the menu.
    script().Key(kKeyEnter).Key(kKeyEsc).Key(kKeyEsc);
    TYPETABLES();
    // The Downs take shots 0 to item - 1 and Enter shot number item, so item + 1 is the list as
    // its Esc arrived.
    const Frame& list = At(static_cast<size_t>(item) + 1);
    bool found = false;
    for (int row = 1; row <= 25 && !found; ++row) {
      // The code is two wide and the description starts seven columns after it, which leaves the
      // five blanks in the text. Searching the whole screen avoids computing where the menu places
      // the list.
      found = Cells(list, row, 1, 80).find(std::string("AC     Row of ") + c.table) != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(ScreenDepth(), 0);
    EXPECT_TRUE(script().Done());
  }
}

}  // namespace
}  // namespace app::testing
