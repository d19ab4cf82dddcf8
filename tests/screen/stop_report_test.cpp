/*
 * Runs the stop window, the halt report and the device error window against scripted keys and
 * compares the display with drawn boxes. Keys pass from ScriptKeys through RecordingSource, which
 * copies the display before each wait, so the number of frames tells how often a window waited.
 * Keys must be queued before the call that reads them, because the windows wait inside it. Leaving
 * the program is turned into a ProgramEnded exception that carries the exit code, so a test can go
 * on after it. A fixed report time, default options and a new directory for each test keep the
 * results repeatable.
 */
#include "screen/stop_report.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grid_test_util.h"
#include "runtime/break_flag.h"
#include "runtime/error_codes.h"
#include "runtime/halt_report.h"
#include "runtime/options.h"
#include "screen/clock.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "screen/program_keyboard.h"
#include "screen_test_fixture.h"

namespace screen {
namespace {

struct ProgramEnded {
  int code;
};
[[noreturn]] void ThrowEnd(int code) { throw ProgramEnded{code}; }

runtime::ReportTime FixedTime() { return {2026, 12, 20, 22, 38}; }

// Hands out the script's keys and keeps the display as it was at each wait.
class RecordingSource : public KeySource {
 public:
  explicit RecordingSource(ScriptKeys& script) : script_(script) {}
  // The copy is taken before the key is handed over, so it shows what stands on the display while
  // the window waits. Peek makes no copy and does not count as a wait.
  KeyInput Wait(std::int64_t timeout_ms) override {
    frames.push_back(ActiveDisplay().frame());
    cursors.push_back(ActiveDisplay().cursor());
    return script_.Wait(timeout_ms);
  }
  std::optional<KeyInput> Peek() override { return script_.Peek(); }
  std::vector<Frame> frames;
  std::vector<Cursor> cursors;

