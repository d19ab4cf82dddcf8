/*
 * Drives a Keyboard with scripted keys and raw terminal bytes on a fake clock, and checks both
 * what a read returns and what it does on the way: alerts, help, idle hook, beeps, blanking and
 * the break handler. ScriptKeys supplies the input and moves the clock through its idle stretches,
 * the Keyboard shows its Display before it waits, and RecordingBackEnd keeps the frames for later
 * checks. Handlers and hooks without captures reach their test through globals or statics, which
 * each test sets up first. The last tests cover the link to the screen stack and a read with no
 * source.
 */
#include "screen/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/break_flag.h"
#include "runtime/halt.h"
#include "runtime/options.h"
#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/script_keys.h"
#include "screen/memory_display.h"
#include "screen/program_keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

// Remembers every frame it is shown, so a test can tell whether the display
// was blanked at some point during a read.
class RecordingBackEnd : public DisplayBackEnd {
 public:
  void Show(const Frame& frame, const Cursor& cursor, bool) override {
    frames.push_back(frame);
    cursors.push_back(cursor);
  }
  bool BlackAndWhite() const override { return false; }
  void Suspend() override { ++suspends; }

  // A frame counts as blank only if all its cells are spaces with attribute 0x00; spaces in any
  // other attribute do not count.
  bool ShowedBlank() const {
    for (const Frame& frame : frames) {
      bool blank = true;
      for (const Cell& cell : frame.cells) blank = blank && cell == Cell{' ', 0x00};
      if (blank) return true;
    }
    return false;
  }

  std::vector<Frame> frames;
  std::vector<Cursor> cursors;
  int suspends = 0;
};

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() : script(clock) {
    auto back_end = std::make_unique<RecordingBackEnd>();
    shown = back_end.get();
    display = std::make_unique<Display>(std::move(back_end));
    keyboard.Attach(&script, &clock, display.get());
    keyboard.set_bell([this] { ++bells; });
  }
  // The break handler is not part of the fixture and may use g_keyboard, so it is removed while
  // the keyboard still exists. CheckBreak then takes a Ctrl-C left pending.
  ~KeyboardTest() override {
    runtime::SetBreakHandler(nullptr);
    runtime::CheckBreak();
  }

  // Has to stay ahead of script, which is constructed from it.
  FakeClock clock;
  ScriptKeys script;
  // Points into the back end that display owns, so it is valid as long as display is.
  RecordingBackEnd* shown = nullptr;
  std::unique_ptr<Display> display;
  Keyboard keyboard;
  int bells = 0;
};

struct AlertCase {
  const char* name;
  std::vector<std::pair<int, int>> alerts;  // (a, b); a == b: one key
  int key;
  bool alerted;
};

// An alerted key is returned as Enter, while last_key keeps the real code and alerted tells the
// two apart. That matters most for the last row: Enter comes back as Enter either way, and only
// alerted shows that it was in the table. Ranges include both ends and may be given in either
// order.
TEST_F(KeyboardTest, AlertTableHandsEnterForAlertedKeys) {
  const AlertCase cases[] = {
      {"no alerts", {}, kKeyCtrlEnter, false},
      {"one key", {{kKeyCtrlEnter, kKeyCtrlEnter}}, kKeyCtrlEnter, true},
      {"another key", {{kKeyCtrlEnter, kKeyCtrlEnter}}, kKeyCtrlEsc, false},
      {"range low end", {{kKeyF1, kKeyF5}}, kKeyF1, true},
      {"range high end", {{kKeyF1, kKeyF5}}, kKeyF5, true},
      {"range reversed", {{kKeyF5, kKeyF1}}, FunctionKey(3), true},
      {"just past the range", {{kKeyF1, kKeyF5}}, FunctionKey(6), false},
      {"second slot", {{kKeyCtrlEsc, kKeyCtrlEsc}, {kKeyCtrlEnter, kKeyCtrlEnter}}, kKeyCtrlEnter, true},
      {"printable range", {{'a', 'z'}}, 'q', true},
      {"Enter itself alerted", {{kKeyEnter, kKeyEnter}}, kKeyEnter, true},
  };
  for (const AlertCase& c : cases) {
    // One keyboard serves all the rows, so alerts from the row before must go first.
    keyboard.ClearAlerts();
    for (auto [a, b] : c.alerts) {
      if (a == b) keyboard.AlertKey(a);
      else keyboard.AlertKeys(a, b);
    }
    script.Key(c.key);
    int received = keyboard.ReadKey();
    EXPECT_EQ(received, c.alerted ? kKeyEnter : c.key) << c.name;
    EXPECT_EQ(keyboard.alerted(), c.alerted) << c.name;
    EXPECT_EQ(keyboard.last_key(), c.key) << c.name;
  }
}

