#include "app/code_list.h"

#include <array>
#include <string>

#include "app/program_state.h"
#include "app/window_box.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "screen/accept_loop.h"
#include "screen/fields/selection_bar.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"
#include "storage/records/memory_table.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

constexpr int kMarker = 1;
constexpr int kBar = 2;

// The memory table's entry buffer:
//   offset 0, 4 bytes  record number of the row in TYPES.DAT (LONG)
//   offset 4, 2 bytes  sort code: the row's CODE without leading blanks
constexpr size_t kEntryLength = 6;
const storage::FieldDeclaration kSortCode{"SORT_CODE", storage::FieldType::kString, 4, 2, 0, 0};

// One running code list. REQUEST, the TYPES.DAT buffer and MESSAGE are the
// program's; the memory table and the paging state are its own.
class CodeList {
 public:
  explicit CodeList(const CodeListKind& kind)
      : kind_(kind), page_rows_(kind.page_rows), screen_(kind.build(&bar_row_)) {}

  void Browse();

 private:
  enum class Next { kGoOn, kNextCycle, kReturn };

  Next Marker(int key);
  Next Bar(int key);
  Next KeyAction(int key);
  Next Choose(int key);
  Next Insert();
  Next Remove();
  void Move(int key);
  Next Leave() {
    storage::FREE(table_);
    return Next::kReturn;
  }

  void BuildTable();
  void AddRow();
  void SortAndFind();
  void ShowWrittenRow();
  void ShowPage();
  void ShowEntry(int row);
  bool ReadHighlighted();
  // Runs the form with `request`; true when it wrote the row.
  bool CallForm(int16_t request) {
    Program().request = request;
    kind_.form();
    return Program().request == kRequestWritten;
  }

  int32_t Entries() const { return storage::RECORDS(table_); }
  int32_t EntryRecord() const { return static_cast<int32_t>(runtime::le::Long(entry_, 0)); }
  void SetEntryRecord(int32_t number) { runtime::le::PutLong(entry_, 0, static_cast<uint32_t>(number)); }
  char TableLetter() const { return kind_.table != 0 ? kind_.table : Program().lookup_table[0]; }

  const CodeListKind& kind_;
  const int page_rows_;
  int32_t bar_row_ = 1;  // the index variable of the screen's list group
  CodeListScreen screen_;
  std::array<uint8_t, kEntryLength> entry_{};
  storage::MemoryTable table_{entry_};

  int32_t top_ = 1;
  int area_top_ = 0;
  int area_left_ = 0;
  int16_t saved_request_ = 0;
  bool rows_present_ = true;
  bool add_beeped_ = false;  // one beep for the rows a build leaves out
};

void CodeList::Browse() {
  saved_request_ = Program().request;
  screen::OpenScreen screen(screen_.definition);
  screen::SetCursor();
  top_ = 1;
  bar_row_ = 1;
  area_top_ = screen::RowOfField(kBar);
  area_left_ = screen::ColumnOfField(kBar);
  rows_present_ = true;

  for (;;) {
    ProgramState& state = Program();
    state.request = saved_request_;
    if (screen_.caption != 0) screen::ShowDisplayValue(screen_.caption, LOOKUP_TITLE());

    screen::AlertKeys();
    screen::AlertKeys(screen::kKeyCtrlEsc);
    screen::AlertKeys(screen::kKeyCtrlEnter);
    screen::Accept();
    const int key = screen::KeyCode();
    SetMessage("");
    if (key == screen::kKeyCtrlEsc) {
      Leave();
      return;
    }
    const int returned = screen::FieldNumber();
    int last = returned;
    if (key == screen::kKeyCtrlEnter && returned != kBar) {
      screen::UpdateFields();
      last = kMarker;
      screen::SelectField(kBar);
    }
    Next next = Next::kGoOn;
    for (int f = returned; f <= last && next == Next::kGoOn; ++f) next = f == kMarker ? Marker(key) : Bar(key);
    if (next == Next::kReturn) return;
  }
}

// The accept loop returns on the marker right after opening and when the
// user leaves the bar with Esc.
CodeList::Next CodeList::Marker(int key) {
  if (key == screen::kKeyEsc || !rows_present_) return Leave();
  top_ = 1;
  bar_row_ = 1;
  BuildTable();
  rows_present_ = true;
  return Next::kGoOn;
}

