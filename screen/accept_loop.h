#pragma once
// The accept loop and the statements around it: select field, and the
// queries field number, field count, key code and chosen item.
//
// A procedure's main loop reads like this:
//
//   screen::OpenScreen screen(MainScreen());
//   for (;;) {
//     screen::AlertKeys();                       // empty the table
//     screen::AlertKeys(screen::kKeyCtrlEsc);
//     screen::AlertKeys(screen::kKeyCtrlEnter);
//     screen::Accept();
//     if (screen::KeyCode() == screen::kKeyCtrlEsc) return;
//     for (int f = screen::FieldNumber(); f <= last; ++f) { ... }
//   }
//
// The loop works on the current screen and reads keys through
// ProgramKeyboard(). Each field kind's editing lives in its own file
// (string_field, numeric_field, menu_field, selection_bar, pause_field,
// text_box); they share the small helpers declared at the end of this
// header.

#include <cstdint>
#include <optional>
#include <string>

#include "screen/keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_record.h"

namespace screen {

// ---- The statements ---------------------------------------------------------

// Runs the accept loop on the current screen and returns when a field is
// completed going forward, with that field's number (also what
// FieldNumber() gives afterwards). A screen without fields returns 0 at
// once. With no open screen the program halts with error 58.
int Accept();

// The accept loop will start on field `reference`: n > 0 is a field number;
// 0 the field the loop last worked on; n < 0 is relative, field (last
// worked on + n + 0x4000), so -16385 is the field before it. A reference
// that names no field makes the loop start on the first field. Nothing
// happens when no screen is open.
void SelectField(int reference);

// The field on which the accept loop last returned; 0 when no screen is
// open or the loop has not returned on this screen yet.
int FieldNumber();
// The number of fields of the open screen (which is also its last field's
// number); 0 when no screen is open.
int FieldCount();
// The last key code read.
int KeyCode();
// The menu item, or the selection bar's occurrence, chosen by the last
// menu or bar when it was completed by a key that was not alerted; 0
// otherwise (reset when a menu or bar is entered).
int ChosenItem();
// The key code of the next key waiting, without taking it; 0 when none is.
int WaitingKey();

// Alert keys: with no argument empties the alert table; with one alerts that
// key; with two the range between them (in either order).
void AlertKeys(std::optional<int> low = {}, std::optional<int> high = {});

// The NumLock state. A field with the numeric keypad flag (0x0800) switches
// it on while it is edited, and back afterwards, when the command-line
// letter L is on. A terminal has no NumLock light to set: the state is only
// kept.
bool NumLockOn();
void SetNumLock(bool on);

// ---- For the field editors ----------------------------------------------------

// How a field's handler ends.
enum class FieldExit { kForward, kBack };

// The field a handler works on: the current screen's field `field`, at the
// occurrence of its repeat group the loop entered it with.
struct FieldEdit {
  ScreenRecord& screen;
  int field;
  int element;
  int occurrence;
  const Element& def;
  Keyboard& keys;
  int row;     // absolute display position of the occurrence
  int column;

  Value& value() { return screen.field(field).values.at(static_cast<size_t>(occurrence - 1)); }
  uint8_t normal_colour() const { return screen.element(element).normal; }
  uint8_t selected_colour() const { return screen.element(element).selected; }
};

// Shows the display cursor at an absolute position, shaped for the insert
// mode (block) or overwrite mode (underline).
void ShowEditCursor(int row, int column, bool insert);
void HideCursor();

// The required-field flash: a bar of full blocks over `width` cells in the
// field's selected colour and a beep, until a key is pressed (the key is
// taken); then the cells show what they showed before.
void FlashRequired(FieldEdit& edit, int width);

// The modes of an entry field while it is edited: its own insert (0x4000)
// or overwrite (0x2000) flag sets the shared insert mode and the previous
// mode comes back afterwards; with neither flag the mode the user leaves
// the field in stays. The keypad flag switches NumLock on (letter L).
class EditModes {
 public:
  EditModes(Keyboard& keys, uint16_t flags);
  ~EditModes();
  EditModes(const EditModes&) = delete;
  EditModes& operator=(const EditModes&) = delete;

 private:
  Keyboard& keys_;
  bool restore_insert_;
  bool saved_insert_;
  bool restore_numlock_;
  bool saved_numlock_;
};

// Letters a to z as A to Z; other characters unchanged.
int UpperCaseKey(int code);
// Swaps the case of a letter a-z / A-Z; other characters unchanged.
char SwapCase(char c);

}  // namespace screen