// The loop fills the table with consecutive codes from F1 on. F16 arriving as Enter shows that the
// last slot works, and Ctrl-Enter arriving as itself shows that the extra alert was dropped
// without pushing out another.
TEST_F(KeyboardTest, FullAlertTableIgnoresTheSeventeenthAlert) {
  for (int i = 0; i < Keyboard::kAlertSlots; ++i) keyboard.AlertKey(FunctionKey(1) + i);
  keyboard.AlertKey(kKeyCtrlEnter);  // no slot left
  script.Keys({FunctionKey(16), kKeyCtrlEnter});
  EXPECT_EQ(keyboard.ReadKey(), kKeyEnter);
  EXPECT_TRUE(keyboard.alerted());
  EXPECT_EQ(keyboard.ReadKey(), kKeyCtrlEnter);
  EXPECT_FALSE(keyboard.alerted());

  // F1 held the first slot, so getting it back unchanged shows that the old entries are gone, and
  // Ctrl-Enter now finds room.
  keyboard.ClearAlerts();  // empties every slot
  keyboard.AlertKey(kKeyCtrlEnter);
  script.Keys({FunctionKey(1), kKeyCtrlEnter});
  EXPECT_EQ(keyboard.ReadKey(), FunctionKey(1));
  EXPECT_EQ(keyboard.ReadKey(), kKeyEnter);
}

// Both keys would be changed or swallowed by ReadKey: Esc is alerted, and F1 has a topic.
// ReadPlainKey returns them as they are but still records last_key.
TEST_F(KeyboardTest, PlainReadIgnoresAlertsAndHelp) {
  keyboard.AlertKey(kKeyEsc);
  keyboard.set_help_topic_source([] { return std::string("ADD     "); });
  script.Keys({kKeyEsc, kKeyF1});
  EXPECT_EQ(keyboard.ReadPlainKey(), kKeyEsc);
  EXPECT_EQ(keyboard.last_key(), kKeyEsc);
  EXPECT_EQ(keyboard.ReadPlainKey(), kKeyF1);
}

std::vector<std::string> g_help_shown;

// With a topic, ReadKey swallows F1 or Shift-F1 and goes on to the next key, even if no hook is
// set to show the help. A topic of blanks counts as none, and then F1 is an ordinary key. The x
// after each key is read in both branches, so no input is left over for the next case.
TEST_F(KeyboardTest, HelpKeyIsConsumedOnlyWithATopic) {
  struct HelpCase {
    const char* name;
    std::string topic;
    bool hook;
    int key;
    bool consumed;
  };
  const HelpCase cases[] = {
      {"F1 with a topic", "ADD     ", true, kKeyF1, true},
      {"Shift-F1 with a topic", "TITLE   ", true, kKeyShiftF1, true},
      {"F1 with a blank topic", "        ", true, kKeyF1, false},
      {"F1 with no topic", "", true, kKeyF1, false},
      {"F1 with a topic, no help window yet", "MAIN    ", false, kKeyF1, true},
      {"F2 with a topic", "ADD     ", true, FunctionKey(2), false},
  };
  // Static so that the lambda can read it without a capture.
  static std::string topic;
  keyboard.set_help_topic_source([] { return topic; });
  for (const HelpCase& c : cases) {
    topic = c.topic;
    g_help_shown.clear();
    keyboard.set_help_hook(c.hook ? [](const std::string& t) { g_help_shown.push_back(t); }
                                  : Keyboard::HelpHook{nullptr});
    // The case before ended with x as the last key, which would let the check below pass without a
    // new read.
    keyboard.set_last_key(0);
    script.Keys({c.key, 'x'});
    int first = keyboard.ReadKey();
    if (c.consumed) {
      EXPECT_EQ(first, 'x') << c.name;
      EXPECT_EQ(keyboard.last_key(), 'x') << c.name;
      EXPECT_EQ(g_help_shown, c.hook ? std::vector<std::string>{c.topic} : std::vector<std::string>{}) << c.name;
    } else {
      EXPECT_EQ(first, c.key) << c.name;
      EXPECT_TRUE(g_help_shown.empty()) << c.name;
      EXPECT_EQ(keyboard.ReadKey(), 'x') << c.name;
    }
  }
}

