#include "app/video_list.h"

#include <algorithm>
#include <string>

#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/picture.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

using screen::Ch;
using screen::Copies;
using storage::vid::Field;
using storage::vid::Key;

// With 14 rows the list area ends at row 20 and leaves rows 21 and 22 for the search. With 16
// rows, as in BYMPAA, it runs to row 22, so such a list has no room for one. The frame's bottom
// line is on row 23 either way.
constexpr int kListTop = 7;   // first row of the list area
constexpr int kListLeft = 2;  // column of the selection bar
constexpr int kSearchRow = 22;
constexpr int kDefaultAreaWidth = 76;  // the colour areas of rows 3, 5 and 22, from column 3

// The name lists share their row layout.
std::vector<ListColumn> NameRow(Field name) {
  // The name starts in column 3 and the title in column 29, which leaves room for a name of 25
  // characters and a blank. The columns must match the header texts of the four lists that use
  // this row.
  return {{3, name},         {29, Field::TITLE}, {60, Field::INDEX_NUM}, {65, Field::SEG_NUM},
          {68, Field::MPAA}, {74, Field::GENRE}};
}

// The eight lists as one table, a row of settings each; it stays one
// function because the lists are compared row against row.
const std::vector<VideoListTable>& Tables() {
  // clang-format off
  static const std::vector<VideoListTable> tables = {
      {.procedure = "BYINDEX", .help = "BYINDEX", .tag = "[INDEX]",
       .title = "List Video Database By Index Number", .title_column = 24,
       .key = Key::BYINDEX, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::INDEX_NUM}, {8, Field::SEG_NUM}, {11, Field::TITLE}, {42, Field::MPAA},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Indx Sg Title                          MPAAR Tp Md Sn Im Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Index Number :", .search_label_column = 26,
       .search_column = 52, .search_limit = 4, .searched = Field::INDEX_NUM,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 56,
       .esc_column = 71},
      {.procedure = "BYTITLE", .help = "BYTITLE", .tag = "[TITLE]",
       .title = "List Video Database By Video Title", .title_column = 24,
       .key = Key::BYTITLE, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::TITLE}, {34, Field::INDEX_NUM}, {39, Field::SEG_NUM}, {42, Field::MPAA},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Title                          Indx S# MPAAR Tp Md Sn Im Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Title :", .search_label_column = 17,
       .search_column = 36, .search_limit = 30, .searched = Field::TITLE,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 66,
       .esc_column = 70},
      {.procedure = "BYMPAA", .help = "BYMPAA", .tag = "[MPAA]",
       .title = "List Video Database By MPAA Rating", .title_column = 24,
       .key = Key::BYMPAA, .page_rows = 16, .bar_width = 69,
       .row = {{3, Field::MPAA}, {9, Field::TITLE}, {40, Field::INDEX_NUM}, {45, Field::SEG_NUM},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "MPAAR Video Title                    Indx S# Tp Mt St It Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "", .search_label_column = 0,
       .search_column = 0, .search_limit = 0, .searched = Field::MPAA,
       .search_area_width = 0, .marker_row = 25, .marker_column = 51,
       .esc_column = 70},
      {.procedure = "BYGENRE", .help = "BYGENRE", .tag = "[GENRE]",
       .title = "List Video Database By Genre", .title_column = 27,
       .key = Key::BYGENRE, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::GENRE}, {6, Field::TITLE}, {37, Field::INDEX_NUM}, {42, Field::SEG_NUM},
               {45, Field::MPAA}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Tp Video Title                    Indx S# MPAAR Mt St It Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Genre :", .search_label_column = 31,
       .search_column = 50, .search_limit = 2, .searched = Field::GENRE,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 52,
       .esc_column = 70},
      {.procedure = "BYSTARRING", .help = "STARRING", .tag = "[STAR]",
       .title = "List Video Database By Starring Actor", .title_column = 23,
       .key = Key::BYSTARRING, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::STARRING),
       .header = "Starring Actor            Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Starring Actor :", .search_label_column = 15,
       .search_column = 43, .search_limit = 25, .searched = Field::STARRING,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 68,
       .esc_column = 71},
      {.procedure = "BYCOSTAR", .help = "COSTAR", .tag = "[COSTAR]",
       .title = "List Video Database By Costarring Actor", .title_column = 22,
       .key = Key::BYCOSTARRING, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::COSTARRING),
       .header = "Costarring Actor          Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Costarring Actor :", .search_label_column = 14,
       .search_column = 44, .search_limit = 25, .searched = Field::COSTARRING,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 69,
       .esc_column = 71},
      {.procedure = "BYPRODUCER", .help = "PRODUCER", .tag = "[PRODUCER]",
       .title = "List Video Database By Producer", .title_column = 26,
       .key = Key::BYPRODUCER, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::PRODUCER),
       .header = "Producer                  Video Title                    Indx S# MPAA Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Producer :", .search_label_column = 18,
       .search_column = 40, .search_limit = 25, .searched = Field::PRODUCER,
       .search_area_width = 77, .marker_row = kSearchRow, .marker_column = 65,
       .esc_column = 70},
      {.procedure = "BYDIRECTOR", .help = "DIRECTOR", .tag = "[DIRECTOR]",
       .title = "List Video Database By Director", .title_column = 26,
       .key = Key::BYDIRECTOR, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::DIRECTOR),
       .header = "Director                  Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 2, .header_area_width = 77,
       .search_label = "Search For Director :", .search_label_column = 18,
       .search_column = 40, .search_limit = 25, .searched = Field::DIRECTOR,
       .search_area_width = 77, .marker_row = kSearchRow, .marker_column = 65,
       .esc_column = 71},
  };
  // clang-format on
  return tables;
}

