#include "screen/terminal/terminal_control.h"

#include "runtime/break_flag.h"
#include "runtime/halt.h"
#include "screen/terminal/terminal_render.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace screen {
namespace {

// A string a signal handler can write: two buffers, the one in use named by
// an atomic index, so that replacing it never leaves a handler reading a
// half-written one.
class SignalSafeString {
 public:
  static constexpr std::size_t kCapacity = 1024;

  bool Set(std::string_view text) {
    if (text.size() > kCapacity) return false;
    const int next = 1 - current_.load(std::memory_order_relaxed);
    std::memcpy(buffers_[next], text.data(), text.size());
    lengths_[next] = text.size();
    current_.store(next, std::memory_order_release);
    return true;
  }
  const char* data() const { return buffers_[current_.load(std::memory_order_acquire)]; }
  std::size_t size() const { return lengths_[current_.load(std::memory_order_acquire)]; }

 private:
  char buffers_[2][kCapacity] = {};
  std::size_t lengths_[2] = {0, 0};
  std::atomic<int> current_{0};
};

constexpr std::size_t kMaxKeyboardSequence = 256;

int g_in_fd = -1;
int g_out_fd = -1;
termios g_cooked{};
std::atomic<bool> g_taken{false};
std::atomic<bool> g_open{false};  // taken once and not closed for good
std::atomic<bool> g_resize{false};
std::atomic<bool> g_resume{false};
int g_wake[2] = {-1, -1};
SignalSafeString g_enter;
SignalSafeString g_exit;
// The size asked for at start and the request to give the old one back;
// empty when the terminal was not asked to grow.
SignalSafeString g_grow;
SignalSafeString g_shrink;
std::atomic<int> g_grown_rows{0};
std::atomic<int> g_grown_columns{0};
bool g_hooks_installed = false;
CursorStyle g_style = CursorStyle::kDecscusr;
bool g_mouse = true;  // mouse reports asked for while the terminal is taken
std::string g_exit_extra;  // the keyboard's pop, kept to rebuild the exit string

struct sigaction g_suspend_action {};

// Writes all of `bytes` from a signal handler or normal code, without
// waiting on a full non-blocking descriptor for long.
bool RawWrite(int fd, const char* bytes, std::size_t size) {
  int busy = 0;
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && busy++ < 100) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

void Wake() {
  if (g_wake[1] < 0) return;
  const char byte = 1;
  const ssize_t ignored = write(g_wake[1], &byte, 1);
  (void)ignored;
}

// Takes the terminal again after a stop: the shell may have changed the
// modes meanwhile, so they are read again as the ones to give back.
void Retake() {
  if (!g_open.load()) return;
  if (!g_taken.exchange(true)) {
    termios cooked;
    if (tcgetattr(g_in_fd, &cooked) == 0) g_cooked = cooked;
    const termios raw = RawMode(g_cooked);
    tcsetattr(g_in_fd, TCSADRAIN, &raw);
    RawWrite(g_out_fd, g_enter.data(), g_enter.size());
    RawWrite(g_out_fd, g_grow.data(), g_grow.size());
  }
  g_resume.store(true);
  g_resize.store(true);
  Wake();
}

void OnResize(int) {
  const int saved = errno;
  g_resize.store(true);
  Wake();
  errno = saved;
}

void OnInterrupt(int) {
  const int saved = errno;
  runtime::RaiseBreak();
  Wake();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  Retake();
  errno = saved;
}

void OnSuspend(int) {
  const int saved = errno;
  const bool was_taken = g_taken.load();
  GiveTerminalBack();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // the process stops here until continued
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(SIGTSTP, &g_suspend_action, nullptr);
  if (was_taken) Retake();
  errno = saved;
}

// The handler was installed with SA_RESETHAND: raising the signal again
// after giving the terminal back ends the process with the default action
// once the handler returns (a fault re-executes and faults again).
void OnFatal(int sig) {
  GiveTerminalBack();
  raise(sig);
}

void GiveBackHook() { GiveTerminalBack(); }

bool InstallHandlers(std::string* error) {
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);  // without it a stack overflow just dies

  struct Entry {
    int sig;
    void (*handler)(int);
    unsigned flags;
  };
  const Entry entries[] = {
      {SIGWINCH, OnResize, SA_RESTART},
      {SIGINT, OnInterrupt, SA_RESTART},
      {SIGCONT, OnContinue, SA_RESTART},
      {SIGTSTP, OnSuspend, SA_RESTART},
      {SIGTERM, OnFatal, SA_RESETHAND},
      {SIGHUP, OnFatal, SA_RESETHAND},
      {SIGQUIT, OnFatal, SA_RESETHAND},
      {SIGSEGV, OnFatal, SA_RESETHAND | SA_ONSTACK},
      {SIGBUS, OnFatal, SA_RESETHAND | SA_ONSTACK},
      {SIGFPE, OnFatal, SA_RESETHAND | SA_ONSTACK},
      {SIGILL, OnFatal, SA_RESETHAND | SA_ONSTACK},
      {SIGABRT, OnFatal, SA_RESETHAND | SA_ONSTACK},
  };
  for (const Entry& e : entries) {
    struct sigaction action {};
    action.sa_handler = e.handler;
    sigemptyset(&action.sa_mask);
    // The event handlers must not interrupt each other halfway.
    if (e.handler != OnFatal) {
      sigaddset(&action.sa_mask, SIGWINCH);
      sigaddset(&action.sa_mask, SIGINT);
    }
    action.sa_flags = static_cast<int>(e.flags);
    if (sigaction(e.sig, &action, nullptr) != 0) {
      *error = std::string("cannot install the signal handlers: ") + std::strerror(errno);
      return false;
    }
    if (e.sig == SIGTSTP) g_suspend_action = action;
  }
  return true;
}

}  // namespace

