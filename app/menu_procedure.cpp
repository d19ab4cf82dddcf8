/*
 * Draws the frame that menu windows share and runs a menu screen until the user leaves it. RunMenu
 * accepts input in a loop, turns the field returned on into either a return or a call through the
 * item table, and then accepts again. AddMenuWindowFrame works out its rows from the box size and
 * the row of the instructions.
 */
#include "app/menu_procedure.h"

#include <cstdint>

#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace app {

using namespace screen;

void AddMenuWindowFrame(ElementList& e, int rows, int columns, int instructions_row) {
  constexpr uint16_t kShadowCorner = kSelectReverse | kKeepBeneath | kFromBeneath;  // 0x0051
  const int inside = columns - 2;
  // With instructions_row 17 the step is 13, which puts the two tee rows at 3 and 16.
  const int tee_step = instructions_row - 4;  // row 3 to the row before the instructions
  e.Add(ColourArea(1, columns + 1, 1, 1, 0x00, kShadowCorner));
  e.Add(ColourArea(rows + 1, 1, 1, 1, 0x00, kShadowCorner));
  e.Add(ColourArea(rows + 1, 2, 1, columns - 1, 0x00));  // shadow below
  e.Add(ColourArea(2, columns + 1, rows, 1, 0x00));      // shadow right
  e.Add(Text(1, 1, {Ch(0xC9), Copies(0xCD, inside)}));
  e.Add(Text(1, columns, {Ch(0xBB)}));
  for (const int column : {1, columns}) {
    const bool left = column == 1;
    const int edges = e.Add(RepeatGroup(2, column, 2, 1, instructions_row - 2));  // title and instructions rows
    e.Add(Text(2, column, {Ch(0xBA)}).In(edges));
    const int tees = e.Add(RepeatGroup(3, column, 2, 1, tee_step));
    e.Add(left ? Text(3, column, {Ch(0xCC), Copies(0xCD, inside)}).In(tees) : Text(3, column, {Ch(0xB9)}).In(tees));
    // For instructions_row 17 this covers rows 4 to 15, stopping short of the tee at 16.
    const int sides = e.Add(RepeatGroup(4, column, instructions_row - 5, 1, 1));  // the items
    e.Add(Text(4, column, {Ch(0xBA)}).In(sides));
    const int foot = e.Add(RepeatGroup(instructions_row + 1, column, rows - instructions_row - 1));
    e.Add(Text(instructions_row + 1, column, {Ch(0xBA)}).In(foot));
  }
  e.Add(Text(rows, 1, {Ch(0xC8), Copies(0xCD, inside), Ch(0xBC)}));
}

void RunMenu(const ScreenDefinition& definition, std::span<const MenuItemAction> items) {
  OpenScreen screen(definition);
  SetCursor();  // hidden
  for (;;) {
    AlertKeys();
    AlertKeys(kKeyCtrlEsc);
    AlertKeys(kKeyCtrlEnter);
    Accept();
    if (KeyCode() == kKeyCtrlEsc) return;
    int32_t last_field = FieldNumber();
    if (KeyCode() == kKeyCtrlEnter) {
      // Nothing is chosen: the next accept starts on the menu again.
      UpdateFields();
      // Ending at field 1 keeps the loop below from reaching the menu and acting on an item.
      last_field = kMenuField - 1;
      SelectField(kMenuField);
    }
    for (int32_t field = FieldNumber(); field <= last_field; ++field) {
      if (field == kMarkerField) {
        if (KeyCode() == kKeyEsc) return;
      } else if (field == kMenuField) {
        const int item = ChosenItem();
        // Items count from 1, so with nine items 0 and 10 are both passed over before the table is
        // indexed.
        if (item < 1 || item > static_cast<int>(items.size())) continue;
        const MenuItemAction& action = items[static_cast<size_t>(item - 1)];
        if (action.leave) return;
        Call(action.call);
      }
    }
  }
}

}  // namespace app
