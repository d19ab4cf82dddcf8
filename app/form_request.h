#pragma once
// What the video form and the code forms do alike with REQUEST: the message
// that says what the form will do, and the write point.

#include "storage/data_file.h"

namespace app {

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
