#include "runtime/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/halt.h"
#include "runtime/options.h"

namespace runtime {
namespace {

// Collects what Run writes to stdout and stderr.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    int c;
    while ((c = std::fgetc(file_)) != EOF) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

int g_start_calls = 0;
void CountingStart() { ++g_start_calls; }

int g_reserved = 0;
int g_released = 0;
size_t g_reserved_size = 0;
void* CountingReserve(size_t bytes) {
  ++g_reserved;
  g_reserved_size = bytes;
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
    saved_ = GetOptions();
    context_.out = out_.file();
    context_.err = err_.file();
    context_.reserve = CountingReserve;
    context_.release = CountingRelease;
  }
  void TearDown() override { SetOptions(saved_); }

  Captured out_, err_;
  RunContext context_;
  Options saved_;
};

TEST_F(RunTest, LongOptionsAndRefusals) {
  std::vector<std::string> nineteen;
  for (int i = 0; i < 19; ++i) nineteen.push_back("/B");
  std::vector<std::string> eighteen(nineteen.begin(), nineteen.end() - 1);
  std::vector<std::string> eighteen_and_version = eighteen;
  eighteen_and_version.push_back("--version");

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
      {"--help before bad letters", {"Q=1", "--help"}, 0, nullptr, "", 0},
      {"--bogus", {"--bogus"}, 2, "",
       "reelkpr: unknown option --bogus\nTry 'reelkpr --help' for the options.\n", 0},
      {"first long option decides", {"--version", "--bogus"}, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"18 arguments", eighteen, 0, "", "", 1},
      {"long options are not arguments", eighteen_and_version, 0, "ReelKeeperMax Version 1.01\n", "", 0},
      {"19 arguments", nineteen, 255, "", "Too many arguments on the command line!\n", 0},
      {"19 arguments from commas", {",,,,,,,,,,,,,,,,,,,"}, 255, "",
       "Too many arguments on the command line!\n", 0},
      {"unknown letter", {"/Q", "V=" + std::string(80, '1')}, 0, "",
       "reelkpr: warning: Q in \"/Q\" is not an option letter; it is ignored\n"
       "reelkpr: warning: the value of option letter V is longer than 78 characters; it is cut to 78\n",
       1},
  };
  for (const auto& c : cases) {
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
      EXPECT_NE(out_text.find("Usage: reelkpr"), std::string::npos) << c.name;
    }
    EXPECT_EQ(err.Text(), c.err) << c.name;
    EXPECT_EQ(g_start_calls, c.start_calls) << c.name;
  }
  EXPECT_EQ(g_reserved, g_released) << "every reserved work area is given back";
}

TEST_F(RunTest, HelpNamesTheLettersKeysAndSettings) {
  std::string help = UsageText();
  for (const char* text : {"V=minutes", "B=Y|N", "E=Y", "F=Y", "L=Y|N", "C=Y", "S=N", "M=Y", "X=v",
                           "Ctrl-J = Ctrl-Enter", "Ctrl-] = Ctrl-Esc", "REELKPR_VIDEO_OWNER",
                           "REELKPR_TYPES_OWNER", "REELVID", "NO_COLOR", "ESCDELAY", "--help",
                           "--version"}) {
    EXPECT_NE(help.find(text), std::string::npos) << "missing: " << text;
  }
}

TEST_F(RunTest, NoWorkMemoryRefusesToStart) {
  context_.reserve = NoMemory;
  EXPECT_EQ(runtime::Run({"/B"}, CountingStart, context_), 255);
  EXPECT_EQ(err_.Text(), "Not enough memory to run\n");
  EXPECT_EQ(g_start_calls, 0);
}

TEST_F(RunTest, PreparesThenCallsTheStartProcedureOnce) {
  context_.work_memory_bytes = 4096;
  g_hook_calls = 0;
  AddExitHook(CountingHook);
  EXPECT_EQ(runtime::Run({"/B", "V=1", "a,b"}, CountingStart, context_), 0);
  EXPECT_EQ(g_start_calls, 1);
  EXPECT_EQ(g_reserved, 1);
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
