// The terminal back end on a real pseudo-terminal. Each test runs a small
// program in a child process under a minimal job-control shell (so that
// Ctrl-Z really stops it) and reads what the program wrote.

#include "screen/terminal/terminal.h"
#include "screen/terminal/terminal_control.h"

#include "runtime/break_flag.h"
#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/terminal/terminal_render.h"
#include "system_call_wait.h"
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace screen {
namespace {

// The markers go into the same stream as the drawing, so their position shows what was written
// before and after the event.
constexpr std::string_view kStoppedMarker = "[stopped]";
constexpr std::string_view kBreakMarker = "[break]";
// Kitty keyboard protocol: `>1u` pushes a set of modes on the terminal's stack, `<u` pops it. Each
// push needs its pop, or the user's shell is left with the changed keys.
constexpr std::string_view kKeyboardPush = "\x1b[>1u";
constexpr std::string_view kKeyboardPop = "\x1b[<u";

// How the child program starts.
struct ProgramSetup {
  bool keyboard_modes = false;              // push keyboard modes as the key reader does
  bool standard_streams_elsewhere = false;  // stdin and stdout not the terminal
};
// Set by PtyRun before the fork; the child reads its inherited copy, so nothing has to be passed
// through Shell.
ProgramSetup g_setup;
constexpr std::string_view kHeldMarker = "[held]";

// READY stands in row 1, so finding it proves that the top row was drawn; its letters share one
// attribute so that they can arrive as one unbroken run.
Frame TestFrame() {
  Frame f;
  for (Cell& cell : f.cells) cell = Cell{0xB0, 0x17};
  const char* ready = "READY";
  for (int i = 0; ready[i] != '\0'; ++i) f.At(1, 1 + i) = Cell{static_cast<std::uint8_t>(ready[i]), 0x1F};
  f.At(3, 3) = Cell{0xC9, 0x1E};
  for (int c = 4; c < 20; ++c) f.At(3, c) = Cell{0xCD, 0x1E};
  f.At(3, 20) = Cell{0xBB, 0x1E};
  // The last cell would scroll the screen if it were written with autowrap on. Its attribute also
  // sets the blink and bright bits.
  f.At(25, 80) = Cell{'Z', 0xCE};
  return f;
}

// Row 5 is inside both the full screen and the 24-row view, where it appears as row 4.
Cursor TestCursor() {
  Cursor cursor;
  cursor.visible = true;
  cursor.row = 5;
  cursor.column = 10;
  cursor.shape = CursorShape::kBlock;
  return cursor;
}

// The program under test: draws the test frame, then acts on keys the way
// the key reader does (held while the display is not usable):
// q quits, z suspends, a aborts, s raises SIGSEGV, x changes a cell.
[[noreturn]] void Program() {
  if (g_setup.standard_streams_elsewhere) {
    // stderr stays on the terminal; only input and normal output are moved away.
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
  }
  std::string message;
  const std::unique_ptr<Terminal> terminal = Terminal::Open(&message);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors that this forked child inherited from
    // the test program.
    _exit(runtime::kHaltExitCode);
  }
  const std::unique_ptr<Display> shown = terminal->MakeDisplay();
  // The active display is a plain pointer into `shown`. Program never returns, so the object
  // outlives every use.
  SetActiveDisplay(shown.get());
  if (g_setup.keyboard_modes) {
    // The first push is sent by hand. The registered pair is what later exit strings and the enter
    // string after a resume must contain.
    WriteToTerminal(kKeyboardPush);
    SetKeyboardModeSequences(kKeyboardPush, kKeyboardPop);
  }
  Display& display = ActiveDisplay();
  // Frame, cursor place and shape are all set before the single Present, so the start is one
  // frame; ChangedCellIsAllThatIsSent counts on that.
  display.Restore(TestFrame());
  const Cursor cursor = TestCursor();
  display.SetCursor(cursor.row, cursor.column);
  display.SetCursorShape(cursor.shape);
  display.ShowCursor(true);
  display.Present();
  // Keys read but not yet acted on, oldest first. They pile up while the display is not usable.
  std::string held;
  for (;;) {
    // The second descriptor lets something other than a key end the wait, such as the SIGINT that
    // the break test sends.
    pollfd fds[2] = {{terminal->input_fd(), POLLIN, 0}, {display.WakeFd(), POLLIN, 0}};
    // A signal may end the wait early; the held keys are looked at again
    // after every wait.
    const int ready = poll(fds, 2, -1);
    // Needed after every wait even when no cell was changed: after a resize the tests expect the
    // notice or the redraw without any key being sent.
    display.Present();
    if (runtime::BreakPending()) {
      runtime::CheckBreak();
      WriteToTerminal(kBreakMarker);
    }
    // poll returns -1 when a signal interrupts it, and revents then says nothing about the
    // keyboard.
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char buf[16];
      const ssize_t n = read(terminal->input_fd(), buf, sizeof buf);
      if (n > 0) held.append(buf, static_cast<std::size_t>(n));
      // Tells the test that the key was read while the terminal was too small, so that it can grow
      // the window knowing the key is already held.
      if (!display.Usable() && n > 0) WriteToTerminal(kHeldMarker);
    }
    // Usable is asked again before each key, because acting on one key can change the state for
    // the next.
    while (display.Usable() && !held.empty()) {
      const char key = held.front();
      held.erase(0, 1);
      switch (key) {
        case 'q': runtime::ExitProgram(0);
        case 'z':
          // The process stops inside this call; the Present after it runs once the shell has
          // continued the program, and brings the frame back.
          display.Suspend();
          display.Present();
          break;
        case 'a': std::abort();
        case 's': raise(SIGSEGV); break;
        case 'x':
          display.Put(12, 40, Cell{'X', 0x4F});
          display.Present();
          break;
        case 'f':  // frames without end, each one changing every cell
          // From one frame to the next each attribute moves on by one, also where n wraps from 255
          // to 0, so no cell can be left out as unchanged. The loop reads no more keys: only a
          // signal ends it.
          for (std::uint8_t n = 0;; ++n) {
            for (int i = 0; i < kCells; ++i) {
              display.Put(i / kColumns + 1, i % kColumns + 1,
                          Cell{static_cast<std::uint8_t>(0xB0 + (n + i) % 3), static_cast<std::uint8_t>(n + i)});
            }
            display.Present();
          }
        default: break;
      }
    }
  }
}

