#pragma once
// Wiring the program to the outside world before the start procedure runs.
// main() passes StartProgram to runtime::Run, which calls it once the
// options are read. Only the program's start (main.cpp and start.cpp) links
// the terminal back end; everything else in app/ sees the screen engine
// alone.

namespace app {

// Makes the program's one Terminal (refusing a terminal smaller than 80 x 25
// with its message and exit code 255), installs its display, makes the
// program's key reader on its input with the options' blanking delay and
// beep setting and the journals' checkpoint while it waits, hands it to the
// screen stack, installs the stop window, the halt report and the device
// error window (screen/stop_report.h) with the program's files for the dump,
// runs REELKPR, ends the run (EndOfRun, reelkpr.h) and gives the terminal
// back.
void StartProgram();

}  // namespace app
