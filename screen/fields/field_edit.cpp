/*
 * Small services the field editors call: showing and hiding the cursor, flashing a required field,
 * switching modes for the length of an edit, and handling keys no editor claimed. The NumLock
 * state is one variable in this file, reached through its accessors and by EditModes, while the
 * insert mode lives in the Keyboard. Painting goes to whichever display is active at the moment of
 * the call.
 */
#include "screen/fields/field_edit.h"

#include <algorithm>
#include <string>

#include "runtime/options.h"
#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

bool numlock_on = false;

}  // namespace

bool NumLockOn() { return numlock_on; }
void SetNumLock(bool on) { numlock_on = on; }

void ShowEditCursor(int row, int column, bool insert) {
  Display& d = ActiveDisplay();
  d.SetCursor(row, column);
  d.SetCursorShape(insert ? CursorShape::kBlock : CursorShape::kUnderline);
  d.ShowCursor(true);
}

void HideCursor() { ActiveDisplay().ShowCursor(false); }

FieldExit LeaveField(FieldEdit& edit, FieldExit exit) {
  HideCursor();
  PaintField(edit.screen, edit.field, edit.occurrence, false);
  return exit;
}

void FlashRequired(FieldEdit& edit, int width) {
  Display& d = ActiveDisplay();
  // Must be read before the bar is painted, since WriteArea later restores from this copy. A width
  // of 0 or less still flashes one cell.
  const SavedArea beneath = d.ReadArea(edit.row, edit.column, 1, std::max(width, 1));
  PaintString(edit.row, edit.column, std::string(static_cast<size_t>(std::max(width, 1)), '\xDB'),
              edit.selected_colour());
  HideCursor();
  edit.keys.Beep();
  edit.keys.ReadKey();
  d.WriteArea(beneath);
}

EditModes::EditModes(Keyboard& keys, uint16_t flags)
    : keys_(keys),
      restore_insert_((flags & (kInsert | kOverwrite)) != 0),
      saved_insert_(keys.insert_mode()),
      restore_numlock_((flags & kKeypad) != 0 && runtime::GetOptions().numlock_fields),
      saved_numlock_(numlock_on) {
  // The old modes were captured in the initialiser list, before this changes them. With both flags
  // set, insert wins.
  if ((flags & kInsert) != 0) {
    keys_.set_insert_mode(true);
  } else if ((flags & kOverwrite) != 0) {
    keys_.set_insert_mode(false);
  }
  if (restore_numlock_) numlock_on = true;
}

EditModes::~EditModes() {
  if (restore_insert_) keys_.set_insert_mode(saved_insert_);
  if (restore_numlock_) numlock_on = saved_numlock_;
}

size_t TextVariableLength(const Variable& variable) {
  switch (variable.kind()) {
    case Variable::Kind::kString:
    case Variable::Kind::kText:
    case Variable::Kind::kConstText: return variable.length();
    default: return 0;
  }
}

// `changed` is passed by value, so `undo` must also clear the caller's own flag; otherwise a
// second Esc would undo again instead of going back.
EditStep CommonEditKey(int key, Keyboard& keys, bool changed, const std::function<void()>& undo) {
  switch (key) {
    case kKeyIns: keys.set_insert_mode(!keys.insert_mode()); return EditStep::kStay;
    case kKeyEsc:
      if (!changed) return EditStep::kBack;
      undo();
      return EditStep::kStay;
    default: keys.Beep(); return EditStep::kStay;
  }
}

int UpperCaseKey(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

char SwapCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

}  // namespace screen