// A job-control shell of one job: runs Program in its own foreground
// process group, resumes it whenever it stops, and exits with its exit
// code (128 + the signal when it was killed).
[[noreturn]] void Shell() {
  // The shell is in the background while the program runs, and tcsetpgrp from a background group
  // would stop it with SIGTTOU.
  signal(SIGTTOU, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    // Child and parent both set the group and the foreground, so it is in place whichever of them
    // runs first.
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    // Restored only after tcsetpgrp, which the child may call from the background. The program
    // then runs with the default action, as under a real shell.
    signal(SIGTTOU, SIG_DFL);
    Program();
  }
  setpgid(pid, pid);
  tcsetpgrp(STDIN_FILENO, pid);
  for (;;) {
    int st = 0;
    // WUNTRACED makes waitpid report stops as well as the end; without it a Ctrl-Z would leave
    // both processes waiting.
    if (waitpid(pid, &st, WUNTRACED) < 0) _exit(99);
    if (WIFSTOPPED(st)) {
      // The shell takes the terminal, writes the marker and hands the terminal back before
      // SIGCONT. Continued any earlier, the program would wake in the background and could be
      // stopped again on touching the terminal.
      tcsetpgrp(STDIN_FILENO, getpgrp());
      const ssize_t ignored = write(STDOUT_FILENO, kStoppedMarker.data(), kStoppedMarker.size());
      (void)ignored;
      tcsetpgrp(STDIN_FILENO, pid);
      kill(-pid, SIGCONT);
      continue;
    }
    // Death by a signal becomes an ordinary exit code: SIGTERM (15) gives 143, which Finish passes
    // on to the test.
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
  }
}

