// The program's entry point: the run-time preparation, then either a long
// command of the table (app/commands.h) or the start of the program
// (app/start.h), which runs the start procedure REELKPR.
#include "app/commands.h"
#include "app/start.h"
#include "runtime/run.h"

int main(int argc, char** argv) { return runtime::Run(argc, argv, app::StartProgram, app::kLongCommands); }