// Looking ahead decodes the whole sequence yet leaves the key in place, so repeated calls agree
// and ReadKey still gets it. The result 0 means that no key is waiting.
TEST_F(KeyboardTest, WaitingKeyIsTranslatedButNotTaken) {
  EXPECT_EQ(keyboard.WaitingKey(), 0);  // nothing waiting, and no throw
  script.Bytes("\x1b[5;5~").Key('a');
  EXPECT_EQ(keyboard.WaitingKey(), kKeyCtrlPgUp);
  EXPECT_EQ(keyboard.WaitingKey(), kKeyCtrlPgUp);
  EXPECT_EQ(keyboard.ReadKey(), kKeyCtrlPgUp);
  EXPECT_EQ(keyboard.WaitingKey(), 'a');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(keyboard.WaitingKey(), 0);
}

int g_idle_calls = 0;
// Returning -1 asks for no further call during the same wait.
std::int64_t CountIdle(std::int64_t) {
  ++g_idle_calls;
  return -1;
}

// The keys a and b are ready at once, so the reader has no pause in which to run the hook; the 500
// ms before c make one.
TEST_F(KeyboardTest, IdleHookRunsOnlyWhenNothingIsTypedAhead) {
  g_idle_calls = 0;
  keyboard.set_idle_hook(&CountIdle);
  script.Keys({'a', 'b'}).Idle(500).Key('c');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(keyboard.ReadKey(), 'b');
  EXPECT_EQ(g_idle_calls, 0);  // typed ahead: no wait, no hook
  EXPECT_EQ(keyboard.ReadKey(), 'c');
  EXPECT_GE(g_idle_calls, 1);
  keyboard.set_idle_hook(nullptr);
  const int calls = g_idle_calls;
  script.Idle(500).Key('d');
  EXPECT_EQ(keyboard.ReadKey(), 'd');
  EXPECT_EQ(g_idle_calls, calls);
}

// Looking ahead normally takes nothing, but input that yields no key is removed with a beep, so
// that the b behind it can be seen.
TEST_F(KeyboardTest, WaitingInputWithoutAKeyIsDropped) {
  script.Bytes("\xe2\x82\xac").Key('b');  // the euro sign: not in the code page
  EXPECT_EQ(keyboard.WaitingKey(), 'b');
  EXPECT_EQ(keyboard.beep_count(), 1);
  EXPECT_EQ(keyboard.ReadKey(), 'b');
}

TEST_F(KeyboardTest, RefusedCharacterBeepsAndIsNoKey) {
  // clang-format off
  script.Bytes("\xe2\x82\xac" "x");
  // clang-format on
  EXPECT_EQ(keyboard.ReadKey(), 'x');
  EXPECT_EQ(keyboard.beep_count(), 1);
  EXPECT_EQ(bells, 1);
}

// The pause runs on the fake clock, so it can be checked to the millisecond.
TEST_F(KeyboardTest, BeepRingsTheBellThenPauses) {
  std::int64_t start = clock.NowMs();
  keyboard.Beep();
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(keyboard.bell_count(), 1);
  EXPECT_EQ(clock.NowMs() - start, 160);
}

// beep_count counts the calls and bell_count only the rings. The pause stays when beeps are off,
// so two calls take 2 x 160 = 320 ms.
TEST_F(KeyboardTest, BeepWithBeepsOffIsOnlyThePause) {
  keyboard.set_beeps_on(false);
  std::int64_t start = clock.NowMs();
  keyboard.Beep();
  keyboard.Beep();
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(keyboard.bell_count(), 0);
  EXPECT_EQ(keyboard.beep_count(), 2);
  EXPECT_EQ(clock.NowMs() - start, 320);
}

