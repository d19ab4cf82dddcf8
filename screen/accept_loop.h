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
// The loop works on the current screen and reads keys through the screen
// stack's keyboard (ScreenKeyboard()). Each field kind's editing lives in
// its own file under screen/fields/; what the editors share is in
// screen/fields/field_edit.h.

#include <cstdint>
#include <optional>
#include <string>

#include "screen/keyboard/keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_record.h"

namespace screen {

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

}  // namespace screen
