/*
 * Checks how TerminalInput turns terminal bytes into key and mouse input, and which queries and
 * keyboard modes it sends back. The fixture holds both ends of a pipe: Send writes at one end,
 * Next reads through input_ at the other, and the two callbacks gather output in written_ and mode
 * pairs in modes_. Start begins the query exchange, so tests of the answers call it first and then
 * send the replies a terminal would give. Apart from the late answers, bytes are sent before the
 * read that needs them, because Next waits without limit.
 */
#include "screen/terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/break_flag.h"
#include "screen/keyboard/key_codes.h"
#include "screen/memory_display.h"
#include "system_call_wait.h"

namespace screen {
namespace {

// The terminal played by a pipe: the test writes what the terminal would
// send, and collects what the program writes to it.
class TerminalInputTest : public ::testing::Test {
 protected:
  TerminalInputTest() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    input_ = std::make_unique<TerminalInput>(
        read_fd_, clock_, nullptr,
        [this](std::string_view bytes) {
          written_ += bytes;
          return true;
        },
        [this](std::string_view enter, std::string_view exit) {
          modes_.emplace_back(enter, exit);
          return true;
        },
        25);
  }
  // TerminalGoneEndsTheProgram closes the write end itself and leaves -1 here, hence the check.
  // CheckBreak takes any Ctrl-C still pending, so that it does not reach the next test.
  ~TerminalInputTest() override {
    close(read_fd_);
    if (write_fd_ >= 0) close(write_fd_);
    runtime::CheckBreak();
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(write_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  KeyInput Next() { return input_->Wait(KeySource::kForever); }

  RealClock clock_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::string written_;
  std::vector<std::pair<std::string, std::string>> modes_;
  // Declared last, so it is destroyed before the clock it was given and the strings its callbacks
  // write to.
  std::unique_ptr<TerminalInput> input_;
};

// One write carries five inputs, so the decoder has to find the borders itself: the two UTF-8
// bytes c3 a9 (é) become the single code 0x82, and the 5 after the semicolon makes PgUp a
// Ctrl-PgUp.
TEST_F(TerminalInputTest, DecodesWhatTheTerminalSends) {
  Send("a\x1b[A\xc3\xa9\x1b[5;5~\r");
  const int expected[] = {'a', kKeyUp, 0x82, kKeyCtrlPgUp, kKeyEnter};
  for (int code : expected) EXPECT_EQ(Next(), KeyInput::Key(code));
}

// ESC also begins every escape sequence, so by itself it counts as the Esc key only when nothing
// follows in time. With the letter in the same write it is Alt-a instead. The literal is split
// there because "\x1ba" would be read as one hex escape.
TEST_F(TerminalInputTest, LoneEscArrivesOnceTheDelayHasPassed) {
  Send("\x1b");
  EXPECT_EQ(Next(), KeyInput::Key(kKeyEsc));
  // clang-format off
  Send("\x1b" "a");
  // clang-format on
  EXPECT_EQ(Next(), KeyInput::Key(AltLetter('a')));
}

// A program that ends right after starting must not leave the answers to
// its queries to be typed into the shell.
TEST_F(TerminalInputTest, SettlingOnTheWayOutTakesTheLateAnswersAndActsOnNone) {
  input_->Start();
  const std::string sent = written_;
  // Names this thread, the one about to block in SettleAnswers. It has to be built here, since
  // gettid inside the lambda would give the helper thread.
  const std::string settling = "self/task/" + std::to_string(gettid());
  std::thread late([this, settling] {
    // Late: once the settling waits for them.
    EXPECT_TRUE(WaitUntilBlockedIn(settling, {SYS_poll, SYS_ppoll, SYS_read, SYS_select, SYS_pselect6}));
    // clang-format off
    Send("\x1b[?1u" "x" "\x1b[?62;22c");
    // clang-format on
  });
  input_->SettleAnswers(2000);
  late.join();
  // An empty pipe shows that the x typed between the two answers was taken along with them.
  pollfd fd{read_fd_, POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 0), 0) << "bytes left for the shell";
  EXPECT_EQ(written_, sent) << "nothing new sent to the terminal";
  EXPECT_TRUE(modes_.empty()) << "no keyboard mode pushed";
}

TEST_F(TerminalInputTest, SettlingWithNothingOutReturnsAtOnce) {
  Send("y");
  input_->SettleAnswers(60 * 1000);  // no query out: must not wait a minute
  pollfd fd{read_fd_, POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 0), 1) << "a key typed without a query out is not taken";
}

// An empty KeyInput stands for no key.
TEST_F(TerminalInputTest, TimesOutWithoutInput) {
  EXPECT_EQ(input_->Wait(10), KeyInput{});
  EXPECT_FALSE(input_->Peek().has_value());
}

TEST_F(TerminalInputTest, PeekLeavesTheKeyWaiting) {
  Send("b");
  EXPECT_EQ(input_->Peek(), KeyInput::Key('b'));
  EXPECT_EQ(input_->Peek(), KeyInput::Key('b'));
  EXPECT_EQ(Next(), KeyInput::Key('b'));
}

// Ctrl-C is not delivered as a key: even a wait without limit returns empty, and the caller learns
// the reason from the break flag.
TEST_F(TerminalInputTest, CtrlCWakesTheReaderWithTheBreakFlagUp) {
  Send("\x03");
  EXPECT_EQ(Next(), KeyInput{});
  EXPECT_TRUE(runtime::CheckBreak());
}

// Start asks for the kitty state (?u) and then the device attributes (c). A ?0u reply before the
// attributes shows kitty support, so the mode is pushed and the attributes are asked for again;
// their second answer marks where kitty input begins. After that, 27;5u is key 27 with modifier 5,
// which is Ctrl-Esc.
TEST_F(TerminalInputTest, KittyAnswerPushesKittyAndDropsTheEscDelayAfterTheSecondAnswer) {
  input_->Start();
  EXPECT_EQ(written_, "\x1b[?u\x1b[c");
  written_.clear();
  Send("\x1b[?0u\x1b[?62;22cx");
  EXPECT_EQ(Next(), KeyInput::Key('x'));
  EXPECT_EQ(written_, "\x1b[>1u\x1b[c");
  ASSERT_EQ(modes_.size(), 1u);
  EXPECT_EQ(modes_[0].first, "\x1b[>1u");
  EXPECT_EQ(modes_[0].second, "\x1b[<u");
  EXPECT_FALSE(input_->kitty());  // input before the second answer may be legacy
  Send("\x1b[?62;22c\x1b[27u\x1b[27;5u\x1b[13;5u");
  EXPECT_EQ(Next(), KeyInput::Key(kKeyEsc));
  EXPECT_TRUE(input_->kitty());
  EXPECT_EQ(Next(), KeyInput::Key(kKeyCtrlEsc));
  EXPECT_EQ(Next(), KeyInput::Key(kKeyCtrlEnter));
}

// The attributes answer arrives with no ?u reply before it, which rules kitty out.
TEST_F(TerminalInputTest, WithoutKittyAsksForModifyOtherKeys) {
  input_->Start();
  written_.clear();
  Send("\x1b[?1;2c\x1b[27;5;13~");
  EXPECT_EQ(Next(), KeyInput::Key(kKeyCtrlEnter));
  EXPECT_FALSE(input_->kitty());
  EXPECT_TRUE(input_->modify_other_keys());
  EXPECT_EQ(written_, "\x1b[>4;2m");
  ASSERT_EQ(modes_.size(), 1u);
  EXPECT_EQ(modes_[0].first, "\x1b[>4;2m");
  EXPECT_EQ(modes_[0].second, "\x1b[>4m");
}

// Mouse reports give button;column;row, while KeyInput::Mouse takes the row first. With the view
// starting on row 2, terminal row 24 is display row 24 + 2 - 1 = 25.
TEST_F(TerminalInputTest, MouseRowsAreTheDisplaysInA24RowViewThatStartsOnRow2) {
  MemoryDisplay shown;
  input_->set_display(&shown.display());
  shown.display().Present();
  Send("\x1b[<0;7;1M");
  EXPECT_EQ(Next(), KeyInput::Mouse(KeyInput::kMouseLeft, 1, 7)) << "all 25 rows shown";
  shown.back_end().set_shown_rows(24);  // nothing to keep in sight: rows 2-25
  shown.display().Present();
  ASSERT_EQ(shown.display().view_top(), 2);
  Send("\x1b[<0;7;1M\x1b[<65;80;24M");
  EXPECT_EQ(Next(), KeyInput::Mouse(KeyInput::kMouseLeft, 2, 7));
  EXPECT_EQ(Next(), KeyInput::Mouse(KeyInput::kMouseWheelDown, 25, 80));
  // The display is a local that dies before input_, so the pointer is taken back.
  input_->set_display(nullptr);
}

TEST_F(TerminalInputTest, BellRingsTheTerminal) {
  input_->Bell();
  EXPECT_EQ(written_, "\a");
}

TEST_F(TerminalInputTest, KeysWaitWhileTheDisplayIsTooSmall) {
  auto back_end = std::make_unique<MemoryBackEnd>();
  // The display takes over the back end, so this pointer is good only while the display lives.
  MemoryBackEnd* memory = back_end.get();
  Display display(std::move(back_end));
  TerminalInput input(read_fd_, clock_, &display, nullptr, nullptr, 25);
  memory->set_usable(false);
  Send("pq");
  EXPECT_EQ(input.Wait(20), KeyInput{});
  EXPECT_FALSE(input.Peek().has_value());
  memory->set_usable(true);
  EXPECT_EQ(input.Wait(KeySource::kForever), KeyInput::Key('p'));
  EXPECT_EQ(input.Wait(KeySource::kForever), KeyInput::Key('q'));
}

TEST_F(TerminalInputTest, TerminalGoneEndsTheProgram) {
  close(write_fd_);
  // Keeps the destructor from closing the descriptor twice.
  write_fd_ = -1;
  EXPECT_EXIT(Next(), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace screen