TEST_F(KeyboardTest, OptionsSetBlankingAndBeeps) {
  runtime::Options options;
  options.blank_delay_ticks = 1092;
  options.beeps = false;
  keyboard.UseOptions(options);
  EXPECT_EQ(keyboard.blanking_ticks(), 1092);
  EXPECT_FALSE(keyboard.beeps_on());
  EXPECT_EQ(Keyboard().blanking_ticks(), 10920);  // without V: 10 minutes
}

// 61000 ms of idling passes the 60000 ms limit, so the display goes blank. The Enter only wakes
// it, and b is the first key returned. The last frame and cursor must match what was set before,
// which shows that blanking does not lose the contents.
TEST_F(KeyboardTest, DisplayBlanksAfterTheDelayAndTheWakingKeyIsThrownAway) {
  keyboard.set_blanking_ticks(1092);  // V=1: one minute
  display->Put(3, 4, Cell{'Q', 0x1F});
  display->SetCursor(5, 6);
  display->ShowCursor(true);
  script.Idle(61000).Key(kKeyEnter).Key('b');
  EXPECT_EQ(keyboard.ReadKey(), 'b');
  EXPECT_TRUE(shown->ShowedBlank());
  EXPECT_FALSE(keyboard.blanked());
  EXPECT_EQ(keyboard.last_key(), 'b');
  ASSERT_FALSE(shown->frames.empty());
  EXPECT_EQ(shown->frames.back().At(3, 4), (Cell{'Q', 0x1F}));
  EXPECT_EQ(shown->cursors.back().row, 5);
  EXPECT_EQ(shown->cursors.back().column, 6);
  EXPECT_TRUE(shown->cursors.back().visible);
}

// At 59990 ms the limit has not been reached, so the a is a normal key and not a waking one.
TEST_F(KeyboardTest, KeyJustBeforeTheDelayIsNotThrownAway) {
  keyboard.set_blanking_ticks(1092);
  script.Idle(60000 - 10).Key('a');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_FALSE(shown->ShowedBlank());
}

// The pauses add up to 100000 ms, but neither passes 60000 ms by itself. Without a fresh start at
// a, the display would go blank before b.
TEST_F(KeyboardTest, EachKeyStartsTheDelayAgain) {
  keyboard.set_blanking_ticks(1092);
  script.Idle(50000).Key('a').Idle(50000).Key('b');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(keyboard.ReadKey(), 'b');
  EXPECT_FALSE(shown->ShowedBlank());
}

// Zero switches blanking off; it does not mean at once. Ten hours of idling would pass any delay
// the other tests set.
TEST_F(KeyboardTest, DelayZeroNeverBlanks) {
  keyboard.set_blanking_ticks(0);
  script.Idle(10LL * 3600 * 1000).Key('a');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_FALSE(shown->ShowedBlank());
}

// The ESC byte could be the start of a sequence, so the read has to let the delay pass on the
// clock before it returns Esc.
TEST_F(KeyboardTest, LoneEscFromTheTerminalArrivesAfterTheDelay) {
  script.Bytes("\x1b").Key('a');
  std::int64_t start = clock.NowMs();
  EXPECT_EQ(keyboard.ReadKey(), kKeyEsc);
  EXPECT_GE(clock.NowMs() - start, KeyDecoder::kDefaultEscDelayMs);
  EXPECT_EQ(keyboard.ReadKey(), 'a');
}

Keyboard* g_keyboard = nullptr;
std::vector<int> g_stop_window_keys;

// The handler runs inside the outer ReadKey and does a read of its own, which takes the Enter. The
// outer read then carries on and gets z, so reads must cope with being nested like this.
TEST_F(KeyboardTest, CtrlCRunsTheBreakHandlerWhileWaiting) {
  g_keyboard = &keyboard;
  g_stop_window_keys.clear();
  runtime::SetBreakHandler([] { g_stop_window_keys.push_back(g_keyboard->ReadPlainKey()); });
  script.Bytes("\x03").Key(kKeyEnter).Key('z');
  EXPECT_EQ(keyboard.ReadKey(), 'z');  // the reader goes on waiting after the window
  EXPECT_EQ(g_stop_window_keys, std::vector<int>{kKeyEnter});
  EXPECT_FALSE(runtime::BreakPending());
}

