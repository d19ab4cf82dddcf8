#pragma once
// A menu: a highlight moving over the menu items that follow the menu
// element, along the items' neighbour links (worked out when the screen
// opens), by Tab order, Home and End, and by letter search on the items'
// hot keys. Enter, or a letter with the immediate flag, chooses.

#include "screen/fields/field_edit.h"

namespace screen {

// Whether every item of the menu shows as blanks: the accept loop then
// passes over the menu going forward.
bool MenuAllBlank(const ScreenRecord& screen, int field);

// Choosing (by a key that is not alerted) stores the item's value in the
// field and the menu's variable, makes the item the chosen item and goes
// forward. An alerted key goes forward without choosing.
FieldExit RunMenu(FieldEdit& edit);

}  // namespace screen
