#pragma once
// The start procedure's parts, for the start of the run and for tests.

#include <string>
#include <vector>

#include "storage/records/data_file.h"

namespace app {

// Opens `file`; when the open reports error 2 and the data file itself is
// not there, creates it (a created file is empty and open). Any other
// error code is left for the statements that follow, as the start-up does
// not act on it.
//
// A data file that is there while its memo file is missing also gives
// error 2. Creating the file then would write an empty file over the
// records, so the start is refused instead: RefuseToStart() with a message
// naming the missing memo file. So is a missing data file whose other files
// (memo, key files, journal) are there: the message names them.
//
// A create that fails ends in the halt report with the create's error code
// (5 ACCESS DENIED for a directory the program may not write), naming the
// file.
void OpenOrCreate(storage::FileState& file);

// One copy at a time: when another program holds the lock of `file`'s data
// file, RefuseToStart() with the sentence the commands use. The start asks
// before it touches the terminal; OpenOrCreate refuses the same way when
// the lock was taken in between.
void RefuseWhileOpenElsewhere(storage::FileState& file);

// The message for a data file whose memo file is missing.
std::string MissingMemoMessage(const std::string& data_path, const std::string& memo_path);

// The message for a missing data file whose memo, key files, journal or
// temporary name of an unfinished create are there (`found`): creating the
// file would take their place, so the start is refused.
std::string MissingDataFileMessage(const std::string& data_path, const std::vector<std::string>& found);

// Ends the run before anything is written: gives the terminal back (the exit
// hooks), writes `message` as a line of its own on stderr and exits with
// code 255.
[[noreturn]] void RefuseToStart(const std::string& message);

// The end of a run: every data, memo and key file is closed and the cursor
// stands at row 25, column 1.
void EndOfRun();

}  // namespace app
