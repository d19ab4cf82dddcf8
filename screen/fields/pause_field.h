#pragma once
// A pause field: shows its prompt and waits for one key.

#include "screen/fields/field_edit.h"

namespace screen {

// Shows the prompt in the field's normal colour over the cells beneath,
// waits for a key and puts the cells back. Esc and Up go back; every other
// key goes forward.
FieldExit RunPauseField(FieldEdit& edit);

}  // namespace screen
