/*
 * Drives Run from its arguments to the exit code, the two output streams and the state it leaves
 * behind. Counting functions stand in for the start procedure, the work memory, the exit hook and
 * the long commands, so a test can tell what ran and how often. The fixture puts the memory
 * functions and captured streams into a RunContext and restores the global options afterwards. The
 * tests go from refusals and long commands over the catalogue's folder and the help text to a
 * complete run.
 */
#include "runtime/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/captured_output.h"
#include "runtime/halt.h"
#include "runtime/halt_report.h"
#include "runtime/options.h"

namespace runtime {
namespace {

using runtime::testing::Captured;

int g_start_calls = 0;
void CountingStart() { ++g_start_calls; }

int g_reserved = 0;
int g_released = 0;
size_t g_reserved_size = 0;
void* CountingReserve(size_t bytes) {
  ++g_reserved;
  g_reserved_size = bytes;
  // Real memory, so Run may use the block; CountingRelease frees it with the matching operator
  // delete.
  return ::operator new(bytes);
}
void CountingRelease(void* block) {
  ++g_released;
  ::operator delete(block);
}
void* NoMemory(size_t) { return nullptr; }

int g_hook_calls = 0;
void CountingHook() { ++g_hook_calls; }

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_start_calls = g_reserved = g_released = 0;
    // Run replaces the global options with those from its arguments, so each test saves them here
    // and TearDown puts them back.
    saved_ = GetOptions();
    context_.out = out_.file();
    context_.err = err_.file();
    context_.reserve = CountingReserve;
    context_.release = CountingRelease;
  }
  void TearDown() override { SetOptions(saved_); }

  // These own the temporary files. The context only borrows their FILE pointers.
  Captured out_, err_;
  RunContext context_;
  Options saved_;
};

TEST_F(RunTest, LongOptionsAndRefusals) {
  // Eighteen arguments are the most that Run accepts; the nineteenth makes it refuse with 255.
  // --version on top of eighteen still works because long options are not counted.
  std::vector<std::string> nineteen;
  for (int i = 0; i < 19; ++i) nineteen.push_back("/B");
  std::vector<std::string> eighteen(nineteen.begin(), nineteen.end() - 1);
  std::vector<std::string> eighteen_and_version = eighteen;
  eighteen_and_version.push_back("--version");

  // Exit code 2 goes with an unknown long option and 255 with too many arguments, and neither
  // calls the start procedure. The first long option decides, so --bogus after --version is not
  // reported. Case matters for the short forms: -V prints the version, while -v is a plain value
  // and starts the program. An unknown letter or an overlong value only warns, and the start
  // procedure still runs.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out;  // nullptr: anything non-empty
    const char* err;
    int start_calls;
  } cases[] = {
      {"no arguments", {}, 0, "", "", 1},
      {"--version", {"--version"}, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"--help", {"--help"}, 0, nullptr, "", 0},
      {"-h", {"-h"}, 0, nullptr, "", 0},
      {"-V", {"-V"}, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"-h after letters", {"/B", "V=3", "-h"}, 0, nullptr, "", 0},
      {"-V before letters", {"-V", "/B"}, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"-v is a letter value", {"-v"}, 0, "", "", 1},
      {"--help before bad letters", {"Q=1", "--help"}, 0, nullptr, "", 0},
      {"--bogus", {"--bogus"}, 2, "", "reelkpr: unknown option --bogus\nTry 'reelkpr --help' for the options.\n", 0},
      {"first long option decides", {"--version", "--bogus"}, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"18 arguments", eighteen, 0, "", "", 1},
      {"long options are not arguments", eighteen_and_version, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"19 arguments", nineteen, 255, "", "Too many arguments on the command line!\n", 0},
      {"19 arguments from commas", {",,,,,,,,,,,,,,,,,,,"}, 255, "", "Too many arguments on the command line!\n", 0},
      {"unknown letter",
       {"/Q", "V=" + std::string(80, '1')},
       0,
       "",
       "reelkpr: warning: Q in \"/Q\" is not an option letter; it is ignored\n"
       "reelkpr: warning: the value of option letter V is longer than 78 characters; it is cut to 78\n",
       1},
  };
  for (const auto& c : cases) {
    // Text() returns everything written since the file was made, so each case needs fresh
    // captures.
    Captured out, err;
    context_.out = out.file();
    context_.err = err.file();
    g_start_calls = 0;
    int code = runtime::Run(c.args, CountingStart, context_);
    EXPECT_EQ(code, c.code) << c.name;
    std::string out_text = out.Text();
    if (c.out != nullptr) {
      EXPECT_EQ(out_text, c.out) << c.name;
    } else {
      // Only the usage line is looked for here; the help's content has tests of its own.
      EXPECT_NE(out_text.find("Usage: reelkpr"), std::string::npos) << c.name;
    }
    EXPECT_EQ(err.Text(), c.err) << c.name;
    EXPECT_EQ(g_start_calls, c.start_calls) << c.name;
  }
  // The counts add up over all cases, so a single case that kept its block would show here.
  EXPECT_EQ(g_reserved, g_released) << "every reserved work area is given back";
}