// One run of the program on its own pseudo-terminal, with the test holding the master side. Output
// is read only inside WaitFor, ReadAtLeast and Finish, so between these calls the program can fill
// the terminal and block. out_ only grows, so positions found in it stay valid.
class PtyRun {
 public:
  PtyRun(int rows, int columns, ProgramSetup setup = {}) {
    // Must come before forkpty, which gives the child its copy.
    g_setup = setup;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // Empties the stdio buffers; otherwise the child would inherit pending test output and could
    // write it a second time.
    std::fflush(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // The abort and SIGSEGV cases would otherwise be free to leave core files behind.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // Fixes the variables that can sway the choice of colours, since the tests compare with the
      // 16-colour rendition whatever environment they are run from.
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");
      unsetenv("COLORTERM");
      Shell();
    }
  }
  // Does the clean-up when a failed ASSERT leaves a test before Finish. Closing the master then
  // hangs up the terminal for whatever still runs on it.
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }
  const std::string& out() const { return out_; }

  // Reads until `needle` appears at or after `from` (or the child ends, or
  // a generous safety limit passes); returns where it starts or npos.
  std::size_t WaitFor(std::string_view needle, std::size_t from = 0) {
    // Each round searches first, as the text may have been read already, then waits up to 100 ms:
    // about 30 seconds if nothing comes.
    for (int rounds = 0; rounds < 300; ++rounds) {
      const std::size_t at = out_.find(needle, from);
      if (at != std::string::npos) return at;
      if (!ReadSome(100)) return out_.find(needle, from);
    }
    return std::string::npos;
  }

  // Reads until at least `size` bytes have come (or the child ends).
  void ReadAtLeast(std::size_t size) {
    // Only rounds that brought nothing count, so a slow but steady stream is never cut off; the
    // limit is about 10 seconds of silence in total. `size` counts from the start of the run, not
    // from this call.
    for (int idle = 0; idle < 100 && out_.size() < size;) {
      const std::size_t before = out_.size();
      if (!ReadSome(100)) return;
      if (out_.size() == before) ++idle;
    }
  }

  void Send(std::string_view bytes) {
    const ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }

  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // Setting a new size on the master makes the kernel send SIGWINCH to the foreground group, as
    // a resized terminal window does.
    ioctl(master_, TIOCSWINSZ, &size);
  }

  void Signal(int sig) { kill(pid_, sig); }

  // Reads everything up to the end and returns the shell's exit code.
  int Finish() {
    // The output is drained before waiting for the shell: a program blocked on a full terminal
    // could not end, and waitpid would wait for ever.
    for (int rounds = 0; rounds < 300 && ReadSome(100);) {}
    int st = 0;
    waitpid(pid_, &st, 0);
    // Keeps the destructor from killing a process id that may belong to another process by now.
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // The program is the shell's child; signals from outside go to it.
  void SignalProgram(int sig) { kill(-ProgramGroup(), sig); }

  // Waits until the program is blocked inside a write to the terminal;
  // false if it never is.
  bool WaitUntilProgramBlockedWriting() const {
    // The program leads its own group, so the group number is also its process id and names its
    // entry in /proc.
    return WaitUntilBlockedIn(std::to_string(ProgramGroup()), {SYS_write, SYS_writev});
  }

 private:
  // Asks the terminal for its foreground group. That is the program while it runs, but the shell
  // itself for the moment between a stop and the resume.
  pid_t ProgramGroup() const { return tcgetpgrp(master_); }

  // False once the child side is closed.
  bool ReadSome(int wait_ms) {
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    // A timeout is not the end: the child may just be quiet.
    if (ready == 0) return true;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    // On Linux, reading the master fails with EIO once the child side is closed everywhere, so an
    // error counts as the end just as 0 does.
    if (n <= 0) return false;
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string out_;
};

const std::string kEnter = EnterSequence("");
const std::string kExit = ExitSequence("");

TEST(TerminalPty, DrawsTheFrameAndGivesTheTerminalBackOnExit) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos) << run.out();
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
  const std::string& out = run.out();
  const std::size_t exit_at = out.find(kExit);
  ASSERT_NE(exit_at, std::string::npos) << "the exit string was not written";
  EXPECT_EQ(out.find(kEnter), 0u) << "the enter string comes first";
  EXPECT_EQ(exit_at + kExit.size(), out.size()) << "nothing after the exit string";

  model::TerminalModel terminal;
  // The stream is fed in two parts because the exit string leaves the alternate screen: the frame
  // has to be compared before it, the restored modes after it.
  terminal.Feed(out.substr(0, exit_at));
  EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16), "");
  terminal.Feed(out.substr(exit_at));
  EXPECT_FALSE(terminal.alternate());
  EXPECT_TRUE(terminal.autowrap());
  EXPECT_TRUE(terminal.cursor_visible());
}

