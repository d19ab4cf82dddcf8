#pragma once
// Editing a string entry field: an entry field whose picture is a string
// picture. The value is edited blank padded to its variable's length and
// shown cut to the field's width, scrolled sideways to keep the cursor in
// view. Typed characters go in at the cursor in the shared insert or
// overwrite mode; Enter and Down complete the field, Up and Esc go back.

#include "screen/fields/field_edit.h"

namespace screen {

// REQUIRES: the field is an entry field with a string picture.
// Forward stores the value (left-justified with flag 0x0400) into the
// field and its variable; back leaves both as they were.
FieldExit EditStringField(FieldEdit& edit);

}  // namespace screen