CodeList::Next CodeList::Bar(int key) {
  if (Entries() == 0) {
    storage::Clear(TypesFile());
    screen::UpdateFields();
    Program().request = kRequestAdd;  // the lookup offers no add; the cycle puts REQUEST back
    if (kind_.form != nullptr && CallForm(kRequestAdd)) ShowWrittenRow();
    if (Entries() == 0) {
      rows_present_ = false;
      screen::SelectField(kMarker);
    }
    // The key code is the form's last key, not one for the list.
    return Next::kNextCycle;
  }
  // Rows that all show blank (blank codes and descriptions in a damaged
  // file) give the bar nothing to stand on, so the accept loop passes over
  // it without reading a key; the list reads the key itself instead of
  // cycling without end.
  const screen::ScreenRecord* current = screen::CurrentScreen();
  if (current != nullptr && screen::BarAllBlank(*current, kBar)) {
    screen::ScreenKeyboard().ReadKey();
    key = screen::KeyCode();  // ReadKey gives Enter for an alerted key
    if (key == screen::kKeyCtrlEsc) return Leave();
    if (key == screen::kKeyEsc) {
      screen::SelectField(kMarker);
      return Next::kNextCycle;
    }
  }
  return KeyAction(key);
}

// The keys that work on the highlighted row (Enter, Ins, Del) and the keys
// that move the bar or the page.
CodeList::Next CodeList::KeyAction(int key) {
  switch (key) {
    case screen::kKeyEnter:
    case screen::kKeyCtrlEnter: return Choose(key);
    case screen::kKeyIns: return Insert();
    case screen::kKeyDel: return Remove();
    default: Move(key); return Next::kGoOn;
  }
}

// Enter in a lookup takes the highlighted row; in a list it changes the
// row through the form.
CodeList::Next CodeList::Choose(int key) {
  if (!ReadHighlighted()) return Next::kNextCycle;
  if (kind_.form == nullptr) {
    if (Program().request == kRequestLookUp && key == screen::kKeyEnter) {
      Program().request = kRequestWritten;
      return Leave();  // the chosen row is in the buffer
    }
    return Next::kGoOn;
  }
  if (CallForm(kRequestChange)) {
    storage::DELETE(table_);  // the highlighted entry, current since ReadHighlighted
    ShowWrittenRow();
  }
  return Next::kGoOn;
}

CodeList::Next CodeList::Insert() {
  storage::Clear(TypesFile());
  screen::UpdateFields();
  if (kind_.form != nullptr && CallForm(kRequestAdd)) ShowWrittenRow();
  return Next::kGoOn;
}

CodeList::Next CodeList::Remove() {
  if (!ReadHighlighted()) return Next::kNextCycle;
  if (kind_.form != nullptr && CallForm(kRequestDelete)) {
    // The entry buffer keeps the removed row's number, which no entry
    // has now: the bar keeps its row.
    storage::DELETE(table_);
    ShowPage();
  }
  return Next::kGoOn;
}

// The bar's own moves within the page (Up on row 1 and Down on the last
// row scroll the page by one) and the moves by pages.
void CodeList::Move(int key) {
  const int32_t entries = Entries();
  switch (key) {
    case screen::kKeyDown:  // the bar is on the last row
      if (bar_row_ == page_rows_ && top_ <= entries - page_rows_) {
        screen::ScrollArea(area_top_, area_left_, page_rows_, kind_.area_width, 1);
        ++top_;
        ShowEntry(bar_row_);
      }
      break;
    case screen::kKeyPgDn:
      if (top_ >= entries - page_rows_ + 1) bar_row_ = page_rows_;
      top_ += page_rows_;
      SetEntryRecord(-1);
      ShowPage();
      break;
    case screen::kKeyCtrlPgDn:
      top_ = entries - page_rows_ + 1;
      bar_row_ = page_rows_;
      SetEntryRecord(-1);
      ShowPage();
      break;
    case screen::kKeyUp:  // the bar is on row 1
      if (bar_row_ == 1 && top_ > 1) {
        --top_;
        screen::ScrollArea(area_top_, area_left_, page_rows_, kind_.area_width, -1);
        ShowEntry(bar_row_);
      }
      break;
    case screen::kKeyPgUp:
      if (top_ == 1) bar_row_ = 1;
      top_ -= page_rows_;
      SetEntryRecord(-1);
      ShowPage();
      break;
    case screen::kKeyCtrlPgUp:
      top_ = 1;
      bar_row_ = 1;
      SetEntryRecord(-1);
      ShowPage();
      break;
    default: break;
  }
}

// The row the form wrote, from the TYPES.DAT buffer into the table, and
// the page shown with the bar on it.
void CodeList::ShowWrittenRow() {
  add_beeped_ = false;
  AddRow();
  SortAndFind();
  ShowPage();
}