TEST(TerminalPty, MouseReportsAreAskedForUnlessTheSettingLeavesTheMouseToTheTerminal) {
  struct Case {
    const char* setting;  // REELKPR_MOUSE, or null for unset
    bool mouse;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}}) {
    if (c.setting != nullptr) setenv("REELKPR_MOUSE", c.setting, 1);
    PtyRun run(25, 80);  // the child takes the environment as it is now
    // Removed before the first assertion, which may leave the test, so that the setting cannot
    // leak into later runs.
    unsetenv("REELKPR_MOUSE");
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos);
    // Ends by signal rather than by key, so the exit string sent on that path is checked for the
    // mouse sequences too.
    run.SignalProgram(SIGTERM);
    run.Finish();
    const std::string& out = run.out();
    const std::string setting = c.setting != nullptr ? c.setting : "unset";
    EXPECT_EQ(out.find(EnterSequence("", c.mouse)), 0u) << setting;
    const std::string exit = ExitSequence("", CursorStyle::kDecscusr, c.mouse);
    // Without this the subtraction below could wrap around when too little was written.
    ASSERT_GE(out.size(), exit.size());
    EXPECT_EQ(out.substr(out.size() - exit.size()), exit) << setting;
    EXPECT_EQ(out.find("\x1b[?1000h") != std::string::npos, c.mouse) << setting;
    model::TerminalModel terminal;
    // The exit string is included this time, and mouse_off needs both mouse modes to be off after
    // it.
    terminal.Feed(out);
    EXPECT_TRUE(terminal.mouse_off()) << setting << ": mouse reports left on";
  }
}

TEST(TerminalPty, TooSmallAtStartIsRefusedWithoutTouchingTheTerminal) {
  struct Case {
    int rows, columns;
    const char* sizes;
  };
  // The last two cases are each one short in a single direction, which pins the limits at 24 rows
  // and 80 columns. The table gives rows first, the message columns first.
  const Case cases[] = {{20, 60, "at least 80 x 24; this one is 60 x 20"},
                        {23, 80, "at least 80 x 24; this one is 80 x 23"},
                        {25, 79, "at least 80 x 24; this one is 79 x 25"}};
  for (const Case& c : cases) {
    PtyRun run(c.rows, c.columns);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Finish(), 255) << c.rows << "x" << c.columns;
    EXPECT_NE(run.out().find(std::string("ReelKeeperMax needs a terminal of ") + c.sizes), std::string::npos)
        << run.out();
    EXPECT_NE(run.out().find("make the window larger"), std::string::npos) << run.out();
    // No escape byte at all means that nothing was switched which would need to be given back.
    EXPECT_EQ(run.out().find('\x1b'), std::string::npos) << "escape sequences written: " << run.out();
  }
}

// CSI 8 ; rows ; columns t asks the terminal to resize its window. It may ignore this, and the
// pseudo-terminal does unless the test calls Resize.
const std::string kGrowRequest = "\x1b[8;25;80t";
const std::string kShrinkRequest = "\x1b[8;24;80t";

