#pragma once
// The menu procedure: MAIN, LISTTABLES and TYPETABLES are three instances
// of it, each with its own screen and item table.
//
// A menu screen has exactly two fields: field 1, a position marker on the
// bottom row that the accept loop falls back to when the user presses Esc,
// and field 2, the menu (required, wrap-around) with its items after it.
//
//   1. open the screen; hide the cursor;
//   2. cycle: alert only Ctrl-Esc and Ctrl-Enter; accept;
//      - Ctrl-Esc: return;
//      - Ctrl-Enter: update the fields and select the menu again, choosing
//        nothing;
//      - otherwise the field returned on is processed: field 1 returns on
//        Esc (and does nothing on any other key), field 2 acts on the
//        chosen item as the item table says.
// After a called procedure returns, the next accept re-enters the menu
// with the highlight on its first item (the menu has no variable).

#include <span>

#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

// What one menu item does when chosen: call a procedure and wait for it,
// or return to the menu's caller. An item with call == nullptr and no leave
// does nothing when chosen.
struct MenuItemAction {
  Procedure call = nullptr;
  bool leave = false;  // return to the caller
};
inline constexpr MenuItemAction kReturnToCaller{nullptr, true};

// The field numbers every menu screen has.
inline constexpr int kMarkerField = 1;
inline constexpr int kMenuField = 2;

// Runs the menu procedure on `screen` with `items` (item 1 first). A chosen
// item number outside the table does nothing.
void RunMenu(const screen::ScreenDefinition& screen, std::span<const MenuItemAction> items);

// The frame of the LISTTABLES and TYPETABLES windows: a double-line box of
// `columns` x `rows` cells with a tee row under the title (row 3) and one
// above the instructions (the row before `instructions_row`), and the
// window's shadow, black, one cell wide below and right of the box.
// Shadow corners keep the character beneath and turn it black.
// REQUIRES: the window is `rows` + 1 by `columns` + 1; 5 < instructions_row < rows.
void AddMenuWindowFrame(screen::ElementList& e, int rows, int columns, int instructions_row);

// The screens and item tables of the three menus and the about screen.
const screen::ScreenDefinition& MainScreen();
const screen::ScreenDefinition& ListTablesScreen();
const screen::ScreenDefinition& TypeTablesScreen();
const screen::ScreenDefinition& AboutScreen();
std::span<const MenuItemAction> MainItems();
std::span<const MenuItemAction> ListTablesItems();
std::span<const MenuItemAction> TypeTablesItems();

}  // namespace app
