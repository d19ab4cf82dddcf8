#pragma once
// ADD_VIDEO, the video record form: the one form through which a video
// record is added (REQUEST 1), changed (2) or removed (3). The caller puts
// the record to work on in the VIDEO.DAT buffers (cleared for an add; read,
// and current, for a change or a delete). The form returns with REQUEST 0
// after it has written, and with REQUEST as it was when the user leaves it
// without writing (Esc back to field 1, or Ctrl-Esc). After an add or a
// change the written record is VIDEO.DAT's current record, so POINTER gives
// its number.
//
// Fields: 1 a position marker, 2 to 20 the record's fields, 21 the comments
// (a text box over the memo), 22 the write point, 23 the delete confirmation.
// F5 in the genre, media, sound and image fields looks the code up in its
// table (LISTTABLE).

#include "screen/screen_definition.h"

namespace app {

// The form's screen over the program's VIDEO.DAT buffers; *message_line
// receives the element number of the message line. Its variables point
// into Program(): build it again after ResetProgramState().
screen::ScreenDefinition BuildVideoFormScreen(int* message_line);

}  // namespace app
