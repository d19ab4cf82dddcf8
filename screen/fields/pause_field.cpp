/*
 * Turns the first key that is not a paste into a direction, with the prompt laid over saved cells
 * meanwhile.
 */
#include "screen/fields/pause_field.h"

#include <string>

#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace screen {

FieldExit RunPauseField(FieldEdit& edit) {
  HideCursor();
  const std::string prompt = edit.def.prompt.GetText();
  Display& d = ActiveDisplay();
  const int width = static_cast<int>(prompt.size());
  SavedArea beneath;
  // An empty prompt saves and paints nothing, so the restore below has the same test; the key is
  // still awaited.
  if (width > 0) {
    beneath = d.ReadArea(edit.row, edit.column, 1, width);
    PaintString(edit.row, edit.column, prompt, edit.normal_colour());
  }
  int key = edit.keys.ReadKey();
  while (key == kKeyPaste) {
    edit.keys.Beep();  // nothing to type a paste into
    key = edit.keys.ReadKey();
  }
  if (width > 0) d.WriteArea(beneath);
  return key == kKeyEsc || key == kKeyUp ? FieldExit::kBack : FieldExit::kForward;
}

}  // namespace screen
