#pragma once
// What the video form and the code forms do alike: the accept at the top of
// each cycle, the message that says what REQUEST will do, and the write
// point.

#include <optional>

#include "storage/data_file.h"

namespace app {

// The keys and fields of one form cycle: the handlers of fields `first` to
// `last` run in turn with `key`.
struct FormCycle {
  int key = 0;
  int first = 0;
  int last = 0;
};

// The top of a form's cycle: MESSAGE centred and shown on the display
// element `message_line`, then ACCEPT with Ctrl-Enter, Ctrl-Esc and
// `also_alerted` as alert keys. Ctrl-Esc comes back at once. Otherwise
// MESSAGE is set for REQUEST and the cycle runs the field that ended the
// accept; after Ctrl-Enter the typed text is taken into its variable and
// the cycle runs on to `confirm_field`.
FormCycle AcceptFormCycle(int message_line, int confirm_field, std::optional<int> also_alerted = std::nullopt);

// MESSAGE for REQUEST: "Record will be Added", "Record will be Changed" or
// "Press Enter to Delete"; any other REQUEST leaves MESSAGE as it is.
void SetRequestMessage();

// The write point: one statement on `file` by REQUEST (ADD, PUT or DELETE).
// A statement that sets an error stops the program with the error's text
// in the program stop window; when the user goes on from there REQUEST
// stays as it was, so that the list never takes an unwritten record for a
// written one. Otherwise REQUEST becomes kRequestWritten.
void WriteByRequest(storage::FileState& file);

}  // namespace app
