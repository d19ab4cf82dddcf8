/*
 * Carries a run from its arguments to its exit code. The folder option is taken out first, then
 * the remaining arguments are walked until help, version, a command or an unknown long option
 * settles the outcome; if none does, work memory, option letters and settings are prepared and the
 * start procedure is called. The chosen folder lives in one process-wide string that
 * CatalogueDirectory hands out, so it is settled before a command or the start procedure runs.
 * Both of these are followed by RunExitHooks.
 */
#include "runtime/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "runtime/command_line.h"
#include "runtime/halt.h"
#include "runtime/options.h"

namespace runtime {
namespace {

// Kept apart from kUsage so that UsageText can put kCommandUsageLine between them when there is a
// command table.
constexpr const char* kUsageLine =
    "Usage: reelkpr [--dir DIR] [option letters]\n       reelkpr --help | -h | --version | -V\n";
constexpr const char* kCommandUsageLine = "       reelkpr [--dir DIR] --COMMAND [arguments]\n";

constexpr const char* kUsage =
    "\n"
    "ReelKeeperMax, a catalogue of a home video library, full screen in an\n"
    "80 x 25 terminal (in 80 x 24, through a view of 24 rows). Its data files are\n"
    "kept in the catalogue's folder: the one --dir names, else the one\n"
    "REELKPR_DIR names, else the current directory.\n"
    "\n"
    "  --dir DIR  the catalogue's folder, for the screens and every command\n"
    "\n"
    "Option letters (case is ignored; arguments are separated by blanks or commas):\n"
    "  /LETTERS   switches each letter named on (for B, L and S that means off)\n"
    "  LETTER=v   gives the letter the value v\n"
    "  v          a value for the next of X V B E L S M C F not yet given\n"
    "  V=minutes  blank the display after that many minutes without a key;\n"
    "             0 never; above 60 means 60; default 10\n"
    "  B=Y|N      beeps; on unless switched off\n"
    "  E=Y        read the enhanced keyboard (no effect in a terminal)\n"
    "  F=Y        no waiting for the display retrace (no effect in a terminal)\n"
    "  L=Y|N      keypad fields switch NumLock on; on unless switched off\n"
    "             (no effect in a terminal)\n"
    "  C=Y        no program stop window: a stop or Ctrl-Break goes on at once\n"
    "  S=N        the halt report does not wait for a key after every 8 lines\n"
    "  M=Y        a floating-point exception stops the program with error 26\n"
    "  X=v        accepted and kept; it changes nothing\n"
    "\n"
    "Keys: F1 help, Esc back one field, Ctrl-Enter accepts the screen,\n"
    "Ctrl-Esc leaves the screen, Ctrl-C is Ctrl-Break. Where the terminal\n"
    "cannot send a key, these stand in: Ctrl-J = Ctrl-Enter, Ctrl-] = Ctrl-Esc.\n"
    "\n"
    "Environment:\n"
    "  REELKPR_VIDEO_OWNER  owner password of VIDEO.DAT (default QUILTBOX)\n"
    "  REELKPR_TYPES_OWNER  owner password of TYPES.DAT (default quiltbox)\n"
    "                       The records are scrambled under it: that hides\n"
    "                       them from a casual look, it is not encryption.\n"
    "  REELKPR_DIR          the catalogue's folder when --dir is not given\n"
    "  REELKPR_NUMBERS      shift: numbers are typed from the right, as on a\n"
    "                       calculator; place (the default): digit by digit\n"
    "                       from the left, 1 in a 4-digit field giving 1000\n"
    "  REELVID              starting with Y or y: no retrace wait (as F)\n"
    "  NO_COLOR             set and not empty: the black-and-white display\n"
    "  ESCDELAY             milliseconds a lone Esc waits for the rest of a key\n"
    "                       (default 25, 100 over ssh)\n"
    "  REELKPR_MOUSE        0: the mouse is left to the terminal; otherwise the\n"
    "                       wheel and clicks move and choose (Shift with a drag\n"
    "                       still selects text)\n"
    "\n"
    "  --help, -h     shows this text\n"
    "  --version, -V  shows the version\n";

constexpr const char* kExitCodes =
    "Exit codes: 0 normal end, 2 a wrong long option, 255 a refused start or\n"
    "a program halt (reported in REELKPR.DMP).\n";

// Code 1 comes from a command's own result, so this text replaces kExitCodes when there is a
// command table.
constexpr const char* kCommandExitCodes =
    "Exit codes: 0 normal end (a command: done), 1 a command found problems or\n"
    "refused its input, 2 a wrong long option or arguments, or a file that\n"
    "cannot be read, 255 a refused start or a program halt (reported in\n"
    "REELKPR.DMP).\n";

constexpr size_t kHelpWidth = 78;
constexpr const char* kSummaryIndent = "      ";

// `text` as lines of at most kHelpWidth columns, each starting with
// kSummaryIndent; words are never split.
std::string Wrapped(std::string_view text) {
  // Fills `line` word by word and writes it out when the next word would not fit. The six-column
  // indent leaves 72 columns: a line of 65 still takes a word of 6 (65 + 1 + 6 = 72), while a word
  // of 7 starts a new line.
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    // find gives npos at the last word; min turns that into the text's end, and at = end + 1 then
    // ends the loop.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Blanks in a row give empty words, which are dropped.
    if (word.empty()) continue;
    if (!line.empty() && std::strlen(kSummaryIndent) + line.size() + 1 + word.size() > kHelpWidth) {
      out += kSummaryIndent + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out += kSummaryIndent + line + "\n";
  return out;
}

// Compares the whole option, so a name with "=value" attached does not match. The result points
// into the caller's table; nullptr means no such command.
const LongCommand* FindCommand(std::span<const LongCommand> commands, std::string_view option) {
  for (const LongCommand& command : commands) {
    if (option == std::string("--") + command.name) return &command;
  }
  return nullptr;
}

// The nothrow form returns nullptr on failure, which Run tests for; the plain form would throw
// instead.
void* DefaultReserve(size_t bytes) { return ::operator new(bytes, std::nothrow); }
void DefaultRelease(void* block) { ::operator delete(block); }

// Flushed on each call, so a message is handed over before whatever follows, such as a command's
// own output.
void Print(std::FILE* to, const std::string& text) {
  std::fputs(text.c_str(), to);
  std::fflush(to);
}

// Empty stands for the current directory. It outlives a run, so Run resets it at the start.
std::string g_catalogue_directory;

// Takes --dir DIR and --dir=DIR out of `args`, wherever they stand (the
// last one given counts). False, with the message on `err`, when --dir has
// no value.
bool TakeDirOption(const std::vector<std::string>& args, std::vector<std::string>* rest,
                   std::optional<std::string>* dir, std::FILE* err) {
  // Everything else goes to `rest` in its old order, which matters because in Run the first
  // deciding option wins.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--dir") {
      // The next argument is taken whatever it looks like, so "--dir --help" names a folder called
      // "--help". With nothing after --dir the value stays empty and is refused below.
      if (i + 1 < args.size()) value = args[++i];
    } else if (args[i].rfind("--dir=", 0) == 0) {
      value = args[i].substr(6);
    } else {
      rest->push_back(args[i]);
      continue;
    }
    if (value.empty()) {
      Print(err, "reelkpr: --dir needs the catalogue's folder\nTry 'reelkpr --help' for the options.\n");
      return false;
    }
    *dir = value;
  }
  return true;
}

// Sets the catalogue's folder from --dir, else from REELKPR_DIR (set and
// not empty), else the current directory. A folder that is not there or is
// not a directory is refused with the message on `err`: a mistyped name
// never makes a new catalogue somewhere else.
bool UseCatalogueDirectory(const std::optional<std::string>& dir_option, std::FILE* err) {
  g_catalogue_directory.clear();
  std::string given, source;
  // --dir hides REELKPR_DIR completely: when its folder is refused, the variable is not tried
  // instead.
  if (dir_option) {
    given = *dir_option;
    source = "--dir " + given;
  } else if (const char* setting = std::getenv("REELKPR_DIR"); setting != nullptr && *setting != '\0') {
    given = setting;
    source = "REELKPR_DIR=" + given;
  } else {
    return true;
  }
  // realpath makes the name absolute and resolves symbolic links, so a later change of the working
  // directory does not move the folder. It fails for a missing name, and errno then gives the
  // reason shown.
  char resolved[PATH_MAX];
  struct stat found {};
  if (::realpath(given.c_str(), resolved) == nullptr || ::stat(resolved, &found) != 0) {
    Print(err, "reelkpr: the catalogue's folder (" + source + ") cannot be used: " + std::strerror(errno) +
                   "\nMake the folder first (mkdir), or name another.\n");
    return false;
  }
  if (!S_ISDIR(found.st_mode)) {
    Print(err, "reelkpr: the catalogue's folder (" + source + ") is not a directory\n");
    return false;
  }
  g_catalogue_directory = resolved;
  return true;
}

}  // namespace

