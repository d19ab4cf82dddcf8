#pragma once
// The start and the end of a run. main() is one call:
//   return runtime::Run(argc, argv, app::REELKPR);
//
// Run, in this order:
//   1. long options (every argument beginning with "--"); --dir DIR is
//      taken wherever it stands; of the others the first one decides:
//      --help (-h) and --version (-V) print on stdout and end the run with
//      0 before anything else is prepared; a long command of the table runs
//      with the arguments that follow it and its result is the exit code;
//      any other is a usage error, exit code 2; a --dir or REELKPR_DIR that
//      names no directory is one too;
//   2. reserve the run-time's work memory ("Not enough memory to run", 255);
//   3. Ctrl-Break checking: DOS's is switched off for the run; a terminal has
//      none to switch (Ctrl-C reaches the key reader as a byte);
//   4. read the command line (command_line.h) and set the options
//      (options.h), refusing to start with the command line's message, 255;
//   5. call the start procedure once;
//   6. run the exit hooks (the files close, the terminal is given back) and
//      return 0.
// Display detection and the terminal size check belong to the screen layer,
// which does them when the start procedure first draws. The DOS version
// check has no counterpart: every Linux passes it.
// A refusal is one line on stderr; nothing has touched the terminal yet.

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace runtime {

using StartProcedure = void (*)();

inline constexpr size_t kWorkMemoryBytes = 64 * 1024;
inline constexpr int kUsageExitCode = 2;

// A command given on the command line instead of the screens: "--name" and
// the arguments after it. The program's table is app::kLongCommands.
// Exit codes of a command: 0 done (or nothing wrong found), 1 problems
// found or input refused, 2 a usage error or something that cannot be read.
struct LongCommand {
  const char* name;       // without the leading "--": "export"
  const char* arguments;  // for --help: "FILE.csv [--by ORDER]"; "" for none
  const char* summary;    // for --help, one sentence or two
  int (*run)(const std::vector<std::string>& arguments);
};

// What Run takes from the outside world; tests replace parts of it.
struct RunContext {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  size_t work_memory_bytes = kWorkMemoryBytes;
  // Reserves the work memory; nullptr when there is none to be had. The
  // default is operator new (nothrow).
  void* (*reserve)(size_t bytes) = nullptr;
  void (*release)(void* block) = nullptr;  // gives a reserved block back
};

// Prepares the run as above and calls `start` (nothing when nullptr), or
// runs the long command named on the command line. Returns the exit code.
int Run(int argc, char** argv, StartProcedure start, std::span<const LongCommand> commands = {});
int Run(const std::vector<std::string>& args, StartProcedure start, const RunContext& context,
        std::span<const LongCommand> commands = {});

// The catalogue's folder as an absolute path: the one --dir names, else the
// one the environment variable REELKPR_DIR names; empty for the current
// directory. Set by Run before the start procedure or a command runs.
const std::string& CatalogueDirectory();

// The --help text, with a line or more for every command of `commands`.
std::string UsageText(std::span<const LongCommand> commands = {});
std::string VersionText();  // "ReelKeeperMax Version 1.01"

}  // namespace runtime
