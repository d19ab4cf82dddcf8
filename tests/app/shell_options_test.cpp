// The command-line letters the user sees, through the real main menu:
// beeps (B) and display blanking (V), on the fake clock.

#include <gtest/gtest.h>

#include <string>

#include "app/procedures.h"
#include "app_test_fixture.h"
#include "runtime/command_line.h"
#include "runtime/options.h"
#include "screen/clock.h"
#include "screen/grid_test_util.h"
#include "screen/keyboard/key_codes.h"
#include "shell_art.h"

namespace app::testing {
namespace {

using namespace screen;

class ShellOptions : public AppTest {
 protected:
  // The run's options as the command tail gives them; the key reader takes
  // them when it is connected.
  void UseCommandLine(const std::string& tail) {
    runtime::CommandLine line = runtime::ParseCommandTail(tail);
    ASSERT_TRUE(line.ok) << line.message;
    runtime::SetOptions(runtime::OptionsFrom(line.letters, nullptr));
    NewScript();
  }
  void TearDown() override {
    runtime::SetOptions(runtime::Options{});
    AppTest::TearDown();
  }
};

TEST_F(ShellOptions, SlashBSwitchesBeepsOffAndBEqualsYKeepsThem) {
  struct Case {
    const char* tail;
    int bells;  // bells rung for one refused key
  };
  const Case cases[] = {{"/B", 0}, {"/b", 0}, {"B=Y", 1}, {"B=y", 1}, {"", 1}, {"B=N", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    UseCommandLine(c.tail);
    // A letter no item of the main menu starts with is refused.
    script().Keys({'Q', kKeyEsc});
    const int beeps = keyboard().beep_count();
    const int bells = keyboard().bell_count();
    MAIN();
    EXPECT_EQ(keyboard().beep_count(), beeps + 1);
    EXPECT_EQ(keyboard().bell_count(), bells + c.bells);
  }
}

TEST_F(ShellOptions, VBlanksTheDisplayAfterThatManyMinutesAndTheWakingKeyIsLost) {
  UseCommandLine("V=1");
  // One minute (1092 ticks) without a key, then R: it only wakes the
  // display. Had it reached the menu, the highlight would be on "Return to
  // DOS" when Esc comes.
  script().Idle(TicksToMs(runtime::kTicksPerMinute) + 1).Keys({'R', kKeyEsc});
  MAIN();
  EXPECT_TRUE(script().Done());
  ASSERT_EQ(shots().size(), 2u);
  Frame dark;
  dark.cells.fill(Cell{' ', 0x00});
  EXPECT_EQ(shots()[0].frame, dark);  // blank when R arrived
  EXPECT_FALSE(shots()[0].cursor.visible);
  EXPECT_TRUE(grid::Matches(shots()[1].frame, ToExpected(Recolour(MainArt(), 6, 7, 20, 'h'))));
}

TEST_F(ShellOptions, KeysWithinTheDelayReachTheMenu) {
  struct Case {
    const char* tail;
    std::int64_t idle_ms;
  };
  const Case cases[] = {
      {"V=1", TicksToMs(runtime::kTicksPerMinute) - 1},       // just under a minute
      {"V=0", 120 * 60 * 1000},                               // never blanked, even after two hours
      {"", TicksToMs(runtime::kDefaultBlankDelayTicks) - 1},  // ten minutes without V
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    UseCommandLine(c.tail);
    script().Idle(c.idle_ms).Keys({'R', kKeyEsc});
    MAIN();
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_TRUE(grid::Matches(shots()[0].frame, ToExpected(Recolour(MainArt(), 6, 7, 20, 'h'))));
    EXPECT_TRUE(grid::Matches(shots()[1].frame, ToExpected(Recolour(MainArt(), 12, 11, 13, 'h'))));
  }
}

}  // namespace
}  // namespace app::testing
