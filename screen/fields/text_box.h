#pragma once
// A text box: a multi-row entry field over a text variable, edited as
// consecutive rows of the box's width. The view scrolls by whole rows to
// keep the cursor inside the box.

#include "screen/fields/field_edit.h"

namespace screen {

// REQUIRES: the field is a text box. Forward (Enter or Down on column 1
// of the last row, an alerted key, or with the immediate flag a move past
// the end) stores the text into the field and its variable.
FieldExit EditTextBox(FieldEdit& edit);

}  // namespace screen