// The picture a row column or the search field shows a numeric field with.
const screen::Picture* NumericPicture(Field field) {
  // A null result means a text field, which the callers show with a plain DisplayVariable. A
  // further numeric field in a list needs a case here, or it is laid out as text.
  switch (field) {
    case Field::INDEX_NUM:
    case Field::YEAR: return &screen::pictures::kNumeric4;
    case Field::SEG_NUM: return &screen::pictures::kNumeric2;
    default: return nullptr;
  }
}

// Taken from the file's own field definition, so a text column is as wide as the stored field.
int FieldWidth(Field field) { return storage::VideoFile().field(field).width; }

// A key that edits the search text: a character or Backspace.
bool SearchTypingKey(int key) { return (key >= 32 && key <= 254) || key == screen::kKeyBackspace; }

}  // namespace

// The returned reference stays valid for the whole run, as the tables are a static built on first
// use; VideoList keeps it as a member. A key without a row in Tables() halts the program with an
// internal error.
const VideoListTable& ListTable(Key key) {
  for (const VideoListTable& t : Tables()) {
    if (t.key == key) return t;
  }
  runtime::Halt(runtime::kInternalError, "VIDEO LISTS", 0, "no list over key " + std::to_string(key));
}

screen::ScreenDefinition BuildListScreen(const VideoListTable& t, int32_t* bar_row, ListElements* out) {
  using namespace screen;
  const int p = t.page_rows;
  const uint8_t kYellowOnBlack = 0x0E, kYellowOnBlue = 0x1E, kGreenOnBlue = 0x1A;
  ElementList e;

  e.Add(ColourArea(1, 1, 1, 80, kYellowOnBlack));
  e.Add(ColourArea(24, 1, 2, 80, kYellowOnBlack));
  e.Add(ColourArea(3, 3, 1, kDefaultAreaWidth, kYellowOnBlue));
  if (t.has_search()) e.Add(ColourArea(kSearchRow, 3, 1, t.search_area_width, kYellowOnBlue));
  e.Add(ColourArea(5, t.header_area_column, 1, t.header_area_width, kGreenOnBlue));

  e.Add(Text(1, 1, t.tag));
  e.Add(Text(1, 35, "ReelKeeperMax"));
  e.Add(Text(2, 1, {Ch(0xC9), Copies(0xCD, 78), Ch(0xBB)}));
  const int sides = e.Add(RepeatGroup(3, 1, 2, 1, 2));  // rows 3 and 5
  e.Add(Text(3, 1, {Ch(0xBA)}).In(sides));
  e.Add(Text(3, 80, {Ch(0xBA)}).In(sides));
  e.Add(Text(3, t.title_column, t.title));
  e.Add(Text(4, 1, {Ch(0xCC), Copies(0xCD, 78), Ch(0xB9)}));
  e.Add(Text(5, 3, t.header));
  e.Add(Text(6, 1, {Ch(0xC7), Copies(0xC4, 78), Ch(0xB6)}));
  const int list_sides = e.Add(RepeatGroup(kListTop, 1, p));
  e.Add(Text(kListTop, 1, {Ch(0xBA)}).In(list_sides));
  e.Add(Text(kListTop, 80, {Ch(0xBA)}).In(list_sides));
  if (t.has_search()) {
    e.Add(Text(21, 1, {Ch(0xC7), Copies(0xC4, 78), Ch(0xB6)}));
    e.Add(Text(kSearchRow, 1, {Ch(0xBA)}));
    e.Add(Text(kSearchRow, 80, {Ch(0xBA)}));
    e.Add(Text(kSearchRow, t.search_label_column, t.search_label));
    const Picture* numeric = NumericPicture(t.searched);
    out->search = numeric != nullptr ? e.Add(PictureDisplay(kSearchRow, t.search_column, *numeric))
                                     : e.Add(DisplayVariable(kSearchRow, t.search_column, t.search_limit));
  } else {
    out->search = 0;
  }
  e.Add(Text(23, 1, {Ch(0xC8), Copies(0xCD, 78), Ch(0xBC)}));
  e.Add(Text(24, 1, "F1=Help"));
  e.Add(Text(24, 33, "ENTER=View/Change"));
  e.Add(Text(24, t.esc_column, "ESC=Return"));
  e.Add(Text(25, 32, "INS=Add  DEL=Remove"));

  e.Add(PositionMarker(t.marker_row, t.marker_column));                      // field 1
  if (t.has_search()) e.Add(PositionMarker(t.marker_row, t.marker_column));  // field 2
  const int list = e.Add(RepeatGroup(kListTop, kListLeft, p, 1, 1, 0, Variable::Long(bar_row)));
  // Esc on the bar goes back to the field before it.
  e.Add(SelectionBar(kListTop, kListLeft, 1, t.bar_width).In(list).Back(Variable::Constant(-16385)));
  out->columns.clear();
  for (const ListColumn& c : t.row) {
    const Picture* numeric = NumericPicture(c.field);
    out->columns.push_back(numeric != nullptr
                               ? e.Add(PictureDisplay(kListTop, c.column, *numeric).In(list))
                               : e.Add(DisplayVariable(kListTop, c.column, FieldWidth(c.field)).In(list)));
  }
  return ScreenDefinition({.name = t.procedure, .colour = 0x1F, .rows = 25, .columns = 80, .help = t.help},
                          std::move(e).Take());
}

