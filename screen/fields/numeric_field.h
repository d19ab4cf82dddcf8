#pragma once
// Editing a numeric entry field: an entry field whose picture is numeric.
// The edit text holds one character per display position; digits are
// typed in place mode (each digit replaces the one under the cursor, the
// cursor moving right) or shift mode (the number grows from the right).

#include "screen/fields/field_edit.h"

namespace screen {

// REQUIRES: the field is an entry field with a numeric picture.
// Forward (Enter, Down, keypad + and -) reads the edit text back through the
// picture and stores the number into the field and its variable.
FieldExit EditNumericField(FieldEdit& edit);

}  // namespace screen
