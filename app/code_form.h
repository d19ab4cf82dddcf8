#pragma once
// ADD_GENRE, ADD_MEDIA, ADD_SOUND and ADD_IMAGE: one form over one row of a
// code table, driven by a table of what sets the four apart (table letter,
// window, texts, positions). The caller puts the row in the TYPES.DAT
// buffer (cleared for an add; read, and current, for a change or a delete)
// and REQUEST 1, 2 or 3. The form returns with REQUEST 0 after it has
// written, and with REQUEST as it was when the user leaves it without
// writing (Esc back to field 1, or Ctrl-Esc). After an add or a change the
// written row stays in the buffer and is TYPES.DAT's current record.
//
// Fields: 1 a position marker, 2 the code, 3 the description, 4 the write
// point, 5 the delete confirmation.

#include "screen/screen_definition.h"

namespace app {

struct CodeFormTable {
  const char* procedure;  // "ADD_GENRE"
  char table;             // written to OWNER
  int rows;               // the window
  int columns;
  const char* help;
  const char* title;  // row 2
  int title_column;
  const char* footer;  // on the row above the bottom of the box
  int footer_column;
  int message_column;      // the message line, row 3
  int message_area_width;  // 0x1C under the message line from column 11; 0: none
  int marker_column;       // field 1, row 3
  int code_row;            // the description is two rows below
  int label_column;
  int entry_column;
  int write_column;     // fields 4 and 5, on the description's row
  bool single_divider;  // the divider above the footer
};

// The table of the form of `table` ('A' to 'D').
const CodeFormTable& CodeFormOf(char table);

// The form's screen over the program's TYPES.DAT buffer; *message_line
// receives the element number of the message line. Build it again after
// ResetProgramState().
screen::ScreenDefinition BuildCodeFormScreen(const CodeFormTable& form, int* message_line);

}  // namespace app