termios RawMode(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool TakeTerminal(int in_fd, int out_fd, CursorStyle style, std::string* error) {
  if (g_open.load()) {
    *error = "the terminal is already taken";
    return false;
  }
  termios cooked;
  if (tcgetattr(in_fd, &cooked) != 0) {
    *error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("cannot make the wake pipe: ") + std::strerror(errno);
    return false;
  }
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_cooked = cooked;
  g_style = style;
  g_mouse = MouseFromEnvironment();
  if (g_enter.size() == 0) g_enter.Set(EnterSequence("", g_mouse));
  g_exit.Set(ExitSequence(g_exit_extra, g_style, g_mouse));
  if (!InstallHandlers(error)) return false;
  if (!g_hooks_installed) {
    runtime::AddExitHook(&GiveBackHook);
    std::atexit(&GiveBackHook);
    g_hooks_installed = true;
  }
  const termios raw = RawMode(cooked);
  if (tcsetattr(in_fd, TCSADRAIN, &raw) != 0) {
    *error = std::string("cannot set the terminal modes: ") + std::strerror(errno);
    return false;
  }
  g_open.store(true);
  g_taken.store(true);
  RawWrite(g_out_fd, g_enter.data(), g_enter.size());
  return true;
}

bool TerminalSize(int fd, int* rows, int* columns) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

void GiveTerminalBack() {
  if (!g_taken.exchange(false)) return;
  const int saved = errno;
  RawWrite(g_out_fd, g_exit.data(), g_exit.size());
  int rows = 0;
  int columns = 0;
  if (g_shrink.size() > 0 && TerminalSize(g_out_fd, &rows, &columns) && rows == g_grown_rows.load() &&
      columns == g_grown_columns.load()) {
    RawWrite(g_out_fd, g_shrink.data(), g_shrink.size());
  }
  tcsetattr(g_in_fd, TCSADRAIN, &g_cooked);
  errno = saved;
}

int AskTerminalToGrow(int rows, int columns, int wait_ms) {
  // Built in advance: the handlers only write them.
  const std::string cols = std::to_string(columns);
  g_grow.Set("\x1b[8;" + std::to_string(kRows) + ";" + cols + "t");
  g_shrink.Set("\x1b[8;" + std::to_string(rows) + ";" + cols + "t");
  g_grown_rows.store(kRows);
  g_grown_columns.store(columns);
  RawWrite(g_out_fd, g_grow.data(), g_grow.size());
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int now_rows = 0;
    int now_columns = 0;
    if (TerminalSize(g_out_fd, &now_rows, &now_columns) && now_rows >= kRows) return now_rows;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (spent >= wait_ms) return now_rows > 0 ? now_rows : rows;
    // The resize flag stays up for the display, which checks the size again.
    pollfd wake{g_wake[0], POLLIN, 0};
    poll(&wake, 1, static_cast<int>(wait_ms - spent));
    DrainTerminalWake();
  }
}

void ReleaseTerminal() {
  g_open.store(false);
  GiveTerminalBack();
}

bool TerminalTaken() { return g_taken.load(); }
int TerminalInFd() { return g_in_fd; }
int TerminalOutFd() { return g_out_fd; }

bool SetKeyboardModeSequences(std::string_view enter, std::string_view exit) {
  if (enter.size() > kMaxKeyboardSequence || exit.size() > kMaxKeyboardSequence) return false;
  g_exit_extra.assign(exit.data(), exit.size());
  g_enter.Set(EnterSequence(enter, g_mouse));
  g_exit.Set(ExitSequence(exit, g_style, g_mouse));
  return true;
}

bool WriteToTerminal(std::string_view bytes) {
  if (g_out_fd < 0) return false;
  // A handler that writes (the exit string on SIGTERM, the enter string on
  // SIGCONT) must not land inside an escape sequence of a frame cut short
  // by the signal: those signals wait until the whole frame is out.
  sigset_t block;
  sigemptyset(&block);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGINT}) sigaddset(&block, sig);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  const bool ok = RawWrite(g_out_fd, bytes.data(), bytes.size());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

int TerminalWakeFd() { return g_wake[0]; }

void DrainTerminalWake() {
  if (g_wake[0] < 0) return;
  char sink[64];
  while (read(g_wake[0], sink, sizeof sink) > 0) {}
}

bool TakeResizeEvent() { return g_resize.exchange(false); }
bool TakeResumeEvent() { return g_resume.exchange(false); }
bool TerminalEventPending() { return g_resize.load() || g_resume.load(); }

void SuspendProcess() {
  if (!g_open.load()) return;
  raise(SIGTSTP);
}

}  // namespace screen
