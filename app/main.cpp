// The program's entry point: the run-time preparation, then the start of
// the program (app/start.h), which runs the start procedure REELKPR, or one
// of the long commands (app/commands.h) instead.
#include "app/commands.h"
#include "app/start.h"
#include "runtime/run.h"

int main(int argc, char** argv) {
  return runtime::Run(argc, argv, app::StartProgram, app::kLongCommands);
}