namespace {

// One running list: the state of the list's algorithm and the statements on
// VIDEO.DAT through its key. The record buffer is the program's.
class VideoList {
 public:
  explicit VideoList(const VideoListTable& table)
      : table_(table), page_rows_(table.page_rows), file_(VideoFile()), key_(table.key) {}

  void Browse();

 private:
  // kNextCycle drops the rest of the current cycle and goes back to Accept; kReturn ends the list.
  enum class Next { kGoOn, kNextCycle, kReturn };

  Next RunHandler(int field, int key);
  Next Bar(int key);
  bool Search(int key);  // false: keys are waiting, go to the next cycle
  void KeyAction(int key);
  void Move(int key);
  void ShowWrittenRecord();

  void FillPage();
  void ShowRecord(int row);
  void ReadHighlighted();
  // After ReadHighlighted: the file back on the record of the page's last
  // row.
  void BackToLastRow() { storage::Skip(file_, row_count_ - bar_row_); }
  // Runs the form with `request`; true when it wrote the record.
  bool CallForm(int16_t request) {
    // REQUEST carries the order in and the outcome back. Run sets it back to the caller's value at
    // the start of each cycle and on leaving.
    Program().request = request;
    ADD_VIDEO();
    return Program().request == kRequestWritten;
  }
  void ShowSearchText() {
    screen::ShowDisplayText(elements_.search, search_text_.substr(0, static_cast<size_t>(search_length_)));
  }

  // Asked of the file each time and not kept, since the form can add and remove records between
  // two calls.
  int32_t Entries() { return storage::RecordsOfKey(file_, key_); }

  const VideoListTable& table_;
  const int page_rows_;
  storage::FileState& file_;
  const int key_;
  ListElements elements_;

