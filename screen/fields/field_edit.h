#pragma once
// What the field editors share: the field a handler works on, how it ends,
// the edit cursor, the required-field flash, the insert and NumLock modes
// while a field is edited, and case conversion of typed keys. The accept
// loop hands a FieldEdit to the editor of the field's kind; the editors
// know nothing of the loop.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "screen/keyboard/keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_record.h"

namespace screen {

// The NumLock state. A field with the numeric keypad flag (0x0800) switches
// it on while it is edited, and back afterwards, when the command-line
// letter L is on. A terminal has no NumLock light to set: the state is only
// kept.
bool NumLockOn();
void SetNumLock(bool on);

// How a field's handler ends.
enum class FieldExit { kForward, kBack };

// How an entry editor (string, numeric, text box) goes on after a key.
enum class EditStep { kStay, kForward, kBack };

// The field a handler works on: the current screen's field `field`, at the
// occurrence of its repeat group the loop entered it with.
struct FieldEdit {
  ScreenRecord& screen;
  int field;
  int element;
  int occurrence;
  const Element& def;
  Keyboard& keys;
  int row;  // absolute display position of the occurrence
  int column;

  Value& value() { return screen.field(field).values.at(static_cast<size_t>(occurrence - 1)); }
  uint8_t normal_colour() const { return screen.element(element).normal; }
  uint8_t selected_colour() const { return screen.element(element).selected; }
};

// Shows the display cursor at an absolute position, shaped for the insert
// mode (block) or overwrite mode (underline).
void ShowEditCursor(int row, int column, bool insert);
void HideCursor();

// An editor's way out of its field: hides the cursor and shows the field
// unselected; returns `exit`.
FieldExit LeaveField(FieldEdit& edit, FieldExit exit);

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

// The keys the entry editors treat alike, for a key an editor did not take
// itself: Ins switches the shared insert mode; Esc undoes the changes
// (`undo` puts the field's value back) and stays, or goes back when nothing
// was changed; any other key beeps.
EditStep CommonEditKey(int key, Keyboard& keys, bool changed, const std::function<void()>& undo);

// What every entry editor (string, numeric, text box) works with: the
// field, its element, the keyboard, and whether the user has changed the
// value since editing (re)started.
class EntryEditor {
 protected:
  explicit EntryEditor(FieldEdit& edit) : edit_(edit), element_(edit.def), keys_(edit.keys) {}

  bool Flag(uint16_t f) const { return (element_.flags & f) != 0; }
  void Beep() { keys_.Beep(); }
  FieldExit Leave(FieldExit exit) { return LeaveField(edit_, exit); }

  FieldEdit& edit_;
  const Element& element_;
  Keyboard& keys_;
  bool changed_ = false;
};

// The length of a string or text variable (constant text included); 0 for
// a numeric variable or none.
size_t TextVariableLength(const Variable& variable);

// Letters a to z as A to Z; other characters unchanged.
int UpperCaseKey(int code);
// Swaps the case of a letter a-z / A-Z; other characters unchanged.
char SwapCase(char c);

}  // namespace screen