TEST_F(RunTest, HelpNamesTheLettersKeysAndSettings) {
  std::string help = UsageText();
  // clang-format off
  const char* const named[] = {"V=minutes", "B=Y|N", "E=Y", "F=Y", "L=Y|N", "C=Y", "S=N", "M=Y", "X=v",
                               "Ctrl-J = Ctrl-Enter", "Ctrl-] = Ctrl-Esc", "REELKPR_VIDEO_OWNER",
                               "REELKPR_TYPES_OWNER", "REELKPR_DIR", "REELKPR_NUMBERS", "REELVID", "NO_COLOR",
                               "ESCDELAY", "--help", "-h", "--version", "-V", "--dir DIR"};
  // clang-format on
  for (const char* text : named) {
    EXPECT_NE(help.find(text), std::string::npos) << "missing: " << text;
  }
}

std::vector<std::string> g_command_arguments;
int g_command_calls = 0;
// Returns 1, not 0, so the test can see that Run hands on the command's exit code. OtherCommand
// returns 7 to be told apart from it.
int RecordingCommand(const std::vector<std::string>& arguments) {
  ++g_command_calls;
  g_command_arguments = arguments;
  return 1;
}
int OtherCommand(const std::vector<std::string>&) { return 7; }

// The names stand without their dashes: "export" is called as --export.
constexpr LongCommand kTestCommands[] = {
    {"export", "FILE.csv [--by ORDER]", "writes every video as a row of a CSV file, in the order asked.",
     RecordingCommand},
    {"check", "", "checks the files.", OtherCommand},
};

TEST_F(RunTest, LongCommandsRunWithTheArgumentsAfterThem) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    int command_calls;
    std::vector<std::string> command_args;
    const char* err;  // nullptr: anything
  } cases[] = {
      {"command and its arguments", {"--export", "a.csv", "--by", "title"}, 1, 1, {"a.csv", "--by", "title"}, ""},
      {"no arguments", {"--export"}, 1, 1, {}, ""},
      {"the other command", {"--check"}, 7, 0, {}, ""},
      {"an earlier long option decides", {"--version", "--export", "x"}, 0, 0, {}, ""},
      {"letters before a command",
       {"/B", "--export", "x"},
       2,
       0,
       {},
       "reelkpr: --export takes no option letters before it (/B)\nTry 'reelkpr --help' for the options.\n"},
      {"a prefix is no command", {"--exp"}, 2, 0, {}, nullptr},
      {"a name without dashes is a letter value", {"export"}, 0, 0, {}, ""},
  };
  for (const auto& c : cases) {
    Captured out, err;
    context_.out = out.file();
    context_.err = err.file();
    g_command_calls = g_start_calls = 0;
    // Cases that run no command expect an empty list, so the arguments of the case before must go.
    g_command_arguments.clear();
    EXPECT_EQ(runtime::Run(c.args, CountingStart, context_, kTestCommands), c.code) << c.name;
    EXPECT_EQ(g_command_calls, c.command_calls) << c.name;
    EXPECT_EQ(g_command_arguments, c.command_args) << c.name;
    if (c.err != nullptr) {
      EXPECT_EQ(err.Text(), c.err) << c.name;
    }
    // Without its dashes, export is a plain value, and this is the one case here that reaches the
    // start procedure.
    const bool starts = c.args.size() == 1 && c.args[0] == "export";
    EXPECT_EQ(g_start_calls, starts ? 1 : 0) << c.name << ": a command runs instead of the screens";
  }
}

