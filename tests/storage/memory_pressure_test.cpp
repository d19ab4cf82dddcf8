/*
 * Checks that registered callbacks are asked for memory in reverse order of registration, and that
 * ReserveMemory tries a second time after asking them.
 */
#include "storage/file/memory_pressure.h"

#include <gtest/gtest.h>

#include <string>

namespace storage {
namespace {

TEST(MemoryPressure, EveryHolderIsAskedNewestFirst) {
  std::string asked;
  EXPECT_FALSE(ReleaseCacheMemory()) << "nobody registered";
  {
    ScopedMemoryRelease first([&asked] {
      asked += '1';
      return false;
    });
    ScopedMemoryRelease second([&asked] {
      asked += '2';
      return true;
    });
    // The success of second does not stop the round: first is still asked, and its false does not
    // undo the result.
    EXPECT_TRUE(ReleaseCacheMemory());
    EXPECT_EQ(asked, "21");
  }
  asked.clear();
  EXPECT_FALSE(ReleaseCacheMemory());
  EXPECT_EQ(asked, "") << "gone with their scope";
}

TEST(MemoryPressure, ReserveAsksTheCachesOnceThenGivesUp) {
  int asked = 0;
  ScopedMemoryRelease cache([&asked] {
    ++asked;
    return true;
  });
  struct Case {
    int failing_attempts;
    bool reserved;
    int asked;
  } cases[] = {{0, true, 0}, {1, true, 1}, {2, false, 1}};
  // With one failing attempt the retry succeeds; with two it fails as well, and the caches are not
  // asked again.
  for (const auto& c : cases) {
    asked = 0;
    FailNextReservationsForTest(c.failing_attempts);
    void* block = ReserveMemory(64);
    EXPECT_EQ(block != nullptr, c.reserved) << c.failing_attempts << " failing attempts";
    EXPECT_EQ(asked, c.asked) << c.failing_attempts << " failing attempts";
    GiveBackMemory(block);
  }
  FailNextReservationsForTest(0);
}

}  // namespace
}  // namespace storage
