/*
 * Scripts a key source by hand and checks that waiting on it behaves like a terminal, with time
 * kept by a fake clock. Chained calls queue keys, text, raw bytes and pauses. Wait then takes them
 * in order, moving the clock through pauses, while Peek looks without taking or moving time.
 */
#include "screen/keyboard/script_keys.h"

#include <gtest/gtest.h>

#include "screen/keyboard/key_codes.h"

namespace screen {
namespace {

TEST(ScriptKeys, HandsOutKeysTextAndDecodedBytesInOrder) {
  FakeClock clock;
  ScriptKeys script(clock);
  // The bytes hold two keys: "6;5~" is Page Down with Ctrl, and C3 B1 is the UTF-8 form of ñ,
  // which arrives as its code page value 0xA4.
  script.Key(kKeyF5).Text("ab").Bytes("\x1b[6;5~\xc3\xb1").Key(kKeyEnter);
  const int expected[] = {kKeyF5, 'a', 'b', kKeyCtrlPgDn, 0xA4, kKeyEnter};
  for (int code : expected) {
    EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Key(code));
  }
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(clock.NowMs(), 0);  // no time passed: nothing waited on a delay
}

TEST(ScriptKeys, PeekDoesNotTake) {
  FakeClock clock;
  ScriptKeys script(clock);
  EXPECT_FALSE(script.Peek().has_value());
  script.Bytes("\x1b[A");
  EXPECT_EQ(script.Peek(), KeyInput::Key(kKeyUp));
  EXPECT_EQ(script.Peek(), KeyInput::Key(kKeyUp));
  EXPECT_EQ(script.Wait(0), KeyInput::Key(kKeyUp));
  EXPECT_FALSE(script.Peek().has_value());
}

TEST(ScriptKeys, IdleOutlastingTheTimeoutTimesOutAndGoesOn) {
  FakeClock clock(100);
  ScriptKeys script(clock);
  // Waiting 400 ms from 100 uses up part of the pause and ends at 500. The remaining 600 ms put
  // 'x' at 1100.
  script.Idle(1000).Key('x');
  EXPECT_EQ(script.Wait(400), KeyInput{});
  EXPECT_EQ(clock.NowMs(), 500);
  EXPECT_FALSE(script.Peek().has_value());  // still 600 ms of pause ahead
  EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Key('x'));
  EXPECT_EQ(clock.NowMs(), 1100);
}

TEST(ScriptKeys, LoneEscIsDecidedByTheFakeClock) {
  FakeClock clock;
  ScriptKeys script(clock, 5, 25);
  script.Bytes("\x1b").Key('a');
  EXPECT_FALSE(script.Peek().has_value());  // not yet known to be Esc
  EXPECT_EQ(script.Wait(10), KeyInput{});
  EXPECT_EQ(clock.NowMs(), 10);
  EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Key(kKeyEsc));
  // The Esc delay is 25 ms, counted across both waits, so the 10 ms already spent are not added
  // again.
  EXPECT_GE(clock.NowMs(), 25);
  EXPECT_LT(clock.NowMs(), 30);
  EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Key('a'));
}

TEST(ScriptKeys, SplitSequenceWithinTheDelayStaysOneKey) {
  FakeClock clock;
  ScriptKeys script(clock, 5, 25);
  // The 20 ms pause is shorter than the 25 ms Esc delay, so "[5~" still joins the Esc.
  script.Bytes("\x1b").Idle(20).Bytes("[5~");
  EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Key(kKeyPgUp));
  EXPECT_TRUE(script.Done());
}

TEST(ScriptKeys, RefusedCharacterAndCtrlZAreNotKeys) {
  FakeClock clock;
  ScriptKeys script(clock);
  script.Bytes("\xe2\x82\xac\x1a");
  EXPECT_EQ(script.Wait(KeySource::kForever), KeyInput::Refused());
  EXPECT_EQ(script.Wait(KeySource::kForever).kind, KeyInput::Kind::kSuspend);
}

TEST(ScriptKeys, RunningOutThrowsOnlyWhenWaitingForever) {
  FakeClock clock;
  ScriptKeys script(clock);
  EXPECT_EQ(script.Wait(300), KeyInput{});
  EXPECT_EQ(clock.NowMs(), 300);
  EXPECT_THROW(script.Wait(KeySource::kForever), ScriptExhausted);
}

}  // namespace
}  // namespace screen