// The catalogue's folder: --dir wherever it stands (taken out of a
// command's arguments), else REELKPR_DIR, else the current directory; a
// name that is no directory refuses before anything runs.
TEST_F(RunTest, TheCatalogueFolderComesFromDirOrTheEnvironment) {
  char pattern[] = "/tmp/run-dir-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string other = dir + "/other";
  const std::string file = dir + "/file";
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  const char* const kNeedsFolder =
      "reelkpr: --dir needs the catalogue's folder\nTry 'reelkpr --help' for the options.\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* setting;  // REELKPR_DIR; nullptr: unset
    int code;
    std::string folder;  // CatalogueDirectory() afterwards
    std::string err;
    int start_calls, command_calls;
    std::vector<std::string> command_args;
  };
  // --dir wins over REELKPR_DIR, and the last of several --dir wins. The folder's path is tidied:
  // dir/other/.. comes back as dir. Before or after a command, --dir and its value are taken out,
  // so the command sees only a.csv. A folder that is missing or is a file gives exit code 2, and
  // the message names the source of the bad name.
  const Case cases[] = {
      {"none", {"/B"}, nullptr, 0, "", "", 1, 0, {}},
      {"--dir", {"--dir", dir}, nullptr, 0, dir, "", 1, 0, {}},
      {"--dir=", {"--dir=" + dir + "/other/.."}, nullptr, 0, dir, "", 1, 0, {}},
      {"the setting", {}, dir.c_str(), 0, dir, "", 1, 0, {}},
      {"an empty setting is none", {}, "", 0, "", "", 1, 0, {}},
      {"--dir before the setting", {"--dir", other}, dir.c_str(), 0, other, "", 1, 0, {}},
      {"the last --dir", {"--dir", dir, "--dir", other}, nullptr, 0, other, "", 1, 0, {}},
      {"before a command", {"--dir", other, "--export", "a.csv"}, nullptr, 1, other, "", 0, 1, {"a.csv"}},
      {"after a command", {"--export", "a.csv", "--dir", other}, nullptr, 1, other, "", 0, 1, {"a.csv"}},
      {"a setting and a command", {"--export"}, other.c_str(), 1, other, "", 0, 1, {}},
      {"no value", {"--dir"}, nullptr, 2, "", kNeedsFolder, 0, 0, {}},
      {"an empty value", {"--dir="}, nullptr, 2, "", kNeedsFolder, 0, 0, {}},
      {"a missing folder",
       {"--dir", dir + "/none", "--export", "a.csv"},
       nullptr,
       2,
       "",
       "reelkpr: the catalogue's folder (--dir " + dir +
           "/none) cannot be used: No such file or directory\nMake the folder first (mkdir), or name another.\n",
       0,
       0,
       {}},
      {"a setting that names a file",
       {},
       file.c_str(),
       2,
       "",
       "reelkpr: the catalogue's folder (REELKPR_DIR=" + file + ") is not a directory\n",
       0,
       0,
       {}},
      {"--help needs no folder", {"--dir", dir + "/none", "--help"}, nullptr, 0, "", "", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set or unset for every case, so that no setting carries over from the one before.
    if (c.setting != nullptr) {
      ::setenv("REELKPR_DIR", c.setting, 1);
    } else {
      ::unsetenv("REELKPR_DIR");
    }
    Captured out, err;
    context_.out = out.file();
    context_.err = err.file();
    g_start_calls = g_command_calls = 0;
    g_command_arguments.clear();
    EXPECT_EQ(runtime::Run(c.args, CountingStart, context_, kTestCommands), c.code);
    // The --help row ends with 0 and runs nothing, so its folder is not checked. Refused rows are
    // checked and must leave the folder empty, even the "no value" row, which comes right after a
    // run that had chosen other.
    if (c.code != 0 || c.start_calls + c.command_calls > 0) {
      EXPECT_EQ(CatalogueDirectory(), c.folder);
    }
    EXPECT_EQ(err.Text(), c.err);
    EXPECT_EQ(g_start_calls, c.start_calls);
    EXPECT_EQ(g_command_calls, c.command_calls);
    EXPECT_EQ(g_command_arguments, c.command_args);
  }
  ::unsetenv("REELKPR_DIR");
  // The dump goes beside the data files.
  EXPECT_EQ(runtime::Run({"--dir", other}, nullptr, context_), 0);
  EXPECT_EQ(DumpFilePath(), other + "/REELKPR.DMP");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(RunTest, HelpListsEveryCommand) {
  const std::string help = UsageText(kTestCommands);
  EXPECT_NE(help.find("       reelkpr [--dir DIR] --COMMAND [arguments]\n"), std::string::npos);
  EXPECT_NE(help.find("\n  --export FILE.csv [--by ORDER]\n      writes every video as a row of a CSV file, in the "
                      "order asked.\n"),
            std::string::npos)
      << help;
  // A command with no arguments has its line end right after the name, without a trailing space.
  EXPECT_NE(help.find("\n  --check\n      checks the files.\n"), std::string::npos) << help;
  EXPECT_NE(help.find("1 a command found problems"), std::string::npos);
  // Walks the help line by line, with end at each newline, and holds every line to 78 characters,
  // the newline not counted.
  for (size_t start = 0, end; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    EXPECT_LE(end - start, 78u) << help.substr(start, end - start);
  }
  EXPECT_EQ(UsageText().find("--COMMAND"), std::string::npos) << "no commands, no command lines";
}

TEST_F(RunTest, NoWorkMemoryRefusesToStart) {
  // A null block from reserve must end the run with 255 and a message before the start procedure
  // is called.
  context_.reserve = NoMemory;
  EXPECT_EQ(runtime::Run({"/B"}, CountingStart, context_), 255);
  EXPECT_EQ(err_.Text(), "Not enough memory to run\n");
  EXPECT_EQ(g_start_calls, 0);
}

TEST_F(RunTest, PreparesThenCallsTheStartProcedureOnce) {
  context_.work_memory_bytes = 4096;
  // SetUp does not reset this count.
  g_hook_calls = 0;
  AddExitHook(CountingHook);
  // Plain values fill the letters in the order X, V, B, E and pass over those already given. With
  // /B and V=1 set, "a,b" therefore puts a into X and b into E, as the checks below show.
  EXPECT_EQ(runtime::Run({"/B", "V=1", "a,b"}, CountingStart, context_), 0);
  EXPECT_EQ(g_start_calls, 1);
  EXPECT_EQ(g_reserved, 1);
  // The size set in the context reaches the reserve function unchanged.
  EXPECT_EQ(g_reserved_size, 4096u);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(g_hook_calls, 1) << "the end of the run runs the exit hooks";
  EXPECT_FALSE(GetOptions().beeps);
  EXPECT_EQ(GetOptions().blank_delay_ticks, 1092);
  EXPECT_EQ(GetOptions().x, std::optional<std::string>("a"));
  EXPECT_EQ(GetOptions().letters['E'], std::optional<std::string>("b"));
  EXPECT_EQ(out_.Text(), "");
  EXPECT_EQ(err_.Text(), "");
}

}  // namespace
}  // namespace runtime
