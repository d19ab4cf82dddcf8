#pragma once
// Ctrl-Break: the terminal's Ctrl-C (or a SIGINT from outside) raises the
// flag; the key reader and the record-reading statements call CheckBreak(),
// which clears it and runs the installed handler (the program's start
// installs the program stop window with the reason "Ctrl-Break",
// screen/stop_report.h). Without a handler the flag just clears.

namespace runtime {

// Async-signal-safe.
void RaiseBreak();
bool BreakPending();

using BreakHandler = void (*)();
BreakHandler SetBreakHandler(BreakHandler handler);

// When the flag is up: clears it and runs the handler, which returns when
// the user goes on (or ends the program). Returns whether the flag was up.
bool CheckBreak();

// Clears the flag without running the handler; returns whether it was up.
// For the windows that read their own keys, where Ctrl-Break is a key.
bool TakeBreak();

}  // namespace runtime
