#pragma once
// A selection bar: a bar of rows x columns cells over the occurrences of
// its repeat group (the rows of a list), moved by the cursor keys and
// completed by the keys a list acts on. Occurrences are counted down the
// columns first; an occurrence whose cells are all blank is passed over.

#include "screen/fields/field_edit.h"

namespace screen {

// Whether the cells of the bar at `occurrence` are all blank.
bool BarOccurrenceBlank(const ScreenRecord& screen, int field, int occurrence);
// Whether every occurrence is blank: the accept loop then passes over the
// bar going forward.
bool BarAllBlank(const ScreenRecord& screen, int field);

// Completing stores the bar's occurrence in the group's index variable
// and, unless the key was alerted, makes it the chosen item.
FieldExit RunSelectionBar(FieldEdit& edit);

}  // namespace screen