// Reads TYPES.DAT in record order into the memory table, sorts it and
// shows the first page.
void CodeList::BuildTable() {
  storage::FileState& types = TypesFile();
  storage::FREE(table_);
  add_beeped_ = false;
  storage::Buffer(types, 0.25);
  storage::SetFile(types);
  while (!storage::Eof(types)) {
    storage::Next(types);
    if (runtime::ErrorCode() != runtime::kNoError) break;
    AddRow();
  }
  storage::Flush(types);
  SortAndFind();
  top_ = 1;
  SetEntryRecord(-1);
  ShowPage();
}

// The row in the TYPES.DAT buffer as an entry at the end of the memory
// table, when it belongs to the list's table. A row the table has no
// memory for is left out.
void CodeList::AddRow() {
  storage::FileState& types = TypesFile();
  const std::string owner = TypesField(storage::typ::OWNER).GetText();
  if (owner.empty() || owner[0] != TableLetter()) return;
  std::string code = TypesField(storage::typ::CODE).GetText();
  const size_t first = code.find_first_not_of(' ');
  code = first == std::string::npos ? std::string() : code.substr(first);
  code.resize(kSortCode.width, ' ');
  SetEntryRecord(storage::Pointer(types));
  std::copy(code.begin(), code.end(), entry_.begin() + kSortCode.offset);
  storage::ADD(table_);
  if (runtime::ErrorCode() != runtime::kNoError && !add_beeped_) {
    screen::ScreenKeyboard().Beep();
    add_beeped_ = true;
  }
}

// Sorts by code and leaves top at the entry of the record number that was
// in the entry buffer (one past the last entry when none has it).
void CodeList::SortAndFind() {
  const int32_t remembered = EntryRecord();
  storage::SORT(table_, kSortCode);
  for (top_ = 1; top_ <= Entries(); ++top_) {
    storage::GET(table_, top_);
    if (EntryRecord() == remembered) break;
  }
}

// Shows P rows from top (pulled back so that the page is full). The bar
// goes to the row of the record number in the entry buffer when it is
// shown (-1: no row), else keeps its row, never beyond the entries.
void CodeList::ShowPage() {
  const int32_t entries = Entries();
  if (top_ > entries - page_rows_ + 1) top_ = entries - page_rows_ + 1;
  if (top_ < 1) top_ = 1;
  const int32_t target = EntryRecord();
  int32_t remembered = bar_row_;
  for (int row = 1; row <= page_rows_; ++row) {
    ShowEntry(row);
    if (EntryRecord() == target) remembered = row;
  }
  bar_row_ = remembered;
  if (bar_row_ > entries) bar_row_ = entries;
  storage::Clear(TypesFile());
  if (entries < page_rows_) {
    screen::BlankArea(area_top_ + entries, area_left_, page_rows_ - entries, kind_.area_width);
  }
}

// Writes entry top + row - 1 into occurrence `row`; a row whose entry or
// record cannot be read is left as it is. The bar row is the list group's
// index variable, so it is moved there.
void CodeList::ShowEntry(int row) {
  bar_row_ = row;
  SetEntryRecord(0);
  storage::GET(table_, top_ + row - 1);
  if (runtime::ErrorCode() != runtime::kNoError) return;
  storage::Get(TypesFile(), EntryRecord());
  if (runtime::ErrorCode() != runtime::kNoError) return;
  screen::ShowDisplayValue(screen_.code, TypesField(storage::typ::CODE));
  screen::ShowDisplayValue(screen_.description, TypesField(storage::typ::DESCR));
}

// The highlighted row into the TYPES.DAT buffer; its entry is the memory
// table's current one. A row that cannot be read back rebuilds the table
// and returns false.
bool CodeList::ReadHighlighted() {
  storage::GET(table_, top_ + bar_row_ - 1);
  if (runtime::ErrorCode() == runtime::kNoError) {
    storage::Get(TypesFile(), EntryRecord());
    if (runtime::ErrorCode() == runtime::kNoError) return true;
  }
  screen::SelectField(kBar);
  BuildTable();
  return false;
}

using screen::Ch;

