#pragma once
// The screen stack: opening, painting and closing screens, and the small
// screen statements that draw outside the accept loop.
//
// A procedure opens exactly one screen as its first statement and the
// screen closes when the procedure returns:
//
//   void MAIN() {
//     screen::OpenScreen screen(MainScreen());   // closes on return
//     screen::SetCursor();                       // hide the cursor
//     ...
//   }
//
// Positions taken by the statements are absolute display positions (row 1
// to 25, column 1 to 80); positions in definitions are relative to the
// window. Every cell written passes through the output colour table.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/menu_links.h"
#include "screen/screen_definition.h"
#include "screen/screen_record.h"
#include "screen/variable.h"

namespace screen {

class Keyboard;

// Opens and paints `definition` and makes it the current screen; its field 1
// becomes the field the accept loop starts on. Values are not shown: the
// procedure calls DisplayFields() after opening. A full screen (rows 0)
// first closes every open screen. Last, the key code is set to 0 and the
// screen-opened hooks run. The definition must outlive the screen.
// Out of memory: halts with error 8.
void OpenScreenStatement(const ScreenDefinition& definition);

// Closes the current screen: puts back what was beneath it (characters and
// colours), pops it, and brings back the screen colour, border and help
// topic of the screen beneath. With no screen left and nothing restored the
// display is cleared in the current screen colour. An empty stack halts
// with error 1008.
void CloseScreenStatement();

// Opens a screen for the scope of a procedure and closes it on scope exit,
// with any screen still open above it. When a full screen opened meanwhile
// has emptied the stack, its screen is gone already and nothing is closed.
class OpenScreen {
 public:
  explicit OpenScreen(const ScreenDefinition& definition);
  ~OpenScreen();
  OpenScreen(const OpenScreen&) = delete;
  OpenScreen& operator=(const OpenScreen&) = delete;

