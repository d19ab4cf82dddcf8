/*
 * Keeps the open screens on a stack of records and paints them on the active display. Opening a
 * screen places its window, saves the cells beneath a popup, then paints the background, colour
 * areas and elements before pushing the record; closing pops the record and writes the saved cells
 * back. The field, menu and position routines work on the record on top and turn window-relative
 * places into display positions. The stack, cursor area, screen colour, help topics, hooks and
 * keyboard pointer share one engine object. Painting goes through a few clipping helpers, so a
 * position outside the window or display is passed over without an error.
 */
#include "screen/screen_stack.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/colour.h"
#include "screen/display.h"
#include "screen/keyboard/keyboard.h"

namespace screen {

namespace {

// The state all screen statements share. `screen_colour` outlives the screens: it stays after the
// last one closes, and the next opening works out its own colour from it. Both help topics start
// as 8 blanks, the form NormalizeHelpTopic gives an empty topic.
struct Engine {
  std::vector<std::unique_ptr<ScreenRecord>> stack;
  CursorArea cursor_area;
  std::string help_without_screen = std::string(8, ' ');
  std::string default_help = std::string(8, ' ');
  uint8_t screen_colour = kPlainAttribute;
  uint64_t next_serial = 1;
  std::vector<ScreenOpenedHook> opened_hooks;
  Keyboard* keyboard = nullptr;  // not owned
};

// A function static is built on first use, so a hook or keyboard can be registered from another
// file's static initialiser without depending on the initialisation order.
Engine& EngineState() {
  static Engine engine;
  return engine;
}

// The active display; the program halts when there is none.
Display& CheckedDisplay() {
  if (!HasActiveDisplay()) runtime::Halt(runtime::kInternalError, "SCREEN: NO DISPLAY");
  return ActiveDisplay();
}

// The monochrome mapping follows the display the screens are painted on.
void SyncMonochrome() { Colours().monochrome = CheckedDisplay().black_and_white(); }

// Rows and columns count from 1, so 0 is off the display just as kRows + 1 is.
bool OnDisplay(int row, int column) { return row >= 1 && row <= kRows && column >= 1 && column <= kColumns; }

// Checks the display as well as the window, because a window's arithmetic alone does not prove
// that a cell exists on the display.
bool InWindow(const ScreenRecord& s, int row, int column) {
  return OnDisplay(row, column) && row >= s.top && row < s.top + s.rows && column >= s.left &&
         column < s.left + s.columns;
}

// Every attribute written passes through the output colour table.
void WriteCell(int row, int column, uint8_t ch, uint8_t attr) {
  // `attr` is the colour before the output table; Map is applied here, so callers pass the colour
  // they worked out and do not map it first.
  CheckedDisplay().Put(row, column, Cell{ch, OutputColours().Map(attr)});
}

// Paints characters of one attribute inside a screen's window. With
// `transparent`, 0 characters leave their cells alone.
void PaintInWindow(const ScreenRecord& s, int row, int column, std::string_view chars, uint8_t attr, bool transparent) {
  // Clips cell by cell instead of cutting the string beforehand. Text that starts left of the
  // window therefore still shows its later characters in their right columns.
  for (size_t i = 0; i < chars.size(); ++i) {
    const int c = column + static_cast<int>(i);
    const auto ch = static_cast<uint8_t>(chars[i]);
    // A skipped character still advances the column, so the characters after a gap keep their
    // places.
    if (transparent && ch == kTransparent) continue;
    if (InWindow(s, row, c)) WriteCell(row, c, ch, attr);
  }
}

// Fills a block row by row through the clipping above. A negative column count is taken as 0; cast
// straight to size_t it would ask for an enormous string.
void PaintBlanksInWindow(const ScreenRecord& s, int row, int column, int rows, int columns, uint8_t attr) {
  for (int r = 0; r < rows; ++r) {
    PaintInWindow(s, row + r, column, std::string(static_cast<size_t>(std::max(columns, 0)), ' '), attr, false);
  }
}

// The record only points at its definition, so the definition has to live as long as the record is
// on the stack.
const ScreenDefinition& DefinitionOf(const ScreenRecord& s) { return *s.definition; }

// Cuts or pads with blanks to exactly `width` characters; a negative width gives an empty string.
// Painting the padded result also wipes what a longer earlier value left behind.
std::string Fit(std::string text, int width) {
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

// The last row (column) of a run of `count` from `first`, clipped to
// `limit` (0 when it ends above the display). Worked out wide, so that no
// count overflows.
int ClipEnd(int first, int count, int limit) {
  // From row 20 a count of 10 ends at 29 and is clipped to 25. From row 5 a count of 0 ends at 4,
  // before the start, so loops from first to last do not run.
  const int64_t end = static_cast<int64_t>(first) + count - 1;
  return static_cast<int>(std::clamp<int64_t>(end, 0, limit));
}

// The first and last field of a range as the statements take it.
bool FieldRange(const ScreenRecord& s, std::optional<int> first, std::optional<int> last, int* from, int* to) {
  // Returns false when no field is left, and then `from` and `to` are of no use: with no fields
  // they are not even set. With 5 fields, (4, 2) gives 2 to 4 and (3, 9) gives 3 to 5, while 9
  // alone gives from 9, to 5, and so false.
  const int count = s.field_count();
  if (count == 0) return false;
  if (!first && !last) {
    *from = 1;
    *to = count;
  } else if (!last || !first) {
    *from = *to = first ? *first : *last;
  } else {
    *from = std::min(*first, *last);
    *to = std::max(*first, *last);
  }
  *from = std::max(*from, 1);
  *to = std::min(*to, count);
  return *from <= *to;
}

// Builds the record's working state from the definition: one ElementState per element and one
// FieldState per field, in field order. It must run before the colour and painting steps, which
// store into and read from these elements.
void SetUpFields(ScreenRecord& s) {
  const ScreenDefinition& d = DefinitionOf(s);
  s.elements.assign(static_cast<size_t>(d.element_count()), ElementState{});
  s.fields.clear();
  s.fields.reserve(static_cast<size_t>(d.field_count()));
  for (int f = 1; f <= d.field_count(); ++f) {
    const int element = d.field_element(f);
    const Element& e = d.element(element);
    FieldState state;
    state.number = f;
    state.element = element;
    // Selection bars and fields without a variable start with empty text; the others start with
    // what their variable holds now. Nothing is shown yet.
    Value initial = e.variable.is_none() || e.kind == ElementKind::kSelectionBar ? Value::Text({}) : e.variable.Get();
    // Each occurrence gets a slot, all starting from the same value. Code that indexes with
    // CurrentOccurrence - 1 relies on this size.
    state.values.assign(static_cast<size_t>(d.occurrences(element)), initial);
    if (e.kind == ElementKind::kMenu) {
      // The links between menu items are worked out from the items' places in the definition, so
      // they do not depend on where the window opened.
      std::vector<ItemPlace> places;
      for (int item : d.menu_items(element)) {
        const Element& it = d.element(item);
        places.push_back({it.row, it.column, it.length});
      }
      state.links = WorkOutLinks(places, (e.flags & kWrap) != 0);
    }
    s.fields.push_back(std::move(state));
  }
}

// Paints the areas in element order, so where two overlap the later one wins. It comes before
// WorkOutColours, which reads the painted cells back.
void PaintColourAreas(ScreenRecord& s, const Frame* before) {
  const ScreenDefinition& d = DefinitionOf(s);
  for (int n = 1; n <= d.element_count(); ++n) {
    const Element& e = d.element(n);
    if (e.kind != ElementKind::kColourArea) continue;
    const uint8_t colour = WorkOutAreaColour(e.flags, e.colour);
    s.element(n).normal = colour;
    s.element(n).selected = colour;
    for (int k = 1; k <= d.occurrences(n); ++k) {
      const int row = ElementRow(s, n, k), column = ElementColumn(s, n, k);
      for (int r = row; r < row + e.rows; ++r) {
        for (int c = column; c < column + e.columns; ++c) {
          // Tested before the Get below, so a cell off the display is not read.
          if (!InWindow(s, r, c)) continue;
          const Cell here = CheckedDisplay().Get(r, c);
          if ((e.flags & kKeepBeneath) != 0) {
            // Keeps the character that was on the display before opening.
            const uint8_t ch = before != nullptr ? before->At(r, c).ch : here.ch;
            WriteCell(r, c, ch, colour);
          } else if ((e.flags & kFromBeneath) != 0) {
            // Takes the attribute from the display as it stands at this moment, which includes
            // areas painted earlier in this loop.
            WriteCell(r, c, ' ', here.attr);
          } else {
            WriteCell(r, c, ' ', colour);
          }
        }
      }
    }
  }
}

// Settles the normal and selected colour of the remaining elements. Colour areas already have
// theirs from PaintColourAreas, and repeat groups are passed over.
void WorkOutColours(ScreenRecord& s) {
  const ScreenDefinition& d = DefinitionOf(s);
  for (int n = 1; n <= d.element_count(); ++n) {
    const Element& e = d.element(n);
    if (e.kind == ElementKind::kColourArea || e.kind == ElementKind::kRepeatGroup) continue;
    const int row = ElementRow(s, n, 1), column = ElementColumn(s, n, 1);
    // The colour found beneath the first occurrence counts for all occurrences of the element.
    // When that place is off the display there is no cell to read, so the screen colour stands in.
    const uint8_t painted = OnDisplay(row, column) ? CheckedDisplay().Get(row, column).attr : s.colour;
    const ElementColours colours = WorkOutElementColours(e.flags, e.colour, e.selected_colour, painted);
    s.element(n).normal = colours.normal;
    s.element(n).selected = colours.selected;
  }
}

// Shows literal texts and menu items, and only blanks in the normal colour for the rest, so the
// places of fields and variables are ready before a value is displayed.
void PaintElements(ScreenRecord& s) {
  const ScreenDefinition& d = DefinitionOf(s);
  for (int n = 1; n <= d.element_count(); ++n) {
    const Element& e = d.element(n);
    const uint8_t normal = s.element(n).normal;
    for (int k = 1; k <= d.occurrences(n); ++k) {
      const int row = ElementRow(s, n, k), column = ElementColumn(s, n, k);
      switch (e.kind) {
        case ElementKind::kText:
          if (e.is_literal_text()) {
            // Painted as transparent: 0 characters in the decoded text let the background or
            // colour area show through.
            PaintInWindow(s, row, column, e.DecodedText(), normal, true);
          } else {
            PaintBlanksInWindow(s, row, column, 1, e.length, normal);
          }
          break;
        case ElementKind::kMenuItem: PaintInWindow(s, row, column, e.text, normal, false); break;
        case ElementKind::kPictureDisplay: PaintBlanksInWindow(s, row, column, 1, e.picture->width(), normal); break;
        case ElementKind::kEntryField:
        case ElementKind::kMenu:
        case ElementKind::kSelectionBar:
          if (e.picture != nullptr) PaintBlanksInWindow(s, row, column, 1, e.picture->DisplayWidth(e.variable), normal);
          break;
        case ElementKind::kTextBox: PaintBlanksInWindow(s, row, column, e.rows, e.columns, normal); break;
        default: break;
      }
    }
  }
}

// Walks the vector with iterators, so a hook must not register another hook while it runs:
// push_back could reallocate the vector beneath the loop.
void RunOpenedHooks() {
  const auto& hooks = EngineState().opened_hooks;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

// Pops every screen without restoring what was beneath them.
void EmptyStack() { EngineState().stack.clear(); }

// The pointer is good only until that screen is popped; the record is owned by the stack.
ScreenRecord* Top() { return EngineState().stack.empty() ? nullptr : EngineState().stack.back().get(); }

// The topmost window stays in sight on a terminal with fewer rows than the
// display; a screen of the whole display has nothing to keep. The place
// worked on belongs to a screen: the next one shows its own.
void KeepTopInSight() {
  const ScreenRecord* top = Top();
  Display& d = CheckedDisplay();
  if (top != nullptr && top->saved) {
    d.SetWindowSight(top->top, top->top + top->rows - 1);
  } else {
    d.SetWindowSight(0, 0);
  }
  d.SetFocusSight(0, 0);
}

// The number of cells ShowDisplayText fills for an element: the picture's width for a picture
// display, else the element's length.
int PaintedWidth(const Element& e) {
  if (e.kind == ElementKind::kPictureDisplay) return e.picture->width();
  return e.length;
}

}  // namespace

// Tries just below the starting row, then above it, and centres when neither fits. With r = 10, 5
// rows open at 11; with r = 23 only 2 rows are left below, so they open at 23 - 5 = 18 and end on
// row 22, clear of the starting row.
WindowPlace PlaceWindow(int row, int column, int width, int rows, int columns) {
  int r = std::clamp(row, 0, kRows);
  int top;
  if (kRows - r >= rows) {
    top = r + 1;
  } else if (r - 1 < rows) {
    top = (kRows - rows) / 2 + 1;
  } else {
    top = r - rows;
  }
  int c = std::clamp(column, 1, kColumns);
  // A width beyond the display places as the display's width would; one
  // below 0 (an odd blank area) as 0.
  const int w = std::clamp(width, 0, kColumns);
  int left;
  // The columns left after the starting area number 81 - c - w. With c = 10, w = 5 and 20 columns,
  // 66 are left and the window starts at 15. With c = 70, w = 8 only 3 are left, so it starts at
  // 51 and ends at 70.
  if (81 - c - w >= columns) {
    left = c + w;
  } else if (c < columns) {
    left = (kColumns - columns) / 2 + 1;
  } else {
    left = c - columns + 1;
  }
  return {top, left};
}

// The record is built and painted before it is pushed, so during painting Top() is still the
// previous screen; the painting helpers therefore take the record as an argument.
void OpenScreenStatement(const ScreenDefinition& definition) {
  try {
    // Comes first because the colours worked out below depend on the monochrome setting.
    SyncMonochrome();
    Engine& engine = EngineState();
    const ScreenHeader& h = definition.header();

    std::unique_ptr<Frame> before;
    // Must be taken before anything is painted, as the fill below would overwrite it. The copy is
    // made only for the two flags that call for it.
    if ((h.flags & (kKeepBeneath | kCopyDisplay)) != 0) before = std::make_unique<Frame>(CheckedDisplay().Snapshot());

    auto s = std::make_unique<ScreenRecord>();
    s->definition = &definition;
    // Serials are not reused, so an OpenScreen can tell its own screen from a later one even if
    // the record's memory address comes round again.
    s->serial = engine.next_serial++;
    s->rows = definition.window_rows();
    s->columns = definition.window_columns();
    if (definition.is_full()) {
      // A full screen drops the records below without writing their saved cells back, since it
      // takes over the whole display. It follows that a full screen can only be the bottom entry
      // of the stack.
      EmptyStack();
      s->top = 1;
      s->left = 1;
    } else {
      int r = engine.cursor_area.row, c = engine.cursor_area.column, w = engine.cursor_area.width;
      // PlaceWindow opens one row below its starting row, hence the - 1: a fixed row of 10 gives r
      // = 9 and top 10, provided the window fits there.
      if (!h.fixed_row.is_none()) r = static_cast<int>(std::lround(h.fixed_row.GetNumber())) - 1;
      if (!h.fixed_column.is_none()) {
        c = static_cast<int>(std::lround(h.fixed_column.GetNumber()));
        // With width 0 the window starts at the fixed column itself, not to the right of a field.
        w = 0;
      }
      const WindowPlace place = PlaceWindow(r, c, w, s->rows, s->columns);
      s->top = place.top;
      s->left = place.left;
    }

    s->colour = WorkOutScreenColour(h.flags, h.colour, engine.screen_colour);
    // Stored for the next opening, which passes it to WorkOutScreenColour in its turn.
    engine.screen_colour = s->colour;
    s->border = h.border;
    // A border of 0xFF leaves the display's border as it is. So do a border fixed by SetColours
    // and a monochrome display.
    if (!Colours().border_fixed && !Colours().monochrome && s->border < 0xFF) CheckedDisplay().set_border(s->border);
    s->help_topic = NormalizeHelpTopic(h.help.GetText());
    s->current_help = s->help_topic;

    if (!definition.is_full()) {
      // Has to come before the first paint of the window, or closing would put this screen's own
      // cells back.
      s->beneath = CheckedDisplay().ReadArea(s->top, s->left, s->rows, s->columns);
      s->saved = true;
    }
    // With kKeepBeneath the old contents stay as the background, so the fill is left out.
    if ((h.flags & kKeepBeneath) == 0) {
      PaintBlanksInWindow(*s, s->top, s->left, s->rows, s->columns, s->colour);
    }

    // The order of these four steps matters: the states must exist, then the colour areas are
    // painted, then element colours are derived from the painted cells, and last the elements are
    // drawn in those colours.
    SetUpFields(*s);
    PaintColourAreas(*s, before.get());
    WorkOutColours(*s);
    PaintElements(*s);
    s->start_field = 1;
    s->worked_on = 0;
    s->returned_on = 0;
    engine.stack.push_back(std::move(s));
    // After the push, because it looks at the new top of the stack.
    KeepTopInSight();
  } catch (const std::bad_alloc&) {
    runtime::Halt(runtime::kInsufficientMemory, "OPEN SCREEN " + definition.name());
  }
  // The key code is cleared before the hooks run, so a hook finds 0 there and not the key that led
  // to this opening.
  if (Keyboard* keyboard = EngineState().keyboard) keyboard->set_last_key(0);
  RunOpenedHooks();
}

// Takes the record off the stack before restoring, so Top() below already means the screen
// beneath. The record itself is destroyed on return, after its saved cells have been written.
void CloseScreenStatement() {
  Engine& engine = EngineState();
  if (engine.stack.empty()) runtime::Halt(runtime::kInternalError, "CLOSE SCREEN", 0, "the screen stack is empty");
  std::unique_ptr<ScreenRecord> s = std::move(engine.stack.back());
  engine.stack.pop_back();
  bool restored = false;
  if (s->saved) {
    CheckedDisplay().WriteArea(s->beneath);
    restored = true;
  }
  // The help topic needs no step here: each record holds its own, so the one beneath counts again
  // as soon as it is on top.
  if (ScreenRecord* beneath = Top()) {
    engine.screen_colour = beneath->colour;
    if (!Colours().border_fixed && !CheckedDisplay().black_and_white() && beneath->border < 0xFF) {
      CheckedDisplay().set_border(beneath->border);
    }
  } else if (!restored) {
    // Reached after closing a full screen, which saved nothing. Fill does not go through
    // WriteCell, so the colour is mapped here.
    CheckedDisplay().Fill(1, 1, kRows, kColumns, Cell{' ', OutputColours().Map(engine.screen_colour)});
  }
  KeepTopInSight();
}

// The serial is read after the hooks have run, so a hook that opens a screen must close it again;
// otherwise this object would take over the wrong screen.
OpenScreen::OpenScreen(const ScreenDefinition& definition) {
  OpenScreenStatement(definition);
  serial_ = Top()->serial;
}

OpenScreen::~OpenScreen() {
  // Closes this procedure's screen and any left open above it. A full
  // screen opened meanwhile has already emptied the stack, taking this one
  // with it: then there is nothing of ours left to close.
  const auto& stack = EngineState().stack;
  const bool ours_open = std::any_of(stack.begin(), stack.end(), [&](const auto& s) { return s->serial == serial_; });
  if (!ours_open) return;
  while (Top() != nullptr) {
    // Looked up before closing, because closing destroys the record that holds the serial.
    const bool last = Top()->serial == serial_;
    CloseScreenStatement();
    if (last) break;
  }
}

void AddScreenOpenedHook(ScreenOpenedHook hook) { EngineState().opened_hooks.push_back(hook); }

void SetScreenKeyboard(Keyboard* keyboard) { EngineState().keyboard = keyboard; }
bool HasScreenKeyboard() { return EngineState().keyboard != nullptr; }

Keyboard& ScreenKeyboard() {
  Keyboard* keyboard = EngineState().keyboard;
  if (keyboard == nullptr) runtime::Halt(runtime::kInternalError, "SCREEN: NO KEYBOARD");
  return *keyboard;
}

ScreenRecord* CurrentScreen() { return Top(); }
int ScreenDepth() { return static_cast<int>(EngineState().stack.size()); }
// Levels outside 1 to ScreenDepth() make at() throw std::out_of_range; level 0 wraps to a huge
// index and throws as well.
ScreenRecord& ScreenAt(int level) { return *EngineState().stack.at(static_cast<size_t>(level - 1)); }

CursorArea GetCursorArea() { return EngineState().cursor_area; }
void SetCursorArea(CursorArea area) { EngineState().cursor_area = area; }

// "print" becomes "PRINT" and three blanks; "helpindexes" becomes "HELPINDE". An empty topic gives
// 8 blanks.
std::string NormalizeHelpTopic(std::string_view topic) {
  std::string out(topic.substr(0, 8));
  // The step through unsigned char is needed because toupper is undefined for negative values,
  // which characters above 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out.resize(8, ' ');
  return out;
}

std::string CurrentHelpTopic() {
  const std::string& topic = Top() != nullptr ? Top()->current_help : EngineState().help_without_screen;
  return topic.find_first_not_of(' ') == std::string::npos ? EngineState().default_help : topic;
}

void SetDefaultHelpTopic(std::string_view topic) { EngineState().default_help = NormalizeHelpTopic(topic); }
std::string DefaultHelpTopic() { return EngineState().default_help; }

// The topic belongs to the screen on top and goes away with it. One set with no screen open is
// kept apart and counts again once the stack is empty.
void SetCurrentHelpTopic(std::string_view topic) {
  if (ScreenRecord* s = Top()) {
    s->current_help = NormalizeHelpTopic(topic);
  } else {
    EngineState().help_without_screen = NormalizeHelpTopic(topic);
  }
}

uint8_t CurrentScreenColour() { return EngineState().screen_colour; }

// The result serves as an index into a field's values after subtracting 1, so anything outside the
// occurrences falls back to 1.
int CurrentOccurrence(const ScreenRecord& s, int element) {
  const ScreenDefinition& d = DefinitionOf(s);
  const Element& e = d.element(element);
  if (e.group == 0) return 1;
  const Element& g = d.element(e.group);
  if (g.index.is_none()) return 1;
  const double v = g.index.GetNumber();
  const int count = d.occurrences(element);
  // Written as !(v >= 1) so that NaN is caught too. With 3 occurrences, 2.7 gives 2, while 0.5 and
  // 3.5 both give 1.
  if (!(v >= 1) || v > count) return 1;
  return static_cast<int>(v);
}

int ElementRow(const ScreenRecord& s, int element, int occurrence) {
  // Both the window's top and the element's row count from 1, hence the - 1: row 3 in a window
  // with top 5 is display row 7, plus the offset of the occurrence.
  return s.top + DefinitionOf(s).element(element).row - 1 + DefinitionOf(s).row_offset(element, occurrence);
}

int ElementColumn(const ScreenRecord& s, int element, int occurrence) {
  return s.left + DefinitionOf(s).element(element).column - 1 + DefinitionOf(s).column_offset(element, occurrence);
}

// For an entry field or menu the width depends on the variable as well as the picture, so it is
// asked for anew on each call.
int FieldWidth(const ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  switch (e.kind) {
    case ElementKind::kSelectionBar:
    case ElementKind::kTextBox: return e.columns;
    case ElementKind::kPauseField: return static_cast<int>(e.prompt.GetText().size());
    default: return e.picture != nullptr ? e.picture->DisplayWidth(e.variable) : 0;
  }
}

int FieldRows(const ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  switch (e.kind) {
    case ElementKind::kSelectionBar:
    case ElementKind::kTextBox: return e.rows;
    case ElementKind::kEntryField:
    case ElementKind::kMenu: return e.picture != nullptr ? 1 : 0;
    default: return 1;
  }
}

// Items outside the menu, 0 included, are ignored, so a caller may pass "no item" without a test.
void PaintMenuItem(ScreenRecord& s, int menu_field, int item, bool selected) {
  const ScreenDefinition& d = DefinitionOf(s);
  const int menu = d.field_element(menu_field);
  if (item < 1 || item > d.element(menu).item_count) return;
  // The items are the elements directly after their menu, so the menu's element number plus the
  // position gives the item.
  const int element = menu + item;
  const int k = CurrentOccurrence(s, element);
  const int row = ElementRow(s, element, k);
  PaintInWindow(s, row, ElementColumn(s, element, k), d.element(element).text,
                selected ? s.element(element).selected : s.element(element).normal, false);
  // Tells the display which row is being worked on, so that it can stay in sight when a terminal
  // has fewer rows.
  if (selected) CheckedDisplay().SetFocusSight(row, row);
}

Value MenuItemValue(const ScreenRecord& s, int menu_field, int item) {
  const ScreenDefinition& d = DefinitionOf(s);
  const Element& it = d.element(d.field_element(menu_field) + item);
  return it.value.is_none() ? Value::Text(it.text) : it.value.Get();
}

int MenuItemMatching(const ScreenRecord& s, int menu_field, const Value& value) {
  const int count = DefinitionOf(s).field(menu_field).item_count;
  for (int i = 1; i <= count; ++i) {
    if (ValuesEqual(MenuItemValue(s, menu_field, i), value)) return i;
  }
  return 0;
}

// Judges by the characters on the display, not by the item's text, so an item that something else
// has blanked counts as blank. Cells off the display count as blank too.
bool MenuItemBlank(const ScreenRecord& s, int menu_field, int item) {
  const ScreenDefinition& d = DefinitionOf(s);
  const int element = d.field_element(menu_field) + item;
  const int k = CurrentOccurrence(s, element);
  const int row = ElementRow(s, element, k), column = ElementColumn(s, element, k);
  for (int i = 0; i < d.element(element).length; ++i) {
    if (OnDisplay(row, column + i) && CheckedDisplay().Get(row, column + i).ch != ' ') return false;
  }
  return true;
}

// Shows the value held in the record; it does not read the variable for it. DisplayFields copies
// the variable in first.
void PaintField(ScreenRecord& s, int field, int occurrence, bool selected) {
  const ScreenDefinition& d = DefinitionOf(s);
  const int element = d.field_element(field);
  const Element& e = d.element(element);
  const FieldState& state = s.field(field);
  // Replaces an occurrence out of range by 1 so that the index below stays inside `values`.
  if (occurrence < 1 || occurrence > static_cast<int>(state.values.size())) occurrence = 1;
  const Value& value = state.values[static_cast<size_t>(occurrence - 1)];
  const uint8_t colour = selected ? s.element(element).selected : s.element(element).normal;
  const int row = ElementRow(s, element, occurrence), column = ElementColumn(s, element, occurrence);
  switch (e.kind) {
    case ElementKind::kEntryField:
      if (e.picture != nullptr) {
        PaintInWindow(s, row, column, Fit(e.picture->Show(value), FieldWidth(s, field)), colour, false);
      }
      break;
    case ElementKind::kTextBox: {
      const std::string text = value.numeric ? NumberText(value.number) : value.text;
      for (int r = 0; r < e.rows; ++r) {
        const size_t from = static_cast<size_t>(r) * e.columns;
        // Row r shows the characters from r * columns on: with 20 columns, the third row starts at
        // offset 40. The test is needed because substr throws when the offset is beyond the end;
        // rows past the text become blank lines.
        std::string line = from < text.size() ? text.substr(from, e.columns) : std::string();
        PaintInWindow(s, row + r, column, Fit(line, e.columns), colour, false);
      }
      break;
    }
    case ElementKind::kSelectionBar:
      for (int r = row; r < row + e.rows; ++r) {
        for (int c = column; c < column + e.columns; ++c) {
          // Writes each cell's own character back in the new colour, so the bar moves over texts
          // without their being redrawn. Cells outside the window keep their colour.
          if (InWindow(s, r, c)) WriteCell(r, c, CheckedDisplay().Get(r, c).ch, colour);
        }
      }
      if (selected) CheckedDisplay().SetFocusSight(row, row + e.rows - 1);
      break;
    case ElementKind::kMenu: {
      // The highlighted item follows from the value, not from `selected`, which colours only the
      // menu's own picture. A menu without a variable highlights no item.
      const int match = e.variable.is_none() ? 0 : MenuItemMatching(s, field, value);
      for (int i = 1; i <= e.item_count; ++i) PaintMenuItem(s, field, i, i == match);
      if (e.picture != nullptr) {
        PaintInWindow(s, row, column, Fit(e.picture->Show(value), FieldWidth(s, field)), colour, false);
      }
      break;
    }
    case ElementKind::kPauseField:
      PaintInWindow(s, row, column, e.prompt.GetText(), s.element(element).normal, false);
      break;
    default: break;
  }
}

// Unlike PaintInWindow this clips only to the display, so it can draw with no screen open or
// outside the current window.
void PaintString(int row, int column, std::string_view characters, uint8_t attribute) {
  for (size_t i = 0; i < characters.size(); ++i) {
    const int c = column + static_cast<int>(i);
    if (OnDisplay(row, c)) WriteCell(row, c, static_cast<uint8_t>(characters[i]), attribute);
  }
}

void SetColours(std::optional<int> foreground, std::optional<int> background, std::optional<int> border) {
  ColourState& c = Colours();
  if (!foreground && !background && !border) {
    // Only the flags are cleared. The display keeps its border until a later opening or closing
    // sets one.
    c.override_on = false;
    c.border_fixed = false;
    return;
  }
  if (foreground || background) {
    c.override_on = true;
    c.override_colour = OverrideAttribute(foreground, background);
  }
  if (border) {
    // While this flag is on, opening and closing screens leave the border alone.
    c.border_fixed = true;
    // The mask keeps the low four bits, so 17 gives 1.
    c.border = static_cast<uint8_t>(*border & 0x0F);
    CheckedDisplay().set_border(c.border);
  }
}

void BlankArea(std::optional<int> row, std::optional<int> column, std::optional<int> rows, std::optional<int> columns) {
  SyncMonochrome();
  const int r = row.value_or(1), c = column.value_or(1);
  const bool override_on = Colours().override_on;
  const uint8_t override_colour = ThroughMonochrome(Colours().override_colour);
  // Omitted counts run to the edge of the display. Only the part on the
  // display is walked: a count far beyond it neither overflows nor takes long.
  const int top = std::max(r, 1), left = std::max(c, 1);
  const int bottom = rows ? ClipEnd(r, *rows, kRows) : kRows;
  const int right = columns ? ClipEnd(c, *columns, kColumns) : kColumns;
  constexpr int64_t kMaxWidth = std::numeric_limits<int>::max();
  // With the columns omitted and c = 61, the width is 80 - 61 + 1 = 20. It is worked out in 64
  // bits and capped, since a far negative column would overflow an int.
  const int n_columns = columns ? *columns : static_cast<int>(std::min<int64_t>(int64_t{kColumns} - c + 1, kMaxWidth));
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (override_on) {
        WriteCell(y, x, ' ', override_colour);
      } else {
        CheckedDisplay().PutChar(y, x, ' ');
      }
    }
  }
  // Stores the position as given, not clipped to the display; PlaceWindow does its own clamping
  // when the next popup opens.
  EngineState().cursor_area = CursorArea{r, c, n_columns};
}

// Moves characters only: PutChar leaves the attributes in place, so the colours do not scroll
// along.
void ScrollArea(int row, int column, int rows, int columns, std::optional<int> count) {
  SyncMonochrome();
  int n = count.value_or(1);
  if (n == 0 || n > kRows || n < -kRows) n = 1;
  // Clip the area to the display.
  const int top = std::max(row, 1), left = std::max(column, 1);
  const int bottom = ClipEnd(row, rows, kRows), right = ClipEnd(column, columns, kColumns);
  // Nothing of the area is on the display, or a count was 0 or negative.
  if (top > bottom || left > right) return;
  const bool override_on = Colours().override_on;
  const uint8_t override_colour = ThroughMonochrome(Colours().override_colour);
  auto fill = [&](int y) {
    for (int x = left; x <= right; ++x) {
      if (override_on) {
        WriteCell(y, x, ' ', override_colour);
      } else {
        CheckedDisplay().PutChar(y, x, ' ');
      }
    }
  };
  auto move = [&](int to, int from) {
    for (int x = left; x <= right; ++x) CheckedDisplay().PutChar(to, x, CheckedDisplay().Get(from, x).ch);
  };
  if (n > 0) {
    // Scrolling up goes from the top down, so each source row is read before it is overwritten.
    // For rows 5 to 10 and n = 2, row 5 takes row 7, row 8 takes row 10, and rows 9 and 10 are
    // blanked. A count as large as the area blanks all of it.
    for (int y = top; y <= bottom; ++y) {
      if (y + n <= bottom) {
        move(y, y + n);
      } else {
        fill(y);
      }
    }
  } else {
    // The mirror case has to run from the bottom up: with n = -2 over the same rows, row 10 takes
    // row 8, row 7 takes row 5, and rows 6 and 5 are blanked.
    for (int y = bottom; y >= top; --y) {
      if (y + n >= top) {
        move(y, y + n);
      } else {
        fill(y);
      }
    }
  }
}

void SetCursor(std::optional<int> row, std::optional<int> column) {
  Display& d = CheckedDisplay();
  if (!row || !column) {
    d.ShowCursor(false);
    return;
  }
  d.SetCursor(std::clamp(*row, 1, kRows), std::clamp(*column, 1, kColumns));
  d.SetCursorShape(CursorShape::kUnderline);
  d.ShowCursor(true);
}

namespace {

enum class Query { kRow, kColumn, kRows, kWidth };

// Answers all eight position queries. An element number that does not exist is treated like an
// omitted one and gives the cursor area, so the queries have no error result.
int Ask(std::optional<int> element, Query q) {
  const ScreenRecord* s = Top();
  if (!element || s == nullptr || *element < 0 || *element > DefinitionOf(*s).element_count()) {
    const CursorArea a = EngineState().cursor_area;
    switch (q) {
      case Query::kRow: return a.row;
      case Query::kColumn: return a.column;
      case Query::kRows: return 1;
      case Query::kWidth: return a.width;
    }
  }
  const ScreenDefinition& d = DefinitionOf(*s);
  if (*element == 0) {
    switch (q) {
      case Query::kRow: return s->top;
      case Query::kColumn: return s->left;
      case Query::kRows: return d.window_rows();
      case Query::kWidth: return d.window_columns();
    }
  }
  const int n = *element;
  const Element& e = d.element(n);
  // A repeated element answers for its group's current occurrence, so the result can change with
  // the index variable.
  const int k = CurrentOccurrence(*s, n);
  switch (q) {
    case Query::kRow: return ElementRow(*s, n, k);
    case Query::kColumn: return ElementColumn(*s, n, k);
    case Query::kRows:
      if (e.is_field()) return FieldRows(*s, d.field_number(n));
      if (e.kind == ElementKind::kColourArea) return e.rows;
      return 1;
    case Query::kWidth:
      if (e.is_field()) return FieldWidth(*s, d.field_number(n));
      if (e.kind == ElementKind::kColourArea) return e.columns;
      if (e.kind == ElementKind::kRepeatGroup) return 0;
      return PaintedWidth(e);
  }
  return 0;
}

// An unknown field number becomes nullopt, which Ask turns into the cursor area.
std::optional<int> FieldToElement(int field) {
  const ScreenRecord* s = Top();
  if (s == nullptr || field < 1 || field > s->field_count()) return std::nullopt;
  return DefinitionOf(*s).field_element(field);
}

}  // namespace

int RowOfElement(std::optional<int> element) { return Ask(element, Query::kRow); }
int ColumnOfElement(std::optional<int> element) { return Ask(element, Query::kColumn); }
int RowsOfElement(std::optional<int> element) { return Ask(element, Query::kRows); }
int WidthOfElement(std::optional<int> element) { return Ask(element, Query::kWidth); }
int RowOfField(int field) { return Ask(FieldToElement(field), Query::kRow); }
int ColumnOfField(int field) { return Ask(FieldToElement(field), Query::kColumn); }
int RowsOfField(int field) { return Ask(FieldToElement(field), Query::kRows); }
int WidthOfField(int field) { return Ask(FieldToElement(field), Query::kWidth); }

// Takes variables to the record and the display. The occurrence is looked up field by field, and
// only its slot is refreshed; the other occurrences keep their stored values.
void DisplayFields(std::optional<int> first, std::optional<int> last) {
  ScreenRecord* s = Top();
  int from, to;
  if (s == nullptr || !FieldRange(*s, first, last, &from, &to)) return;
  for (int f = from; f <= to; ++f) {
    const Element& e = DefinitionOf(*s).field(f);
    if (e.kind == ElementKind::kPauseField || e.kind == ElementKind::kSelectionBar) continue;
    const int k = CurrentOccurrence(*s, s->field(f).element);
    if (e.kind == ElementKind::kMenu) {
      if (!e.variable.is_none()) s->field(f).values[static_cast<size_t>(k - 1)] = e.variable.Get();
      // A menu is repainted even without a variable, from the value the record already holds.
      PaintField(*s, f, k, false);
      continue;
    }
    if (e.variable.is_none()) continue;
    s->field(f).values[static_cast<size_t>(k - 1)] = e.variable.Get();
    PaintField(*s, f, k, false);
  }
}

void UpdateFields(std::optional<int> first, std::optional<int> last) {
  ScreenRecord* s = Top();
  int from, to;
  if (s == nullptr || !FieldRange(*s, first, last, &from, &to)) return;
  for (int f = from; f <= to; ++f) {
    const Element& e = DefinitionOf(*s).field(f);
    if (e.kind == ElementKind::kPauseField || e.kind == ElementKind::kSelectionBar || e.variable.is_none()) continue;
    const int k = CurrentOccurrence(*s, s->field(f).element);
    // The reverse of DisplayFields: the record's value goes to the variable and nothing is
    // painted. If a field's variable is also a group's index, the fields after it in the range
    // work on the new occurrence.
    e.variable.Set(s->field(f).values[static_cast<size_t>(k - 1)]);
  }
}

void EraseFields(std::optional<int> first, std::optional<int> last) {
  ScreenRecord* s = Top();
  int from, to;
  if (s == nullptr || !FieldRange(*s, first, last, &from, &to)) return;
  for (int f = from; f <= to; ++f) {
    const int element = s->field(f).element;
    const Element& e = DefinitionOf(*s).element(element);
    if (e.kind == ElementKind::kPauseField) continue;
    const int k = CurrentOccurrence(*s, element);
    Value& value = s->field(f).values[static_cast<size_t>(k - 1)];
    const int row = ElementRow(*s, element, k), column = ElementColumn(*s, element, k);
    const uint8_t normal = s->element(element).normal;
    if (e.kind == ElementKind::kSelectionBar) {
      PaintBlanksInWindow(*s, row, column, e.rows, e.columns, normal);
      // A bar is only blanked on the display; its stored value stays as it was.
      continue;
    }
    if (!e.variable.is_none()) {
      e.variable.SetText("");
      // Read back after clearing, so the record holds what the variable made of the empty text and
      // agrees with it, whatever its type.
      value = e.variable.Get();
    } else {
      value = Value::Text({});
    }
    switch (e.kind) {
      case ElementKind::kTextBox: PaintBlanksInWindow(*s, row, column, e.rows, e.columns, normal); break;
      case ElementKind::kMenu:
        for (int i = 1; i <= e.item_count; ++i) PaintMenuItem(*s, f, i, false);
        // A menu can have a picture of its own, so after its items are repainted unselected it
        // goes on to the blanking of that picture.
        [[fallthrough]];
      default:
        if (e.picture != nullptr) PaintBlanksInWindow(*s, row, column, 1, FieldWidth(*s, f), normal);
        break;
    }
  }
}

// Paints only: the text is not kept in the record, so it cannot be repainted from there later.
// Elements of other kinds are ignored.
void ShowDisplayText(int element, std::string_view text) {
  ScreenRecord* s = Top();
  if (s == nullptr || element < 1 || element > DefinitionOf(*s).element_count()) return;
  const Element& e = DefinitionOf(*s).element(element);
  if (!e.is_display_variable() && e.kind != ElementKind::kPictureDisplay) return;
  const int k = CurrentOccurrence(*s, element);
  PaintInWindow(*s, ElementRow(*s, element, k), ElementColumn(*s, element, k), Fit(std::string(text), PaintedWidth(e)),
                s->element(element).normal, false);
}

// Only the formatting differs by kind; ShowDisplayText repeats the checks and rejects elements
// that cannot show a value.
void ShowDisplayValue(int element, const Variable& variable) {
  ScreenRecord* s = Top();
  if (s == nullptr || element < 1 || element > DefinitionOf(*s).element_count()) return;
  const Element& e = DefinitionOf(*s).element(element);
  if (e.kind == ElementKind::kPictureDisplay) {
    ShowDisplayText(element, e.picture->Show(variable));
  } else {
    ShowDisplayText(element, variable.GetText());
  }
}

// The serial counter is not set back, so an OpenScreen still alive across a reset finds no screen
// with its serial and closes nothing.
void ResetScreenEngineForTests() {
  Engine& engine = EngineState();
  engine.stack.clear();
  engine.cursor_area = CursorArea{};
  engine.help_without_screen = std::string(8, ' ');
  engine.default_help = std::string(8, ' ');
  engine.screen_colour = kPlainAttribute;
  Colours() = ColourState{};
}

}  // namespace screen
