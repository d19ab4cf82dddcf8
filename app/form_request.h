#pragma once
// What the video form and the code forms do alike: the cycle of accepts and
// field handlers, the message that says what REQUEST will do, the marker,
// the write point and the delete confirmation.

#include <functional>
#include <optional>

#include "screen/screen_definition.h"
#include "storage/records/data_file.h"

namespace app {

// What the handler of one field tells the form's cycle: run the next
// field's handler, start the next cycle, or leave the form.
enum class FormStep { kGoOn, kNextCycle, kReturn };

// A form's fields: field 1 is a position marker, the fields of the record
// follow, then the write point and, last, the delete confirmation.
struct Form {
  int confirm_field = 0;            // the last field; the write point is the one before it
  std::optional<int> also_alerted;  // a key the record's handlers act on, beside Ctrl-Enter and Ctrl-Esc
  std::function<void()> write;      // the write point's statement
  std::function<FormStep(int field, int key)> record_field;  // the handler of a record field
};

// Opens `definition`, shows its fields and runs the form's cycles
// (AcceptFormCycle, then the handlers in turn) until it returns. The
// marker, the write point and the confirmation act alike in every form:
// Esc on the marker leaves without writing, and on a delete the marker
// goes straight on to the confirmation, so that the record is shown but
// not edited; Enter or Ctrl-Enter on the confirmation goes on to the write
// point, any other key there beeps and asks again; the write point calls
// `form.write` and leaves.
void RunForm(const screen::ScreenDefinition& definition, int message_line, const Form& form);

// A record field that may not be left as it stands: one beep, and the
// next cycle starts in `field`.
FormStep RefuseField(int field);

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