 private:
  uint64_t serial_;  // ScreenRecord::serial of the screen it opened
};

// Called after every opening, newest first.
using ScreenOpenedHook = void (*)();
void AddScreenOpenedHook(ScreenOpenedHook hook);

// The key reader the screens read keys through (the accept loop, the help
// window, the stop, halt and device error windows) and whose last key code
// every opening sets to 0. Whoever makes it hands it over for as long as it
// lives: the program's start its keyboard on the terminal, a test one on a
// script of keys. nullptr hands it back.
void SetScreenKeyboard(Keyboard* keyboard);
bool HasScreenKeyboard();
// The keyboard handed over; without one the program halts with error 1008.
Keyboard& ScreenKeyboard();

// The current screen, or nullptr when none is open.
ScreenRecord* CurrentScreen();
int ScreenDepth();
// Screen `level` from the bottom (1 = the first opened).
ScreenRecord& ScreenAt(int level);

// Where the next popup window is placed against: the row, column and width
// of the field the accept loop last worked on, or of the area last blanked.
// Row 1, column 1, width 0 before any.
struct CursorArea {
  int row = 1;
  int column = 1;
  int width = 0;
  bool operator==(const CursorArea&) const = default;
};
CursorArea GetCursorArea();
void SetCursorArea(CursorArea area);

// Window placement: where a window of rows x columns opens against a
// starting row r, column c and width w:
//   row:    25 - r >= rows: top r + 1 (just below); else r - 1 < rows:
//           centred, top (25 - rows) div 2 + 1; else top r - rows (above);
//   column: c clamped to 1-80; 81 - c - w >= columns: left c + w (just
//           right); else c < columns: centred, (80 - columns) div 2 + 1;
//           else left c - columns + 1 (ending at column c).
// A fixed row and column give r = row - 1, c = column, w = 0. The starting
// row is also clamped, to 0-25, and the width to 0-80, so that no window
// lands off the display.
struct WindowPlace {
  int top;
  int left;
  bool operator==(const WindowPlace&) const = default;
};
WindowPlace PlaceWindow(int row, int column, int width, int rows, int columns);

// The current help topic: the current screen's current_help (its field's
// or highlighted item's topic, else the screen's), or, with no screen open,
// the one set last; when that is blank, the default topic. Topics are upper
// case, blank padded to 8 characters; all blanks = no help.
// (Keyboard::HelpTopicSource fits.)
std::string CurrentHelpTopic();
// The default topic of the help statement: 8 blanks until one is set.
void SetDefaultHelpTopic(std::string_view topic);
std::string DefaultHelpTopic();
void SetCurrentHelpTopic(std::string_view topic);
// A topic name as the help system keys it: upper case, cut to 8, blank
// padded to 8.
std::string NormalizeHelpTopic(std::string_view topic);

// The current screen colour (of the screen on top, or the last one when
// none is open; 0x07 before any).
uint8_t CurrentScreenColour();

// Set colours. With foreground or background, the colour override comes
// into force (see colour.h for the formula); with border, the display
// border becomes border & 0x0F until set colours is given without
// arguments, which ends both overrides.
void SetColours(std::optional<int> foreground = {}, std::optional<int> background = {}, std::optional<int> border = {});

// Blank area: row and column default to 1, rows and columns to the rest of
// the display. Writes blanks keeping the colours there, or in the override
// colour while one is in force. Sets the cursor area (row, column, columns).
void BlankArea(std::optional<int> row = {}, std::optional<int> column = {}, std::optional<int> rows = {},
               std::optional<int> columns = {});

// Scroll area: moves the characters of the area up by count rows (down for
// a negative count); count omitted, 0, or beyond 25 either way counts as 1.
// Colours stay where they are; freed rows get blanks (in the override
// colour while one is in force).
void ScrollArea(int row, int column, int rows, int columns, std::optional<int> count = {});

// Set cursor: places the cursor (row clamped to 1-25, column to 1-80) as an
// underline cursor; with either argument omitted the cursor is hidden.
void SetCursor(std::optional<int> row = {}, std::optional<int> column = {});

// Position queries. For a field: its current occurrence's display row and
// column, its rows (entry fields and menus 1 with a picture, 0 without;
// bars and text boxes their rows; others 1) and its display width. For a
// literal text or menu item: its position, 1 row and its length. Element 0
// is the screen itself: its window's top, left, rows (0 = 25), columns
// (0 = 80). With no argument or no open screen: the cursor area.
int RowOfElement(std::optional<int> element = {});
int ColumnOfElement(std::optional<int> element = {});
int RowsOfElement(std::optional<int> element = {});
int WidthOfElement(std::optional<int> element = {});
int RowOfField(int field);
int ColumnOfField(int field);
int RowsOfField(int field);
int WidthOfField(int field);

// Display, update and erase fields over a range of field numbers (both
// omitted: all fields; only the first: that field; the two in either
// order). Display copies each field's variable into the field's current
// occurrence and shows it; update copies the field into its variable;
// erase blanks the field and clears its variable. Pause fields are passed
// over; selection bars and fields without a variable are neither filled
// nor copied (erase still blanks them). A menu: display repaints its items
// and shows the item whose value equals the variable. Nothing happens when
// no screen is open.
void DisplayFields(std::optional<int> first = {}, std::optional<int> last = {});
void UpdateFields(std::optional<int> first = {}, std::optional<int> last = {});
void EraseFields(std::optional<int> first = {}, std::optional<int> last = {});

// Assigns a display variable (kind 11 without text) or a picture display
// (12) of the current screen, at its group's current occurrence: the text
// is shown cut or blank padded to the element's width, unchanged; a value
// goes through the element's picture when it has one. Nothing happens when
// no screen is open.
void ShowDisplayText(int element, std::string_view text);
void ShowDisplayValue(int element, const Variable& variable);

// The occurrence an element's group works on: the index variable's value,
// 1 when the group has none, when it is 0 or beyond the last occurrence, or
// when the element is in no group.
int CurrentOccurrence(const ScreenRecord& screen, int element);
// Absolute display position of an element's occurrence.
int ElementRow(const ScreenRecord& screen, int element, int occurrence);
int ElementColumn(const ScreenRecord& screen, int element, int occurrence);
// Display width of a field (its picture's width, cut to a shorter string
// variable; bar and text box columns; pause field prompt length; 0 for
// fields without a picture) and its rows as the rows-of query gives them.
int FieldWidth(const ScreenRecord& screen, int field);
int FieldRows(const ScreenRecord& screen, int field);

// Shows a field's value of one occurrence in its normal or selected colour:
// entry fields through their picture, text boxes as rows of their width.
// Selection bars paint their rows x columns cells' colours (characters
// stay). Menus repaint their items with `item` highlighted (0 = none).
void PaintField(ScreenRecord& screen, int field, int occurrence, bool selected);
// Paints menu item `item` (position in its menu, from 1) in its normal or
// selected colour.
void PaintMenuItem(ScreenRecord& screen, int menu_field, int item, bool selected);
// The position of the first menu item whose value (its value reference, else
// its text) equals `value`; 0 when none does.
int MenuItemMatching(const ScreenRecord& screen, int menu_field, const Value& value);
// The value of a menu item (its value reference, else its text).
Value MenuItemValue(const ScreenRecord& screen, int menu_field, int item);
// Whether a menu item shows as all blanks on the display.
bool MenuItemBlank(const ScreenRecord& screen, int menu_field, int item);

// Paints a string of characters at an absolute position in one attribute,
// clipped to the display (passes through the output colour table).
void PaintString(int row, int column, std::string_view characters, uint8_t attribute);

// Test support: closes every screen without restoring, ends the overrides
// and sets the cursor area, screen colour and help topic back. The opened
// hooks and the keyboard handed over stay.
void ResetScreenEngineForTests();

}  // namespace screen
