/*
 * Turns the terminal's input bytes into key, mouse, paste and suspend inputs, and settles the
 * keyboard protocol on the way. ReadInput polls and feeds the decoder, Front consumes the
 * terminal's own answers and shows the next input, and Wait and Peek loop over the two. Front
 * leaves that input queued: Wait takes it, Peek does not, so a peeked key comes again. Start sends
 * the queries whose answers later reach OnAnswer from inside Front.
 */
#include "screen/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "runtime/halt.h"
#include "runtime/options.h"
#include "screen/keyboard/keyboard.h"

namespace screen {

TerminalInput::TerminalInput(int in_fd, Clock& clock, Display* display, Writer write, ModeSetter set_modes,
                             std::int64_t esc_delay_ms)
    : in_fd_(in_fd),
      clock_(clock),
      display_(display),
      write_(std::move(write)),
      set_modes_(std::move(set_modes)),
      decoder_(esc_delay_ms) {}

void TerminalInput::Start() {
  protocol_ = Protocol::kAsking;
  std::string queries(kKittyQuery);
  queries += kAttributesQuery;
  if (write_ && write_(queries)) ++attributes_out_;
}

// Output is taken straight from the decoder and not through Front, so no protocol step runs and no
// new query goes out. A timeout, a read error or end of file just ends the wait; the program is
// not ended from here as ReadInput would.
void TerminalInput::SettleAnswers(std::int64_t max_ms) {
  const std::int64_t until = clock_.NowMs() + max_ms;
  for (;;) {
    while (decoder_.HasOutput()) {
      if (decoder_.Take().kind == DecodedInput::Kind::kDeviceAttributes && attributes_out_ > 0) {
        --attributes_out_;
      }
    }
    const std::int64_t left = until - clock_.NowMs();
    if (attributes_out_ == 0 || left <= 0) return;
    pollfd fd{in_fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0 || (fd.revents & POLLIN) == 0) return;
    char buffer[512];
    const ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), clock_.NowMs());
  }
}

void TerminalInput::Bell() {
  if (write_) write_("\a");
}

bool TerminalInput::Usable() const { return display_ == nullptr || display_->Usable(); }

// The order of the answers picks the protocol. Flags then attributes go from kAsking through
// kKittyAnswered to kKittyPushing, and the second attributes answer reaches kKitty; attributes
// alone lead straight to kModifyOtherKeys. Flags arriving in another state change nothing.
void TerminalInput::OnAnswer(const DecodedInput& answer) {
  if (answer.kind == DecodedInput::Kind::kKittyFlags) {
    if (protocol_ == Protocol::kAsking) protocol_ = Protocol::kKittyAnswered;
    return;
  }
  // The device attributes.
  if (attributes_out_ > 0) --attributes_out_;
  switch (protocol_) {
    case Protocol::kAsking:
      protocol_ = Protocol::kModifyOtherKeys;
      // The reset is handed over before the mode is switched on, so that a signal between the two
      // steps finds it already in the exit string.
      if (set_modes_) set_modes_(kModifyOtherKeysOn, kModifyOtherKeysOff);
      if (write_) write_(kModifyOtherKeysOn);
      break;
    case Protocol::kKittyAnswered: {
      protocol_ = Protocol::kKittyPushing;
      if (set_modes_) set_modes_(kKittyPush, kKittyPop);
      std::string push(kKittyPush);
      push += kAttributesQuery;
      if (write_ && write_(push)) ++attributes_out_;
      break;
    }
    case Protocol::kKittyPushing:
      protocol_ = Protocol::kKitty;
      decoder_.set_kitty(true);  // from here on Esc comes as CSI 27 u
      break;
    default: break;  // an answer nobody asked for
  }
}

std::optional<KeyInput> TerminalInput::Front() {
  while (decoder_.HasOutput()) {
    const DecodedInput& front = decoder_.Front();
    switch (front.kind) {
      case DecodedInput::Kind::kKey: return KeyInput::Key(front.value);
      case DecodedInput::Kind::kRefused: return KeyInput::Refused();
      case DecodedInput::Kind::kSuspend: return KeyInput{KeyInput::Kind::kSuspend, 0};
      case DecodedInput::Kind::kPaste: return KeyInput::Paste(front.text, front.value != 0);
      case DecodedInput::Kind::kBreak: return KeyInput{};  // the flag is up: wake the reader
      case DecodedInput::Kind::kMouse: {
        // The terminal's row; on 24 rows the view may start at row 2.
        const int top = display_ != nullptr ? display_->view_top() : 1;
        // With the view starting at display row 2, terminal row 3 becomes 3 + 2 - 1 = 4.
        return KeyInput::Mouse(front.value, front.row + top - 1, front.column);
      }
      case DecodedInput::Kind::kKittyFlags:
      case DecodedInput::Kind::kDeviceAttributes: OnAnswer(decoder_.Take()); break;
    }
  }
  return std::nullopt;
}

bool TerminalInput::ReadInput(int timeout_ms) {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  if (display_ != nullptr && display_->WakeFd() >= 0) {
    fds[1].fd = display_->WakeFd();
    count = 2;
  }
  int ready = poll(fds, count, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return false;
    TerminalGone();
  }
  bool woken = false;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    display_->Present();  // drains the wake descriptor, handles a resize or resume
    woken = true;
  }
  // Hang-up and error also go through read(), so bytes still buffered are decoded before end of
  // file ends the program.
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[512];
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n > 0) {
      std::int64_t now = clock_.NowMs();
      decoder_.Expire(now);  // a lone ESC whose delay ran out is not part of these bytes
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), now);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      TerminalGone();
    }
  }
  // Input that came along with the wake-up is already decoded; false makes Wait return an empty
  // input, and the next call finds the rest queued.
  return !woken;
}

// A negative timeout waits without limit; zero hands out only what is already decoded and returns
// before reading the descriptor.
KeyInput TerminalInput::Wait(std::int64_t timeout_ms) {
  const bool forever = timeout_ms < 0;
  const std::int64_t until = clock_.NowMs() + std::max<std::int64_t>(timeout_ms, 0);
  for (;;) {
    if (std::optional<KeyInput> input = Front(); input && Usable()) {
      decoder_.Take();
      return *input;
    }
    std::int64_t now = clock_.NowMs();
    std::optional<std::int64_t> due = decoder_.Deadline();
    if (due && now >= *due) {
      decoder_.Expire(now);
      continue;
    }
    if (!forever && now >= until) return KeyInput{};
    std::int64_t wait = forever ? -1 : until - now;
    // The nearer limit ends the poll: with 500 ms left and a lone Esc due in 30, it polls for 30
    // and the next pass expires the Esc. An unlimited wait is cut to 30 too.
    if (due) wait = wait < 0 ? *due - now : std::min(wait, *due - now);
    int poll_ms = wait < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait, INT_MAX));
    if (!ReadInput(poll_ms)) return KeyInput{};  // a signal or a display event
  }
}

std::optional<KeyInput> TerminalInput::Peek() {
  // Take in whatever has arrived, without waiting.
  for (;;) {
    pollfd fd{in_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
    ReadInput(0);
  }
  decoder_.Expire(clock_.NowMs());
  for (;;) {
    std::optional<KeyInput> input = Front();
    if (!input || !Usable()) return std::nullopt;
    if (input->kind != KeyInput::Kind::kNone) return input;
    decoder_.Take();  // a Ctrl-C: the break flag is already up
  }
}

void TerminalInput::TerminalGone() { runtime::ExitProgram(runtime::kHaltExitCode); }

}  // namespace screen
