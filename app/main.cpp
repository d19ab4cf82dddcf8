// The program's entry point: the run-time preparation, then the start of
// the program (app/start.h), which runs the start procedure REELKPR.
#include "app/start.h"
#include "runtime/run.h"
#include "screen/help/help_file.h"

int main(int argc, char** argv) {
  // The installed help file, looked for after the current directory, PATH
  // and the program's own directory.
  screen::SetHelpDataDirectory(REELKPR_DATADIR);
  return runtime::Run(argc, argv, app::StartProgram);
}