// Takes in a Ctrl-C while it is peeked at, as the terminal's reader does
// when the byte has just come: the break flag goes up and no input is left.
// A hook that wants to be called again after a pause (a checkpoint after
// a few seconds without a key): the wait times out for it, on the fake
// clock, and it sees how long the wait has lasted.
std::vector<std::int64_t> g_waited;
// Returns the milliseconds until the next call: 3000 when called at 0, then -1 at 3000 to end the
// calls for this wait.
std::int64_t AgainAfterThreeSeconds(std::int64_t waited_ms) {
  g_waited.push_back(waited_ms);
  return waited_ms < 3000 ? 3000 - waited_ms : -1;
}

// The hook runs once as the wait begins and again at 3000 ms if no key has come. A key at exactly
// 3000 ms wins over the second call, while one at 3001 ms is too late to prevent it. The 20000 ms
// case shows that -1 stops the calls for the rest of the wait.
TEST_F(KeyboardTest, IdleHookIsCalledAgainWhenTheWaitItAskedForHasPassed) {
  keyboard.set_idle_hook(&AgainAfterThreeSeconds);
  struct Case {
    std::int64_t pause_ms;
    std::vector<std::int64_t> waited;
  };
  for (const Case& c : {Case{1000, {0}}, Case{3000, {0}}, Case{3001, {0, 3000}}, Case{20000, {0, 3000}}}) {
    SCOPED_TRACE(c.pause_ms);
    g_waited.clear();
    script.Idle(c.pause_ms).Key('k');
    EXPECT_EQ(keyboard.ReadKey(), 'k');
    EXPECT_EQ(g_waited, c.waited);
  }
  keyboard.set_idle_hook(nullptr);
}

// Raises the break on the first Peek only and reports no input. Wait notes whether the break is
// still up at that moment, then returns z so that the read can end.
class CtrlCWhilePeeked : public KeySource {
 public:
  KeyInput Wait(std::int64_t) override {
    waited_with_break_up = runtime::BreakPending();
    return KeyInput::Key('z');
  }
  std::optional<KeyInput> Peek() override {
    if (!peeked_) runtime::RaiseBreak();
    peeked_ = true;
    return std::nullopt;
  }
  bool waited_with_break_up = false;

 private:
  bool peeked_ = false;
};

int g_breaks = 0;

// With an idle hook set, the reader peeks before it waits, and the Ctrl-C comes up in that gap.
// The handler has to run before Wait is entered, or a real terminal would sit waiting for a key
// with the break unanswered.
TEST_F(KeyboardTest, CtrlCTakenInWhileLookingAheadRunsTheBreakHandlerBeforeWaiting) {
  CtrlCWhilePeeked source;
  keyboard.Attach(&source, &clock, display.get());
  keyboard.set_idle_hook(&CountIdle);  // the look ahead comes before the idle work
  g_breaks = 0;
  runtime::SetBreakHandler([] { ++g_breaks; });
  EXPECT_EQ(keyboard.ReadKey(), 'z');
  EXPECT_EQ(g_breaks, 1);
  EXPECT_FALSE(source.waited_with_break_up) << "the reader waited for a key with the Ctrl-C not acted on";
  keyboard.set_idle_hook(nullptr);
  // The source is a local that dies before the keyboard, so the script is attached again.
  keyboard.Attach(&script, &clock, display.get());
}

// After 70000 ms the display is blank. Ctrl-C wakes it before the handler runs, so a stop window
// would be seen, and since the display is awake by then, the k is returned and not thrown away.
TEST_F(KeyboardTest, CtrlCWakesABlankedDisplayBeforeTheStopWindow) {
  keyboard.set_blanking_ticks(1092);
  display->Put(1, 1, Cell{'S', 0x4F});
  // Starts out true, so the test also fails if the handler does not run.
  static bool blank_in_window = true;
  g_keyboard = &keyboard;
  runtime::SetBreakHandler([] { blank_in_window = g_keyboard->blanked(); });
  script.Idle(70000).Bytes("\x03").Key('k');
  EXPECT_EQ(keyboard.ReadKey(), 'k');
  EXPECT_TRUE(shown->ShowedBlank());
  EXPECT_FALSE(blank_in_window);
}