const std::string& CatalogueDirectory() { return g_catalogue_directory; }

std::string UsageText(std::span<const LongCommand> commands) {
  std::string text = kUsageLine;
  if (!commands.empty()) text += kCommandUsageLine;
  text += kUsage;
  if (!commands.empty()) {
    text += "\nCommands (each instead of the screens, on the catalogue's files):\n";
    // The three strings of an entry must not be null, as each is read here without a check; an
    // entry without arguments uses "".
    for (const LongCommand& command : commands) {
      text += std::string("  --") + command.name;
      if (*command.arguments != '\0') text += std::string(" ") + command.arguments;
      text += "\n" + Wrapped(command.summary);
    }
  }
  text += "\n";
  text += commands.empty() ? kExitCodes : kCommandExitCodes;
  return text;
}
std::string VersionText() { return "ReelKeeperMax Version 1.01"; }

int Run(int argc, char** argv, StartProcedure start, std::span<const LongCommand> commands) {
  std::vector<std::string> args;
  // argv[0], the program's name, is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Run(args, start, RunContext{}, commands);
}

int Run(const std::vector<std::string>& given_args, StartProcedure start, const RunContext& context,
        std::span<const LongCommand> commands) {
  // A file that may not grow past the size limit (ulimit -f) is a failed
  // write, which the program reports like a full disk, never a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // A run that ends before the folder is chosen, by --help or a usage error, must not leave an
  // earlier run's folder behind.
  g_catalogue_directory.clear();
  std::vector<std::string> args;
  std::optional<std::string> dir_option;
  // Done before the walk, so --dir may also stand after a command, which then does not see it. A
  // --dir without a value is refused even beside --help.
  if (!TakeDirOption(given_args, &args, &dir_option, context.err)) return kUsageExitCode;
  std::vector<std::string> letter_args;
  // Goes left to right, and the first argument that decides ends the walk. Letters before --help
  // are ignored, but letters before a command are refused, because the command's path never parses
  // them.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      Print(context.out, UsageText(commands));
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      Print(context.out, VersionText() + "\n");
      return 0;
    } else if (arg.rfind("--", 0) != 0) {
      // Arguments with a single dash, other than -h and -V, land here too and are judged by the
      // command line parser.
      letter_args.push_back(arg);
    } else if (const LongCommand* command = FindCommand(commands, arg)) {
      if (!letter_args.empty()) {
        Print(context.err, "reelkpr: " + arg + " takes no option letters before it (" + letter_args.front() +
                               ")\nTry 'reelkpr --help' for the options.\n");
        return kUsageExitCode;
      }
      if (!UseCatalogueDirectory(dir_option, context.err)) return kUsageExitCode;
      // The command gets all that follows its name, so a later --help is the command's to handle.
      // SetOptions has not been called in this run, so GetOptions gives the defaults in a fresh
      // process.
      const int code = command->run(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
      // The hooks run whatever the command's result was.
      RunExitHooks();
      return code;
    } else {
      Print(context.err, "reelkpr: unknown option " + arg + "\nTry 'reelkpr --help' for the options.\n");
      return kUsageExitCode;
    }
  }

  // Comes after the walk so that --help, --version and an unknown option are answered even when
  // the folder cannot be used.
  if (!UseCatalogueDirectory(dir_option, context.err)) return kUsageExitCode;
  // Each falls back on its own: a context that sets only `reserve` must return a block that
  // operator delete can free.
  auto reserve = context.reserve != nullptr ? context.reserve : DefaultReserve;
  auto release = context.release != nullptr ? context.release : DefaultRelease;
  void* work_memory = reserve(context.work_memory_bytes);
  if (work_memory == nullptr) {
    Print(context.err, "Not enough memory to run\n");
    return kHaltExitCode;
  }
  // Touched, so that the pages are really there for the run.
  std::memset(work_memory, 0, context.work_memory_bytes);

  CommandLine command_line = ParseCommandTail(JoinCommandTail(letter_args));
  if (!command_line.ok) {
    // The block is already held, so this refusal has to give it back.
    release(work_memory);
    Print(context.err, command_line.message + "\n");
    return kHaltExitCode;
  }
  // Warnings are shown but do not stop the run.
  for (const std::string& warning : command_line.warnings) Print(context.err, warning + "\n");
  Options options = OptionsFrom(command_line.letters, std::getenv("REELVID"));
  std::string numbers_warning;
  options.numbers_in_shift_mode = NumbersInShiftMode(std::getenv("REELKPR_NUMBERS"), &numbers_warning);
  if (!numbers_warning.empty()) Print(context.err, numbers_warning + "\n");
  // Has to come before the start procedure, since the program reads its settings through
  // GetOptions.
  SetOptions(options);

  if (start != nullptr) start();
  // Hooks come first, while the work memory is still held.
  RunExitHooks();
  release(work_memory);
  return 0;
}

}  // namespace runtime
