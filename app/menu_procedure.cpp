#include "app/menu_procedure.h"

#include <cstdint>

#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace app {

using namespace screen;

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
      last_field = kMenuField - 1;
      SelectField(kMenuField);
    }
    for (int32_t field = FieldNumber(); field <= last_field; ++field) {
      if (field == kMarkerField) {
        if (KeyCode() == kKeyEsc) return;
      } else if (field == kMenuField) {
        const int item = ChosenItem();
        if (item < 1 || item > static_cast<int>(items.size())) continue;
        const MenuItemAction& action = items[static_cast<size_t>(item - 1)];
        if (action.leave) return;
        Call(action.call);
      }
    }
  }
}

}  // namespace app