// clang-format off
const CodeTableList kLists[] = {
    {.procedure = "LISTGENRE", .table = kGenreTable, .form = ADD_GENRE, .window_rows = 21, .page_rows = 11,
     .help = "LGENRE", .title = "List Genre Type Table", .title_column = 16, .heading_colour = 0x1B,
     .heading_column = 3, .keys = "INS=Add  DEL=Remove  ESC=Return", .keys_column = 11, .marker_column = 42,
     .help_area_column = 3},
    {.procedure = "LISTMEDIA", .table = kMediaTable, .form = ADD_MEDIA, .window_rows = 20, .page_rows = 10,
     .help = "LMEDIA", .title = "List Media Types", .title_column = 18, .heading_colour = 0x1A,
     .heading_column = 2, .keys = "INS=Add   DEL=Remove   ESC=Return", .keys_column = 10, .marker_column = 43,
     .help_area_column = 3},
    {.procedure = "LISTSOUND", .table = kSoundTable, .form = ADD_SOUND, .window_rows = 21, .page_rows = 11,
     .help = "LSOUND", .title = "List Sound Type Codes", .title_column = 16, .heading_colour = 0x1B,
     .heading_column = 3, .keys = "INS=Add   DEL=Remove   ESC=Return", .keys_column = 10, .marker_column = 43,
     .help_area_column = 3},
    {.procedure = "LISTIMAGE", .table = kImageTable, .form = ADD_IMAGE, .window_rows = 21, .page_rows = 11,
     .help = "LIMAGE", .title = "List Image Type Codes", .title_column = 16, .heading_colour = 0x1A,
     .heading_column = 3, .keys = "INS=Add   DEL=Remove   ESC=Return", .keys_column = 10, .marker_column = 43,
     .help_area_column = 2},
};
// clang-format on

constexpr int kListColumns = 50;
constexpr int kListTop = 7;  // the first list row
constexpr int kBarColumn = 3;
constexpr int kBarWidth = 39;

void RunTableList(char table) {
  const CodeTableList& list = CodeTableListOf(table);
  const CodeListKind kind{.table = list.table,
                          .form = list.form,
                          .page_rows = list.page_rows,
                          .area_width = kBarWidth,
                          .build = [&list](int32_t* bar_row) { return BuildCodeTableListScreen(list, bar_row); }};
  RunCodeList(kind);
}

}  // namespace

void RunCodeList(const CodeListKind& kind) { CodeList(kind).Browse(); }

const CodeTableList& CodeTableListOf(char table) {
  for (const CodeTableList& list : kLists) {
    if (list.table == table) return list;
  }
  runtime::Halt(runtime::kInternalError, "CODE LISTS", 0, std::string("no list of table ") + table);
}

CodeListScreen BuildCodeTableListScreen(const CodeTableList& t, int32_t* bar_row) {
  using namespace screen;
  const uint8_t kYellowOnBlue = 0x1E;
  const int rows = t.window_rows;
  const int p = t.page_rows;
  const int lower_divider = kListTop + p;  // 18; 17 for media
  ElementList e;

  e.Add(ColourArea(2, 3, 1, kListColumns - 3, kYellowOnBlue));
  e.Add(ColourArea(4, t.heading_column, 2, kListColumns - t.heading_column, t.heading_colour));
  e.Add(ColourArea(lower_divider + 1, t.help_area_column, 2, kListColumns - t.help_area_column, kYellowOnBlue));
  for (Element& box : WindowBox(rows, kListColumns,
                                {{3, BoxLine::kDouble}, {6, BoxLine::kSingle}, {lower_divider, BoxLine::kSingle}})) {
    e.Add(std::move(box));
  }
  e.Add(Text(2, t.title_column, t.title));
  e.Add(Text(4, 3, "Type"));
  e.Add(Text(5, 3, "Code    Description"));
  e.Add(Text(lower_divider + 1, 4, "Arrows ("));
  e.Add(Text(lower_divider + 1, 12, {Ch(0x19), Ch(0x18)}));
  e.Add(Text(lower_divider + 1, 14, ") move hilight bar, ENTER selects,"));
  e.Add(Text(lower_divider + 2, t.keys_column, t.keys));

  e.Add(PositionMarker(lower_divider + 2, t.marker_column));  // field 1
  const int list = e.Add(RepeatGroup(kListTop, kBarColumn, p, 1, 1, 0, Variable::Long(bar_row)));
  // Esc on the bar goes back to the field before it, the marker.
  e.Add(SelectionBar(kListTop, kBarColumn, 1, kBarWidth).In(list).Back(Variable::Constant(-16385)));  // field 2
  const int code = e.Add(DisplayVariable(kListTop, 4, 2).In(list));
  const int description = e.Add(DisplayVariable(kListTop, 11, 30).In(list));
  return {.definition = ScreenDefinition({.name = t.procedure,
                                          .colour = 0x1F,
                                          .rows = static_cast<uint8_t>(rows),
                                          .columns = kListColumns,
                                          .help = t.help},
                                         std::move(e).Take()),
          .code = code,
          .description = description};
}

void LISTGENRE() { RunTableList(kGenreTable); }
void LISTMEDIA() { RunTableList(kMediaTable); }
void LISTSOUND() { RunTableList(kSoundTable); }
void LISTIMAGE() { RunTableList(kImageTable); }

}  // namespace app