TEST(TerminalPty, TwentyFourRowsThatDoNotGrowShowRowsTwoToTwentyFive) {
  PtyRun run(24, 80);
  ASSERT_TRUE(run.started());
  // The cursor of row 5 is on the terminal's row 4 once the frame is out.
  const std::size_t drawn = run.WaitFor("\x1b[4;10H\x1b[?25h");
  ASSERT_NE(drawn, std::string::npos) << run.out();
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
  const std::string& out = run.out();
  EXPECT_EQ(out.find(kEnter + kGrowRequest), 0u) << "the terminal was not asked to grow first";
  const std::size_t exit_at = out.find(kExit);
  ASSERT_NE(exit_at, std::string::npos);
  model::TerminalModel terminal;
  // Makes any cursor move to row 25 a fault, so drawing below the real screen is noticed as well.
  terminal.set_rows(24);
  terminal.Feed(out.substr(0, exit_at));
  EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16, 2), "");
  EXPECT_EQ(out.find("READY"), std::string::npos) << "row 1 was drawn on a 24-row terminal";
  EXPECT_EQ(out.substr(exit_at), kExit) << "a terminal that did not grow is not asked to shrink";
}

TEST(TerminalPty, ATerminalThatGrowsIsDrawnWholeAndGivenItsRowsBackOnEveryWayOut) {
  struct Case {
    const char* what;
    const char* key;  // sent to the program, or
    int signal;       // sent from outside
  };
  const Case cases[] = {{"q", "q", 0}, {"SIGTERM", nullptr, SIGTERM}, {"abort()", "a", 0}};
  for (const Case& c : cases) {
    PtyRun run(24, 80);
    ASSERT_TRUE(run.started());
    const std::size_t asked = run.WaitFor(kGrowRequest);
    ASSERT_NE(asked, std::string::npos) << c.what << ": " << run.out();
    run.Resize(25, 80);  // the terminal honours the request
    ASSERT_NE(run.WaitFor("READY", asked), std::string::npos) << c.what << ": row 1 never drawn";
    if (c.key != nullptr) run.Send(c.key);
    else run.SignalProgram(c.signal);
    run.Finish();
    const std::string& out = run.out();
    const std::size_t exit_at = out.find(kExit);
    ASSERT_NE(exit_at, std::string::npos) << c.what;
    EXPECT_EQ(out.substr(exit_at), kExit + kShrinkRequest) << c.what << ": the old size was not given back";
    model::TerminalModel terminal;
    // The model keeps 25 rows throughout, and what was drawn before the growth is fed too: the
    // later drawing has to put all of it right.
    terminal.Feed(out.substr(0, exit_at));
    EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16), "") << c.what;
    // Exactly one request to grow; the one to shrink comes after the exit string and is not fed.
    EXPECT_EQ(terminal.size_requests(), (std::vector<std::pair<int, int>>{{25, 80}})) << c.what;
  }
}

TEST(TerminalPty, ShrunkTo24RowsWhileRunningShowsTheViewNotTheNotice) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos);
  const std::size_t before = run.out().size();
  run.Resize(24, 80);
  // Redrawn whole through the view: the cursor of row 5 on the terminal's row 4.
  const std::string view_end = "\x1b[4;10H\x1b[?25h";
  const std::size_t view = run.WaitFor(view_end, before);
  ASSERT_NE(view, std::string::npos) << run.out().substr(before);
  run.Resize(25, 80);
  ASSERT_NE(run.WaitFor("READY", view), std::string::npos) << "row 1 not drawn again at 25 rows";
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
  const std::string& out = run.out();
  EXPECT_EQ(out.find(kTooSmallNotice, before), std::string::npos) << "the notice at 24 rows";
  // Reset the pen, hide the cursor, clear the screen: the start of a full redraw. The search goes
  // backwards from the end of the view, to the nearest such start.
  const std::string preamble = "\x1b[0m\x1b[?25l\x1b[2J";
  const std::size_t start = out.rfind(preamble, view);
  ASSERT_NE(start, std::string::npos);
  ASSERT_GT(start, before);
  model::TerminalModel terminal;
  terminal.set_rows(24);
  // A fresh model starts on the normal screen with autowrap on, and Mismatch would stop there.
  // Being blank otherwise, it also shows any cell that the redraw left out.
  terminal.Feed(kEnter);
  terminal.Feed(out.substr(start, view + view_end.size() - start));
  EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16, 2), "");
  EXPECT_EQ(out.substr(out.find(kExit)), kExit) << "a terminal the user resized is not asked to change";
}