  // Has two uses: the row the user has highlighted, and the index of the row that ShowRecord
  // writes. Code that writes rows must put the highlighted row back afterwards, as FillPage does.
  int32_t bar_row_ = 1;
  int area_top_ = kListTop;
  int area_left_ = kListLeft;
  // The number of filled rows, set before each Accept. ReadHighlighted and BackToLastRow rely on
  // it to count from the last row, where the file stands, to the bar.
  int row_count_ = 0;
  int16_t saved_request_ = 0;
  // The number of the record that FillPage is to put the bar on. Run sets it to 0 in each cycle,
  // and then the bar keeps its row.
  int32_t target_ = 0;
  int search_length_ = 0;
  std::string search_text_;
};

void VideoList::Browse() {
  saved_request_ = Program().request;
  const screen::ScreenDefinition definition = BuildListScreen(table_, &bar_row_, &elements_);
  screen::OpenScreen screen(definition);
  screen::SetCursor();
  bar_row_ = 1;
  area_top_ = screen::RowOfField(table_.bar_field());
  area_left_ = screen::ColumnOfField(table_.bar_field());
  storage::SetKey(file_, key_);
  FillPage();

  for (;;) {
    row_count_ = std::min(Entries(), page_rows_);
    Program().request = saved_request_;
    target_ = 0;
    if (Entries() == 0) {
      storage::Clear(file_);
      CallForm(kRequestAdd);
      if (Entries() == 0) break;
      storage::SetKey(file_, key_);
      FillPage();
      bar_row_ = 1;
      row_count_ = 1;
    }
    screen::AlertKeys();
    screen::AlertKeys(screen::kKeyCtrlEsc);
    screen::AlertKeys(screen::kKeyCtrlEnter);
    screen::Accept();
    const int key = screen::KeyCode();
    if (key == screen::kKeyCtrlEsc) break;
    const int returned = screen::FieldNumber();
    int last = returned;
    if (key == screen::kKeyCtrlEnter && returned != table_.bar_field()) {
      screen::UpdateFields();
      last = table_.bar_field() - 1;
      screen::SelectField(table_.bar_field());
    }
    Next next = Next::kGoOn;
    for (int f = returned; f <= last && next == Next::kGoOn; ++f) next = RunHandler(f, key);
    if (next == Next::kReturn) break;
  }
  Program().request = saved_request_;
}

VideoList::Next VideoList::RunHandler(int field, int key) {
  // Field 1 is the way out: Esc here ends the list, and any other key goes on to the next field.
  if (field == 1) return key == screen::kKeyEsc ? Next::kReturn : Next::kGoOn;
  if (field == table_.bar_field()) return Bar(key);
  // Field 2, the search hook of the lists with a search.
  if (key == screen::kKeyEsc) {
    // Esc coming back from the bar wipes the search text, hides the cursor and selects field 1,
    // whose handler ends the list on Esc.
    screen::ShowDisplayText(elements_.search, "");
    screen::SelectField(1);
    screen::SetCursor();
  } else {
    // Going forward starts a new search. Only the length is reset; the old characters stay in
    // search_text_ until Search cuts them off.
    search_length_ = 0;
    screen::SetCursor(kSearchRow, table_.search_column);
  }
  return Next::kGoOn;
}

VideoList::Next VideoList::Bar(int key) {
  // The search sees each key first. When more typing is waiting, it asks for the next cycle and
  // KeyAction is not called for this key.
  if (table_.has_search() && !Search(key)) return Next::kNextCycle;
  KeyAction(key);
  return Next::kGoOn;
}

bool VideoList::Search(int key) {
  const size_t length = static_cast<size_t>(search_length_);
  if (key > 31 && key < 255) {
    if (search_length_ < table_.search_limit) {
      search_text_ = search_text_.substr(0, length) + static_cast<char>(key);
      ++search_length_;
    }
  } else if (key == screen::kKeyBackspace) {
    if (search_length_ > 0) {
      --search_length_;
      search_text_ = search_text_.substr(0, length - 1);
    }
  } else {
    search_length_ = 0;
    search_text_.clear();
  }
  search_text_.resize(static_cast<size_t>(search_length_));
  ShowSearchText();
  screen::SetCursor(kSearchRow, table_.search_column + search_length_);

  // The text as typed, trailing blanks dropped, into the searched field:
  // for INDEX_NUM the digits become the number.
  std::string typed = search_text_;
  while (!typed.empty() && typed.back() == ' ') typed.pop_back();
  RecordField(file_, table_.searched).SetText(typed);

  // While more of the search is typed ahead, the page waits for the last of
  // it. Only a key of the search itself waits: a key with an action of its
  // own (Ins, Enter, Del, the page keys) acts now, whatever was typed after
  // it, so that what a key does never depends on how the terminal's bytes
  // were split between reads.
  if (SearchTypingKey(key) && SearchTypingKey(screen::WaitingKey())) return false;

  if (search_length_ > 0) {
    storage::SetKeyValue(file_, key_);
    if (storage::Eof(file_)) {
      storage::Previous(file_);
    } else {
      storage::Next(file_);
    }
    target_ = storage::Pointer(file_);
    storage::Skip(file_, -1);
    FillPage();
  }
  return true;
}

// The keys that work on the highlighted record (Ins, Enter, Del) and the
// keys that move the bar or the page.
void VideoList::KeyAction(int key) {
  switch (key) {
    case screen::kKeyIns:
      // The form expects a cleared buffer for an add. Ins takes no record from the page, so there
      // is no ReadHighlighted to undo when the user leaves without writing.
      storage::Clear(file_);
      if (CallForm(kRequestAdd)) ShowWrittenRecord();
      break;
    case screen::kKeyEnter:
    case screen::kKeyCtrlEnter:
      ReadHighlighted();
      // A change can alter the key and so the record's place in the list, which is why the page is
      // rebuilt around it. Without a write the page still holds, and only the file has to go back
      // to its last row.
      if (CallForm(kRequestChange)) {
        ShowWrittenRecord();
      } else {
        BackToLastRow();
      }
      break;
    case screen::kKeyDel:
      ReadHighlighted();
      if (CallForm(kRequestDelete)) {
        // The page keeps its first row and the bar its row, now on the
        // record that followed the removed one.
        storage::Skip(file_, -bar_row_);
        FillPage();
      } else {
        BackToLastRow();
      }
      break;
    default: Move(key); break;
  }
}

// The page around the record the form wrote, with the bar on it.
void VideoList::ShowWrittenRecord() {
  // Relies on the form leaving the written record current. Its number has to be taken before the
  // calls below move the file; the bar then finds the record by that number, whichever row it
  // comes to stand on.
  target_ = storage::Pointer(file_);
  storage::SetKeyValue(file_, key_);
  storage::Skip(file_, -1);
  FillPage();
}

// The bar's own moves at the page's edges (Down on the last row and Up on
// row 1 scroll the page by one) and the moves by pages.
void VideoList::Move(int key) {
  switch (key) {
    case screen::kKeyDown:  // the bar is on the last row
      // The file is on the last row's record, so if anything follows, it is the record to show.
      // Scrolling first frees the bottom row for it, and the file again ends on the last row.
      if (!storage::Eof(file_)) {
        screen::ScrollArea(area_top_, area_left_, page_rows_, table_.bar_width, 1);
        storage::Next(file_);
        ShowRecord(bar_row_);
      }
      break;
    case screen::kKeyPgDn:
      // With nothing below the page, PgDn only takes the bar to the last row. Otherwise FillPage
      // goes on from the last row, and the bar keeps its row.
      if (storage::Eof(file_)) {
        bar_row_ = row_count_;
      } else {
        FillPage();
      }
      break;
    case screen::kKeyCtrlPgDn:
      bar_row_ = row_count_;
      if (!storage::Eof(file_)) {
        // After SetKey a backward skip counts from the end of the order, so this stops one page
        // before the end and FillPage shows the last page.
        storage::SetKey(file_, key_);
        storage::Skip(file_, -page_rows_);
        FillPage();
      }
      break;
    case screen::kKeyUp:  // the bar is on row 1
      // Goes from the last row to the first: with records 7 to 20 on a page of 14, from 20 back 13
      // to 7. If a record lies above, Previous reads number 6 and it is shown on row 1. The
      // closing skip of 13 then leads to 19, the new last row, or back to 20 when nothing was
      // scrolled.
      storage::Skip(file_, -(page_rows_ - 1));
      if (!storage::Bof(file_)) {
        storage::Previous(file_);
        if (runtime::ErrorCode() == runtime::kNoError) {
          screen::ScrollArea(area_top_, area_left_, page_rows_, table_.bar_width, -1);
          ShowRecord(bar_row_);
        } else if (runtime::ErrorCode() == runtime::kRecordNotAvailable) {
          // The record above could not be had, so this steps back to row 1's record; the skip
          // below then ends on the old last row.
          storage::Next(file_);
        }
      }
      storage::Skip(file_, page_rows_ - 1);
      break;
    case screen::kKeyPgUp:
      storage::Skip(file_, -(page_rows_ - 1));
      if (storage::Bof(file_)) {
        bar_row_ = 1;
        storage::Skip(file_, page_rows_ - 1);
      } else {
        // The file is on row 1's record here. With records 21 to 34 on a page of 14, that is 21;
        // back 15 gives 6, and FillPage then shows 7 to 20, the page just before.
        storage::Skip(file_, -(page_rows_ + 1));
        FillPage();
      }
      break;
    case screen::kKeyCtrlPgUp:
      storage::SetKey(file_, key_);
      bar_row_ = 1;
      FillPage();
      break;
    default: break;
  }
}

// Fills the page from the current position: the P records that follow it,
// or the last P records of the order when fewer follow. Afterwards the file
// is on the record of the last filled row, the bar on the target record's
// row (when it was shown) and the record buffer clear.
void VideoList::FillPage() {
  // Tests whether a whole page follows. Say there are 20 records and 14 rows. From record 6, a
  // skip of 13 reaches 19 with one still to come, so the file goes back to 6 and the page shows 7
  // to 20. From record 9 the skip meets the end, so the page is counted back from there: 20 - 14 =
  // 6, and again 7 to 20 are shown.
  storage::Skip(file_, page_rows_ - 1);
  if (storage::Eof(file_)) {
    storage::SetKey(file_, key_);
    storage::Skip(file_, -page_rows_);
  } else {
    storage::Skip(file_, -(page_rows_ - 1));
  }
  // ShowRecord moves bar_row_ with each row it writes, so the old row is kept here and put back
  // after the loop, unless the target record turned up on another one.
  int32_t remembered = bar_row_;
  for (int row = 1; row <= page_rows_; ++row) {
    if (storage::Eof(file_)) break;
    storage::Next(file_);
    ShowRecord(row);
    if (storage::Pointer(file_) == target_) remembered = row;
  }
  bar_row_ = remembered;
  storage::Clear(file_);
  const int32_t n = Entries();
  // With fewer records than rows, what stood there before has to be wiped: with 5 records on a
  // page of 14, the 9 rows from screen row 12 on.
  if (n < page_rows_) screen::BlankArea(area_top_ + n, area_left_, page_rows_ - n, table_.bar_width);
}

// Writes the record buffer into occurrence `row` of the list area. The bar
// row is the list group's index variable, so it is moved there.
void VideoList::ShowRecord(int row) {
  bar_row_ = row;
  for (size_t i = 0; i < table_.row.size(); ++i) {
    // Takes the values from the record buffer, so the record must have been read with Next or
    // Previous just before.
    screen::ShowDisplayValue(elements_.columns[i], RecordField(file_, table_.row[i].field));
  }
}

// The record of the bar row into the buffer; the file is then on it.
void VideoList::ReadHighlighted() {
  // Skips to just before the bar's record, because it is Next that reads the record into the
  // buffer. With 14 rows and the bar on row 5 that is back 10, to row 4, and Next reads row 5. On
  // the last row it is back 1, so the same record is read again. The file no longer stands on the
  // last row afterwards, so the caller must use BackToLastRow or refill the page.
  storage::Skip(file_, -(row_count_ - bar_row_ + 1));
  storage::Next(file_);
}

void RunList(Key key) { RunVideoList(ListTable(key)); }

}  // namespace

void RunVideoList(const VideoListTable& table) { VideoList(table).Browse(); }

// These procedures differ only in their key. A further list also needs a row in Tables(), or
// ListTable halts when it is opened.
void BYINDEX() { RunList(Key::BYINDEX); }
void BYTITLE() { RunList(Key::BYTITLE); }
void BYMPAA() { RunList(Key::BYMPAA); }
void BYGENRE() { RunList(Key::BYGENRE); }
void BYSTARRING() { RunList(Key::BYSTARRING); }
void BYCOSTAR() { RunList(Key::BYCOSTARRING); }
void BYPRODUCER() { RunList(Key::BYPRODUCER); }
void BYDIRECTOR() { RunList(Key::BYDIRECTOR); }

}  // namespace app