// The test does not present the cell itself; the read has to do it, or the user would be asked for
// a key on an outdated screen.
TEST_F(KeyboardTest, PresentsTheDisplayBeforeWaiting) {
  display->Put(10, 10, Cell{'P', 0x07});
  script.Key('a');
  keyboard.ReadKey();
  ASSERT_FALSE(shown->frames.empty());
  EXPECT_EQ(shown->frames.back().At(10, 10).ch, 'P');
}

// The Ctrl-Z byte suspends the display once and is not returned as a key; the read goes on to a.
TEST_F(KeyboardTest, CtrlZSuspendsTheDisplay) {
  script.Bytes("\x1a").Key('a');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(shown->suspends, 1);
}

// A read past the end of the script throws, so a test that asks for too many keys fails and does
// not hang.
TEST_F(KeyboardTest, ScriptThatRunsOutThrows) {
  script.Key('a');
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_TRUE(script.Done());
  EXPECT_THROW(keyboard.ReadKey(), ScriptExhausted);
}

TEST_F(KeyboardTest, SharedStateStartsAsTheProgramExpects) {
  Keyboard fresh;
  EXPECT_FALSE(fresh.insert_mode());
  EXPECT_EQ(fresh.last_key(), 0);
  EXPECT_FALSE(fresh.alerted());
  EXPECT_EQ(fresh.chosen_item(), 0);
  EXPECT_TRUE(fresh.beeps_on());
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// The program's keyboard is the screen stack's, takes its help topic from
// the screen stack, and opening a screen resets its last key code.
TEST(ProgramKeyboard, FollowsTheScreenStack) {
  MemoryDisplay memory;
  FakeClock clock;
  ScriptKeys script(clock);
  Keyboard keyboard;
  ConnectProgramKeyboard(keyboard, script, clock);
  EXPECT_EQ(&ScreenKeyboard(), &keyboard);
  std::vector<std::string> shown;
  // The hook has no captures, so it reaches the local vector through this static pointer.
  static std::vector<std::string>* g_shown = nullptr;
  g_shown = &shown;
  keyboard.set_help_hook([](const std::string& topic) { g_shown->push_back(topic); });

  // The topic reaches the hook in capitals and padded with blanks to eight characters: "main"
  // arrives as "MAIN" and four blanks.
  SetCurrentHelpTopic("main");
  script.Keys({kKeyF1, 'a'});
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(shown, std::vector<std::string>{"MAIN    "});

  // With an empty topic F1 is returned as a key. It also leaves last_key nonzero, so the 0 after
  // the screen opens can only come from the reset.
  SetCurrentHelpTopic("");
  script.Key(kKeyF1);
  EXPECT_EQ(keyboard.ReadKey(), kKeyF1);
  EXPECT_EQ(keyboard.last_key(), kKeyF1);

  ScreenDefinition definition({.name = "T", .rows = 5, .columns = 20}, {});
  OpenScreenStatement(definition);
  EXPECT_EQ(keyboard.last_key(), 0);
  CloseScreenStatement();

  // The screen stack holds a pointer to the local keyboard, which is about to go.
  SetScreenKeyboard(nullptr);
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

Keyboard* g_unconnected = nullptr;

// The halt report reads a key too; reading without a source must end the
// program rather than halt again and again.
TEST(KeyboardDeathTest, ReadingWithoutASourceHaltsOnce) {
  // The statement runs in a child process. The first read halts with error 1008, and the handler
  // then reads again from the same unconnected keyboard. That second read must exit with 255: if
  // it returned, abort would end the child by a signal and the exit check would fail.
  EXPECT_EXIT(
      {
        Keyboard keyboard;
        g_unconnected = &keyboard;
        runtime::SetHaltHandler([](const runtime::HaltInfo& info) {
          std::fprintf(stderr, "halt %d %s\n", info.error_code, info.place.c_str());
          g_unconnected->ReadKey();  // as the halt report's "Press any key"
          std::abort();
        });
        keyboard.ReadKey();
      },
      ::testing::ExitedWithCode(255), "halt 1008 KEYBOARD NOT CONNECTED");
}

}  // namespace
}  // namespace screen