TEST(TerminalPty, GrownTerminalShrinksOnCtrlZAndIsAskedAgainOnResume) {
  PtyRun run(24, 80);
  ASSERT_TRUE(run.started());
  const std::size_t asked = run.WaitFor(kGrowRequest);
  ASSERT_NE(asked, std::string::npos);
  run.Resize(25, 80);
  const std::size_t drawn = run.WaitFor("READY", asked);
  ASSERT_NE(drawn, std::string::npos);
  run.Send("z");
  const std::size_t stopped = run.WaitFor(kStoppedMarker, drawn);
  ASSERT_NE(stopped, std::string::npos);
  // Searching backwards from the marker accepts only an exit string that was written before the
  // program stopped.
  EXPECT_NE(run.out().rfind(kExit + kShrinkRequest, stopped), std::string::npos) << "not shrunk before stopping";
  // The test does not carry out the shrink, so the window still has 25 rows at the resume; the
  // request is expected all the same.
  EXPECT_NE(run.WaitFor(kEnter + kGrowRequest, stopped), std::string::npos) << "not asked again after fg";
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
}

TEST(TerminalPty, AUsersOwnResizeIsNotUndoneOnTheWayOut) {
  PtyRun run(24, 80);
  ASSERT_TRUE(run.started());
  const std::size_t asked = run.WaitFor(kGrowRequest);
  ASSERT_NE(asked, std::string::npos);
  // Differs from the 25 x 80 that was asked for, so the size now belongs to the user and the exit
  // string must end without a shrink request.
  run.Resize(30, 100);  // the user made it larger still
  ASSERT_NE(run.WaitFor("READY", asked), std::string::npos);
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
  const std::size_t exit_at = run.out().find(kExit);
  ASSERT_NE(exit_at, std::string::npos);
  EXPECT_EQ(run.out().substr(exit_at), kExit);
}

TEST(TerminalPty, ShrunkShowsTheNoticeHoldsKeysAndRedrawsWhenLargeAgain) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos);
  const std::size_t before_shrink = run.out().size();
  run.Resize(20, 60);
  const std::size_t notice = run.WaitFor(kTooSmallNotice, before_shrink);
  ASSERT_NE(notice, std::string::npos) << run.out().substr(before_shrink);
  EXPECT_NE(run.out().find("\x1b[10;17H", before_shrink), std::string::npos) << "notice not centred in 60 x 20";
  run.Send("q");  // must wait until the terminal is large enough
  // Waiting for the marker before growing is what makes the test meaningful: otherwise the key
  // might be read only after the window was large again.
  const std::size_t held = run.WaitFor(kHeldMarker, notice);
  ASSERT_NE(held, std::string::npos) << "the key was not held while too small";
  run.Resize(25, 80);
  const std::size_t redraw = run.WaitFor("READY", held);
  ASSERT_NE(redraw, std::string::npos) << "no full redraw after growing";
  // No second q is sent, so the program can end only by acting on the held one.
  EXPECT_EQ(run.Finish(), 0) << "the held key was acted on once large enough";

  // What follows the last full-redraw preamble is a whole frame.
  const std::string& out = run.out();
  const std::string preamble = "\x1b[0m\x1b[?25l\x1b[2J";
  const std::size_t start = out.rfind(preamble, redraw);
  ASSERT_NE(start, std::string::npos);
  ASSERT_GT(start, held);
  model::TerminalModel terminal;
  terminal.Feed(kEnter);
  terminal.Feed(out.substr(start, out.find(kExit, start) - start));
  EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16), "");
}