 private:
  ScriptKeys& script_;
};

class StopReportTest : public ScreenTest {
 protected:
  // The base class goes first because the calls after it use its display and keyboard. Options,
  // exit override and report clock are kept so that TearDown can put them back, and before_ is
  // copied only after the pattern is on the display.
  void SetUp() override {
    ScreenTest::SetUp();
    saved_options_ = runtime::GetOptions();
    runtime::SetOptions(runtime::Options{});
    ConnectProgramKeyboard(keyboard(), source_, clock_);
    previous_exit_ = runtime::SetExitOverrideForTests(&ThrowEnd);
    previous_clock_ = runtime::SetReportClockForTests(&FixedTime);
    runtime::TakeBreak();
    FillWithPattern();
    before_ = frame();
    // mkdtemp writes the new name over the X's, so it needs an array it can change and not a
    // string literal.
    char pattern[] = "/tmp/stop-report-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // The keyboard belongs to the base class and outlives source_ and clock_, so it is
    // disconnected before those are destroyed.
    keyboard().Attach(nullptr, nullptr, nullptr);
    runtime::SetExitOverrideForTests(previous_exit_);
    runtime::SetReportClockForTests(previous_clock_);
    runtime::SetOptions(saved_options_);
    runtime::SetBreakHandler(nullptr);
    chmod(directory_.c_str(), 0700);
    std::system(("rm -rf '" + directory_ + "'").c_str());
    ScreenTest::TearDown();
  }
  // The options of a command line of one argument, such as "C=" or "S=N".
  void SetOptionsFrom(const std::string& argument) {
    const runtime::CommandLine parsed = runtime::ParseCommandTail(argument);
    ASSERT_TRUE(parsed.ok && parsed.warnings.empty()) << argument;
    runtime::SetOptions(runtime::OptionsFrom(parsed.letters, nullptr));
  }
  // The cells outside rows top..bottom, columns left..right are as before.
  ::testing::AssertionResult OutsideUnchanged(const Frame& shown, int top, int left, int bottom, int right) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        // The rectangle has to include the shadow: the stop window's box covers rows 10 to 16 and
        // columns 16 to 65, and its shadow adds row 17 and column 66.
        if (r >= top && r <= bottom && c >= left && c <= right) continue;
        if (!(shown.At(r, c) == before_.At(r, c))) {
          return ::testing::AssertionFailure() << "cell " << r << "," << c << " changed";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Members are built in this order: script_ refers to clock_ and source_ to script_, so the order
  // must not change.
  FakeClock clock_;
  ScriptKeys script_{clock_};
  RecordingSource source_{script_};
  Frame before_;
  std::string directory_;

 private:
  runtime::Options saved_options_;
  runtime::ExitOverride previous_exit_ = nullptr;
  runtime::ReportClock previous_clock_ = nullptr;
};

// Builds the expected box of 50 by 7 cells with a shadow one cell to the right and below, 51 by 8
// in all. reason_row must be 50 characters wide with its frame. The shadow starts one row down and
// one column in, so the top right and bottom left corners carry '?', which has no entry in the
// legend.
grid::Expected StopWindowArt(const std::string& reason_row) {
  grid::Expected want;
  want.top = 10;
  want.left = 16;
  want.text = {
      // clang-format off
      "╔════════════════════════════════════════════════╗¤",
      "║                  Program Stop                  ║¤",
      "║                                                ║¤",
      reason_row + "¤",
      "║                                                ║¤",
      "║  Press Esc to quit program, Enter to continue  ║¤",
      "╚════════════════════════════════════════════════╝¤",
      grid::Repeat("¤", 51),
      // clang-format on
  };
  const std::string box(50, 'r');
  want.colours = {box + "?"};
  for (int i = 0; i < 6; ++i) want.colours.push_back(box + "s");
  want.colours.push_back("?" + std::string(50, 's'));
  want.legend = {{'r', 0x4F}, {'s', 0x00}};
  return want;
}

TEST_F(StopReportTest, TheStopWindowShowsTheReasonByTheRules) {
  struct Case {
    std::optional<std::string> text;
    std::string reason_row;
  };
  const std::string sixty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567";
  // Of the 48 positions inside the frame the reason may take 46, and an odd blank goes to the
  // right: 'DISK FULL' with its quotes is 11 long and gets 18 blanks before and 19 after. The 60
  // characters become 62 with quotes, so the cut leaves the opening quote and 45 of them. The 301
  // characters of the last case are too long to be quoted.
  const Case cases[] = {
      {std::nullopt, "║                NO REASON GIVEN                 ║"},
      {"DISK FULL", "║                  'DISK FULL'                   ║"},
      // Quoted, then cut to 46: the closing quote falls away.
      {sixty, "║ 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs ║"},
      // Leading blanks go before centring.
      {std::string(300, ' ') + "X", "║                       X                        ║"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text->substr(0, 20) : "no text");
    source_.frames.clear();
    script_.Key(kKeyEnter);
    Stop(c.text);
    ASSERT_EQ(source_.frames.size(), 1u);
    const Frame& shown = source_.frames[0];
    EXPECT_TRUE(grid::Matches(shown, StopWindowArt(c.reason_row)));
    EXPECT_TRUE(OutsideUnchanged(shown, 10, 16, 17, 66));
    EXPECT_FALSE(source_.cursors[0].visible);
    EXPECT_EQ(frame(), before_);  // put back
  }
}

TEST_F(StopReportTest, TheReasonIsQuotedOnlyBelow252Characters) {
  EXPECT_EQ(StopReason(std::nullopt), "NO REASON GIVEN");
  EXPECT_EQ(StopReason("DISK FULL"), "'DISK FULL'");
  EXPECT_EQ(StopReason(""), "''");
  // The limit counts the text without quotes: 251 characters become 253, while 252 stay as they
  // are.
  EXPECT_EQ(StopReason(std::string(251, 'a')), "'" + std::string(251, 'a') + "'");
  EXPECT_EQ(StopReason(std::string(252, 'a')), std::string(252, 'a'));
}

TEST_F(StopReportTest, EnterGoesOnWithTheKeyCodeAndTheCursorAsBefore) {
  for (int key : {kKeyEnter, kKeyCtrlEnter}) {
    SCOPED_TRACE(key);
    display().SetCursor(5, 7);
    display().SetCursorShape(CursorShape::kBlock);
    display().ShowCursor(true);
    keyboard().set_last_key(kKeyF5);
    script_.Key('x').Key(kKeyF1).Key(key);
    const int beeps = keyboard().beep_count();
    Stop("DISK FULL");
    EXPECT_EQ(keyboard().beep_count(), beeps + 2);  // x and F1 are refused
    EXPECT_EQ(keyboard().last_key(), kKeyF5);
    EXPECT_EQ(display().cursor(), (Cursor{5, 7, true, CursorShape::kBlock}));
    EXPECT_EQ(frame().cells, before_.cells);
  }
}

TEST_F(StopReportTest, EscCtrlEscAndCtrlQEndTheProgramWithZero) {
  for (int key : {kKeyEsc, kKeyCtrlEsc, kKeyCtrlQ}) {
    SCOPED_TRACE(key);
    script_.Key(key);
    try {
      Stop();
      FAIL() << "the stop window returned";
    } catch (const ProgramEnded& end) {
      EXPECT_EQ(end.code, 0);
    }
    // The display is put back before the program ends, not only when it goes on.
    EXPECT_EQ(frame(), before_);
  }
}

TEST_F(StopReportTest, CtrlBreakInTheWindowEndsTheProgramAtOnce) {
  // Byte 3 is what a terminal sends for Ctrl-C, and the keyboard takes it as Ctrl-Break.
  script_.Bytes("\x03");
  try {
    Stop("DISK FULL");
    FAIL() << "the stop window returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.code, 0);
  }
  // The break has been used up, so no later check finds it and opens a second window.
  EXPECT_FALSE(runtime::BreakPending());
}

TEST_F(StopReportTest, WithLetterCTheStopGoesOnWithoutAWindow) {
  SetOptionsFrom("C=");
  Stop("DISK FULL");  // reads no key: the script is empty
  EXPECT_TRUE(source_.frames.empty());
  EXPECT_EQ(frame(), before_);
}

TEST_F(StopReportTest, EnterAfterCtrlBreakGoesBackToTheKeyReader) {
  InstallStopReport();
  runtime::SetHaltHandler(nullptr);  // the fixture's throwing handler stays below
  runtime::SetDeviceErrorHandler(nullptr);
  script_.Bytes("\x03").Key(kKeyEnter).Key('z');
  EXPECT_EQ(keyboard().ReadKey(), 'z');
  // Three waits: the reader gets the break, the window gets Enter, and the reader, still inside
  // the same ReadKey, gets 'z'.
  ASSERT_EQ(source_.frames.size(), 3u);
  EXPECT_TRUE(grid::Matches(source_.frames[1], StopWindowArt("║                   Ctrl-Break                   ║")));
  EXPECT_EQ(source_.frames[2], before_);  // the reader waits again with the display put back
}

TEST_F(StopReportTest, CtrlBreakDuringARecordReadShowsTheWindow) {
  InstallStopReport();
  runtime::SetHaltHandler(nullptr);
  runtime::SetDeviceErrorHandler(nullptr);
  script_.Key(kKeyEnter);
  runtime::RaiseBreak();
  // No key reader is waiting here: the check itself opens the window, which takes the queued
  // Enter, and the result tells that there was a break.
  EXPECT_TRUE(runtime::CheckBreak());  // what NEXT and PREVIOUS call
  ASSERT_EQ(source_.frames.size(), 1u);
  EXPECT_TRUE(grid::Matches(source_.frames[0], StopWindowArt("║                   Ctrl-Break                   ║")));
  EXPECT_EQ(frame(), before_);
}

runtime::HaltInfo OpenDamage() {
  return {runtime::kInvalidDataFile, "ERROR IN OPEN", 0, "/d/VIDEO.DAT: header checksum does not match", 0};
}

// text_rows must hold exactly 8 rows of 59 characters. With two frame cells and two blanks each is
// 63 wide, and with title, prompt, two borders and the shadow there are 13 rows, the number of
// colour rows built below.
grid::Expected HaltBoxArt(const std::vector<std::string>& text_rows, bool prompt) {
  grid::Expected want;
  want.top = 8;
  want.left = 10;
  want.text.push_back("╔═════════════════════════════════════════════════════════════╗¤");
  want.text.push_back("║                        Program Halt                         ║¤");
  for (const std::string& row : text_rows) want.text.push_back("║ " + row + " ║¤");
  want.text.push_back(prompt ? "║                  Press any key to continue                  ║¤"
                             : "║                                                             ║¤");
  want.text.push_back("╚═════════════════════════════════════════════════════════════╝¤");
  want.text.push_back(grid::Repeat("¤", 64));
  const std::string box(63, 'r');
  want.colours.push_back(box + "?");
  for (int i = 0; i < 11; ++i) want.colours.push_back(box + "s");
  want.colours.push_back("?" + std::string(63, 's'));
  want.legend = {{'r', 0x4F}, {'s', 0x00}};
  return want;
}

TEST_F(StopReportTest, AFatalErrorDuringAnOpenShowsTheReportAndWritesTheDump) {
  runtime::SetOpenFilesLister([] {
    return std::vector<runtime::OpenFileEntry>{{runtime::kKindDataFile, "FILE", 'O', "/d/TYPES.DAT"},
                                               {runtime::kKindKeyFile, "KEY", ' ', "/d/TYPES.K01"},
                                               {runtime::kKindDataFile, "FILE", 'C', "/d/VIDEO.DAT"}};
  });
  script_.Key('x');
  std::string note;
  const std::string dump = directory_ + "/REELKPR.DMP";
  const std::string text = RunHaltReport(OpenDamage(), dump, &note);
  runtime::SetOpenFilesLister(nullptr);

  const std::vector<std::string> lines = runtime::ReportLines(text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "REELKPR Version 1.01 12/20/26 10:38 PM");
  EXPECT_EQ(lines[1], "ERROR IN OPEN");
  EXPECT_EQ(lines[2], "ERROR CODE:36 INVALID DATA FILE");
  EXPECT_EQ(lines[3], "DOS ERROR :0 ");

  // Four lines fit the text area: no paging, only the last wait.
  ASSERT_EQ(source_.frames.size(), 1u);
  const std::string blank(59, ' ');
  auto row = [](std::string text) {
    text.resize(59, ' ');
    return text;
  };
  // The lines enter at the bottom and push the earlier ones up: four report lines, the detail and
  // the repair hint fill six of the eight rows and leave two blank above.
  EXPECT_TRUE(grid::Matches(
      source_.frames[0], HaltBoxArt({blank, blank, row("REELKPR Version 1.01 12/20/26 10:38 PM"), row("ERROR IN OPEN"),
                                     row("ERROR CODE:36 INVALID DATA FILE"), row("DOS ERROR :0"),
                                     row("/d/VIDEO.DAT: header checksum does not match"),
                                     row("Run reelkpr --repair /d to check and mend the files.")},
                                    true)));
  EXPECT_TRUE(OutsideUnchanged(source_.frames[0], 8, 10, 20, 73));
  EXPECT_EQ(frame(), before_);

  const std::string written = ReadFile(dump);
  EXPECT_EQ(note, "The report was added to " + dump + ".");
  const size_t computer = written.find("\r\nComputer  :");
  ASSERT_NE(computer, std::string::npos);
  // Adding 2 keeps the line end of the report's last line, so the dump must begin with exactly the
  // text that was returned.
  EXPECT_EQ(written.substr(0, computer + 2), text);
  // Each search starts at the previous find, which fixes the order of the sections. What follows
  // Computer and Oper. Sys. depends on the machine and is not compared.
  const size_t system = written.find("\r\nOper. Sys.:", computer);
  ASSERT_NE(system, std::string::npos);
  const size_t files = written.find("\r\nOpen Files:\r\n", system);
  ASSERT_NE(files, std::string::npos);
  EXPECT_EQ(written.substr(files + 2),
            "Open Files:\r\n"
            "  1: 01 FILE O /d/TYPES.DAT\r\n"
            "  2: 03  KEY   /d/TYPES.K01\r\n"
            "  3: 01 FILE C /d/VIDEO.DAT\r\n"
            "-------------------\r\n");

  // A second halt appends.
  script_.Key('x');
  RunHaltReport(OpenDamage(), dump, &note);
  const std::string twice = ReadFile(dump);
  EXPECT_EQ(twice.substr(0, written.size()), written);
  // The closing line is 19 dashes and CR LF, 21 characters. Searching from the end of the first
  // report finds the second one's line, and it must end the file.
  EXPECT_EQ(twice.find("-------------------\r\n", written.size()), twice.size() - 21);
}

TEST_F(StopReportTest, ALongReportPagesEveryEightRows) {
  // 4 report lines, then a detail of 5 rows of 59 and more: 10 rows in all.
  runtime::HaltInfo info{runtime::kInternalError, "SCREEN", 0, std::string(59 * 5 + 10, 'd'), 0};
  // One key for each page: the detail has 305 characters, five rows of 59 and one of 10, so with
  // the four report lines there are 10 rows. The first wait shows rows 1 to 8, the second rows 3
  // to 10.
  script_.Key('a').Key('b');
  std::string note;
  RunHaltReport(info, directory_ + "/REELKPR.DMP", &note);
  ASSERT_EQ(source_.frames.size(), 2u);
  const std::string d59(59, 'd');
  std::string last = std::string(10, 'd');
  last.resize(59, ' ');
  std::string first_line = "REELKPR Version 1.01 12/20/26 10:38 PM";
  first_line.resize(59, ' ');
  std::string place = "SCREEN";
  place.resize(59, ' ');
  std::string code = "ERROR CODE:1008 ** INTERNAL ERROR **";
  code.resize(59, ' ');
  std::string dos = "DOS ERROR :0";
  dos.resize(59, ' ');
  // After 8 rows: the prompt and the first page.
  EXPECT_TRUE(grid::Matches(source_.frames[0], HaltBoxArt({first_line, place, code, dos, d59, d59, d59, d59}, true)));
  // On the way out: the last 8 rows.
  EXPECT_TRUE(grid::Matches(source_.frames[1], HaltBoxArt({code, dos, d59, d59, d59, d59, d59, last}, true)));

  // With S switched off the report does not wait between pages.
  SetOptionsFrom("S=N");
  source_.frames.clear();
  // One key is enough now: only the wait at the end remains.
  script_.Key('c');
  RunHaltReport(info, directory_ + "/REELKPR.DMP", &note);
  EXPECT_EQ(source_.frames.size(), 1u);
}

TEST_F(StopReportTest, ADumpFileThatCannotBeWrittenStillShowsTheReport) {
  script_.Key('x');
  std::string note;
  // The directory is missing and is not created, so opening the dump fails; the note then carries
  // the system's reason.
  const std::string dump = directory_ + "/no such directory/REELKPR.DMP";
  const std::string text = RunHaltReport(OpenDamage(), dump, &note);
  EXPECT_EQ(source_.frames.size(), 1u);
  EXPECT_EQ(runtime::ReportLines(text)[1], "ERROR IN OPEN");
  EXPECT_EQ(note, "The report could not be added to " + dump + ": No such file or directory.");
}

TEST_F(StopReportTest, TheHaltHandlerEndsWithExitCode255) {
  // HaltReport takes no path and writes REELKPR.DMP into the current directory.
  ASSERT_EQ(chdir(directory_.c_str()), 0);
  script_.Key(kKeyEnter);
  try {
    HaltReport(OpenDamage());
    FAIL() << "the halt report returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.code, runtime::kHaltExitCode);
  }
  // Leaves the directory before TearDown removes it, so later tests do not run in one that is
  // gone.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_NE(ReadFile(directory_ + "/REELKPR.DMP").find("ERROR CODE:36 INVALID DATA FILE\r\n"), std::string::npos);
}

TEST_F(StopReportTest, ACtrlBreakInTheHaltReportIsOnlyAKey) {
  // Records a failure if the break reaches the break handler; the report takes it as the key it
  // waits for.
  runtime::SetBreakHandler([] { FAIL() << "the stop window opened"; });
  script_.Bytes("\x03");
  std::string note;
  RunHaltReport(OpenDamage(), directory_ + "/REELKPR.DMP", &note);
  EXPECT_EQ(source_.frames.size(), 1u);
  EXPECT_FALSE(runtime::BreakPending());
}

grid::Expected DeviceWindowArt(const std::string& cause_row, const std::string& reason_row,
                               const std::string& action_row) {
  // The action row holds Retry at columns 41 to 45 and Abort at 47 to 51. Their first letters, at
  // 41 and 47, have colour 0x4E, foreground 14 on the box's background 4, which marks the keys
  // that choose them. The box is 40 by 6, and its shadow adds column 61 and row 15.
  grid::Expected want;
  want.top = 9;
  want.left = 21;
  want.text = {
      "╔══════════════════════════════════════╗¤",
      cause_row + "¤",
      "║ Error on disk during write           ║¤",
      reason_row + "¤",
      action_row + "¤",
      "╚══════════════════════════════════════╝¤",
      grid::Repeat("¤", 41),
  };
  const std::string box(40, 'r');
  want.colours = {box + "?",
                  box + "s",
                  box + "s",
                  box + "s",
                  "rrrrrrrrrrrrrrrrrrrryrrrrryrrrrrrrrrrrrr" + std::string("s"),
                  box + "s",
                  "?" + std::string(40, 's')};
  want.legend = {{'r', 0x4F}, {'y', 0x4E}, {'s', 0x00}};
  return want;
}

TEST_F(StopReportTest, TheDeviceErrorWindowNamesTheFileAndTheReason) {
  struct Case {
    int sys_errno;
    std::string cause_row;
    std::string reason_row;
  };
  // The cause row shows the file name without its path and the system's text for the error number.
  // The reason row has fewer wordings: EROFS and EIO have their own, the other three share General
  // failure.
  const Case cases[] = {
      {ENOSPC, "║ VIDEO.K01: No space left on device   ║", "║ General failure                      ║"},
      {EDQUOT, "║ VIDEO.K01: Disk quota exceeded       ║", "║ General failure                      ║"},
      {EFBIG, "║ VIDEO.K01: File too large            ║", "║ General failure                      ║"},
      {EROFS, "║ VIDEO.K01: Read-only file system     ║", "║ Write to write-protected disk        ║"},
      {EIO, "║ VIDEO.K01: Input/output error        ║", "║ CRC data error                       ║"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sys_errno);
    source_.frames.clear();
    source_.cursors.clear();
    script_.Key('r');
    EXPECT_EQ(DeviceErrorWindow({"/home/me/videos/VIDEO.K01", true, c.sys_errno}), runtime::DeviceAnswer::kRetry);
    ASSERT_EQ(source_.frames.size(), 1u);
    EXPECT_TRUE(grid::Matches(source_.frames[0],
                              DeviceWindowArt(c.cause_row, c.reason_row, "║ Action:           Retry Abort        ║")));
    EXPECT_TRUE(OutsideUnchanged(source_.frames[0], 9, 21, 15, 61));
    // Row 13 is the action row and column 30 the first cell after the word Action and its colon.
    EXPECT_EQ(source_.cursors[0], (Cursor{13, 30, true, CursorShape::kUnderline}));
    EXPECT_EQ(frame(), before_);
  }
}

TEST_F(StopReportTest, TheDeviceErrorWindowTakesRAndAInEitherCaseAndBeepsAtOthers) {
  struct Case {
    int key;
    runtime::DeviceAnswer answer;
  };
  for (const Case& c : {Case{'R', runtime::DeviceAnswer::kRetry}, Case{'a', runtime::DeviceAnswer::kAbort},
                        Case{'A', runtime::DeviceAnswer::kAbort}}) {
    SCOPED_TRACE(c.key);
    const int beeps = keyboard().beep_count();
    script_.Key('i').Key(kKeyEnter).Key(kKeyEsc).Key(c.key);
    EXPECT_EQ(DeviceErrorWindow({"/d/VIDEO.DAT", true, ENOSPC}), c.answer);
    EXPECT_EQ(keyboard().beep_count(), beeps + 3);
    EXPECT_EQ(frame(), before_);
  }
}

TEST_F(StopReportTest, AClickOnRetryOrAbortChoosesIt) {
  struct Case {
    const char* click;  // preceded by clicks beside the choices, which do nothing
    runtime::DeviceAnswer answer;
  };
  const Case cases[] = {{"\x1b[<0;41;13M", runtime::DeviceAnswer::kRetry},
                        {"\x1b[<0;45;13M", runtime::DeviceAnswer::kRetry},
                        {"\x1b[<0;47;13M", runtime::DeviceAnswer::kAbort},
                        {"\x1b[<0;51;13M", runtime::DeviceAnswer::kAbort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    const int beeps = keyboard().beep_count();
    // The gap between the choices, the cell after Abort, the row above Retry, and the right button
    // on Retry itself: none answers, and unlike wrong keys none beeps.
    script_.Bytes("\x1b[<0;46;13M\x1b[<0;52;13M\x1b[<0;41;12M\x1b[<2;41;13M").Bytes(c.click);
    EXPECT_EQ(DeviceErrorWindow({"/d/VIDEO.DAT", true, ENOSPC}), c.answer);
    EXPECT_EQ(keyboard().beep_count(), beeps);
    EXPECT_EQ(frame(), before_);
  }
}

TEST_F(StopReportTest, AbortEndsTheProgramAfterTheExitHooks) {
  // Static because the hook is not taken back and may run after this function has ended. For the
  // same reason it is set to 0 anew, and the count below is only a lower bound.
  static int hooks_run = 0;
  hooks_run = 0;
  runtime::AddExitHook([] { ++hooks_run; });
  script_.Key('A');
  try {
    AskAboutDeviceError({"/d/VIDEO.K01", true, ENOSPC});
    FAIL() << "Abort returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.code, runtime::kHaltExitCode);
  }
  EXPECT_GE(hooks_run, 1);
  // Retry returns to the caller, which repeats the write.
  script_.Key('R');
  EXPECT_EQ(AskAboutDeviceError({"/d/VIDEO.K01", true, ENOSPC}), runtime::DeviceAnswer::kRetry);
}

// A keyboard connected to no keys, or none handed to the screen stack at
// all: the windows neither wait nor halt for want of one.
TEST_F(StopReportTest, WithoutAKeyReaderTheWindowsStepAside) {
  for (const bool handed_over : {true, false}) {
    SCOPED_TRACE(handed_over ? "not connected" : "none handed over");
    keyboard().Attach(nullptr, nullptr, nullptr);
    SetScreenKeyboard(handed_over ? &keyboard() : nullptr);
    Stop("DISK FULL");
    // With nobody to ask, the answer Abort is returned to the caller; the program does not end
    // here as it does when the key is pressed.
    EXPECT_EQ(AskAboutDeviceError({"/d/VIDEO.K01", true, ENOSPC}), runtime::DeviceAnswer::kAbort);
    std::string note;
    const std::string text = RunHaltReport(OpenDamage(), directory_ + "/REELKPR.DMP", &note);
    EXPECT_EQ(runtime::ReportLines(text)[2], "ERROR CODE:36 INVALID DATA FILE");
    EXPECT_EQ(frame(), before_);
    EXPECT_NE(ReadFile(directory_ + "/REELKPR.DMP").find(text), std::string::npos);
  }
  SetScreenKeyboard(&keyboard());
}

}  // namespace
}  // namespace screen