TEST(TerminalPty, CtrlZGivesTheTerminalBackAndFgRedraws) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos);
  const std::size_t before = run.out().size();
  run.Send("z");
  const std::size_t stopped = run.WaitFor(kStoppedMarker, before);
  ASSERT_NE(stopped, std::string::npos) << "the program did not stop";
  const std::size_t exit_at = run.out().find(kExit, before);
  ASSERT_NE(exit_at, std::string::npos);
  EXPECT_LT(exit_at, stopped) << "the terminal was given back before stopping";
  // The search starts at the marker, since the enter string from the start of the run would match
  // otherwise.
  const std::size_t again = run.WaitFor(kEnter, stopped);
  ASSERT_NE(again, std::string::npos) << "the terminal was not taken again";
  ASSERT_NE(run.WaitFor("READY", again), std::string::npos) << "no full redraw after the resume";
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
}

TEST(TerminalPty, ChangedCellIsAllThatIsSent) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  // The first frame ends with the cursor shown at its place.
  const std::string frame_end = "\x1b[5;10H\x1b[?25h";
  const std::size_t first = run.WaitFor(frame_end);
  ASSERT_NE(first, std::string::npos);
  const std::size_t before = first + frame_end.size();
  // Shows that nothing follows the first frame so far, so what comes after `before` is the answer
  // to the key.
  ASSERT_EQ(run.out().size(), before) << "more than one frame at the start";
  run.Send("x");
  const std::size_t at = run.WaitFor("X", before);
  ASSERT_NE(at, std::string::npos);
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
  const std::string frame = run.out().substr(before, run.out().find(kExit, before) - before);
  // Only differences from the pen are sent. The last cell drawn, (25,80), had 0xCE: blinking
  // yellow on red. 0x4F is white on the same red, so 25 ends the blink, 97 sets the foreground,
  // and no background code is needed. The cursor is hidden for the move and put back afterwards.
  EXPECT_EQ(frame, "\x1b[?25l\x1b[12;40H\x1b[25;97mX\x1b[5;10H\x1b[?25h");
}

TEST(TerminalPty, SignalsAndCrashesGiveTheTerminalBack) {
  struct Case {
    const char* what;
    const char* key;  // sent to the program, or
    int signal;       // sent from outside
    int want_exit;
  };
  const Case cases[] = {
      // clang-format off
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT},
      {"SIGBUS from outside", nullptr, SIGBUS, 128 + SIGBUS},
      {"abort()", "a", 0, 128 + SIGABRT},
      {"SIGSEGV raised", "s", 0, 128 + SIGSEGV},
      // clang-format on
  };
  for (const Case& c : cases) {
    PtyRun run(25, 80);
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos) << c.what;
    if (c.key != nullptr) run.Send(c.key);
    else run.SignalProgram(c.signal);
    // The exit code shows that the program still died of the signal, for example 143 for SIGTERM,
    // and did not turn it into a normal exit.
    EXPECT_EQ(run.Finish(), c.want_exit) << c.what;
    EXPECT_NE(run.out().find(kExit), std::string::npos) << c.what << ": terminal not given back";
  }
}

TEST(TerminalPty, LargerTerminalIsDrawnFromTheTopLeft) {
  struct Case {
    int rows, columns;
  };
  const Case cases[] = {{30, 100}, {25, 200}, {0, 0}};  // 0 x 0: the size is not known
  for (const Case& c : cases) {
    PtyRun run(c.rows, c.columns);
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos) << c.rows << "x" << c.columns;
    run.Send("q");
    EXPECT_EQ(run.Finish(), 0);
    const std::size_t exit_at = run.out().find(kExit);
    ASSERT_NE(exit_at, std::string::npos);
    // Stays at 25 x 80 whatever the real size is, so a frame that was centred or moved would show
    // as a fault or a mismatch.
    model::TerminalModel terminal;
    terminal.Feed(run.out().substr(0, exit_at));
    EXPECT_EQ(model::Mismatch(terminal, TestFrame(), TestCursor(), ColourMode::kColour16), "")
        << c.rows << "x" << c.columns;
  }
}

TEST(TerminalPty, UsesTheControllingTerminalWhenStandardStreamsAreNotIt) {
  ProgramSetup setup;
  setup.standard_streams_elsewhere = true;
  PtyRun run(25, 80, setup);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos) << "nothing drawn on /dev/tty";
  run.Send("q");  // read from /dev/tty too
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(run.out().find(kExit), std::string::npos);
}

TEST(TerminalPty, KeyboardModesArePoppedOnEveryWayOutAndPushedOnResume) {
  ProgramSetup setup;
  setup.keyboard_modes = true;
  const std::string exit_with_pop = ExitSequence(kKeyboardPop);
  {
    PtyRun run(25, 80, setup);
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos);
    run.Send("z");
    const std::size_t stopped = run.WaitFor(kStoppedMarker);
    ASSERT_NE(stopped, std::string::npos);
    const std::size_t given_back = run.out().find(exit_with_pop);
    // Also fails when the string is missing, because npos is larger than any position.
    EXPECT_LT(given_back, stopped) << "the pop is not in the exit string on Ctrl-Z";
    EXPECT_NE(run.WaitFor(EnterSequence(kKeyboardPush), stopped), std::string::npos)
        << "the push is not sent again on resume";
    run.Send("q");
    EXPECT_EQ(run.Finish(), 0);
    // Takes the last occurrence, as the first one belongs to the Ctrl-Z, and requires that nothing
    // follows it.
    EXPECT_EQ(run.out().rfind(exit_with_pop) + exit_with_pop.size(), run.out().size()) << "not popped on exit";
  }
  {
    PtyRun run(25, 80, setup);
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos);
    run.SignalProgram(SIGTERM);
    EXPECT_EQ(run.Finish(), 128 + SIGTERM);
    EXPECT_NE(run.out().find(exit_with_pop), std::string::npos) << "not popped on SIGTERM";
  }
}

TEST(TerminalPty, ASignalDuringAFrameWaitsUntilTheFrameIsOut) {
  for (int sig : {SIGTERM, SIGHUP}) {
    PtyRun run(25, 80);
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitFor("READY"), std::string::npos);
    run.Send("f");
    // Well into the stream of frames (each about 20 KB, more than the
    // pseudo-terminal holds), so the signal comes while a write is blocked.
    run.ReadAtLeast(400000);
    // Reading no more: the terminal fills up and the program blocks inside
    // a write, where the signal finds it.
    ASSERT_TRUE(run.WaitUntilProgramBlockedWriting()) << "signal " << sig;
    // The program cannot go on until Finish reads again; the blocked write then completes and the
    // rest of the frame must come before the exit string.
    run.SignalProgram(sig);
    EXPECT_EQ(run.Finish(), 128 + sig);
    const std::string& out = run.out();
    const std::size_t exit_at = out.rfind(kExit);
    ASSERT_NE(exit_at, std::string::npos);
    EXPECT_EQ(exit_at + kExit.size(), out.size());
    model::TerminalModel terminal;
    terminal.Feed(out.substr(0, exit_at));
    // A frame broken off in the middle would leave a cut sequence or character at the end, which
    // the model records as a fault.
    ASSERT_TRUE(terminal.faults().empty()) << "signal " << sig << ": " << terminal.faults().front();
  }
}

TEST(TerminalPty, SigintFromOutsideRaisesTheBreakFlag) {
  PtyRun run(25, 80);
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.WaitFor("READY"), std::string::npos);
  run.SignalProgram(SIGINT);
  // The marker is written only after CheckBreak has returned, so it shows both that the wait ended
  // and that the program went on.
  EXPECT_NE(run.WaitFor(kBreakMarker), std::string::npos) << "the wait was not woken with the break flag up";
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0) << "SIGINT must not end the program";
}

}  // namespace
}  // namespace screen
