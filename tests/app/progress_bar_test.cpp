/*
 * Checks when the import's progress line is drawn, redrawn and cleared, and how its text follows
 * from the rows done, the total and the seconds elapsed. The timing tests go through Bar, which
 * hands ProgressBar a memory stream and a clock that moves only when UpdateAt sets it, so no test
 * sleeps. UpdateAt and Finish return just the bytes that the call added, which are compared with
 * an empty string or with ProgressLine. The last test pins the text of ProgressLine itself with
 * literal lines.
 */
#include "app/progress_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace app {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressBar::Clock;

// A bar drawing into memory, on a terminal or not, with a clock the test
// moves: times are milliseconds after the import began.
class Bar {
 public:
  explicit Bar(size_t total, bool on_terminal = true, int made_at_ms = 0) {
    // The stream keeps the addresses of buffer_ and size_ and updates both when it is flushed or
    // closed.
    out_ = open_memstream(&buffer_, &size_);
    // The clock is set before the bar is built, so a reading taken during construction gives
    // made_at_ms.
    now_ = start_ + milliseconds(made_at_ms);
    // The clock callback holds this, so a Bar must stay where it was made; a copy's callback would
    // still read the first object's now_.
    bar_.emplace(out_, total, start_, on_terminal, [this] { return now_; });
  }
  ~Bar() {
    // Closing comes first because it may still write to the buffer; after that the memory belongs
    // to the caller and is freed here.
    std::fclose(out_);
    std::free(buffer_);
  }
  // The bar at `ms` with `done` rows in; returns what it wrote.
  std::string UpdateAt(int ms, size_t done) {
    now_ = start_ + milliseconds(ms);
    const size_t before = Written().size();
    bar_->Update(done);
    return Written().substr(before);
  }
  std::string Finish() {
    const size_t before = Written().size();
    bar_->Finish();
    return Written().substr(before);
  }
  std::string Written() {
    // Without the flush, buffer_ and size_ could lag behind what the bar has written.
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = nullptr;
  Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_;
  std::optional<ProgressBar> bar_;
};

TEST(ProgressBar, FirstDrawnHalfASecondAfterTheImportBegan) {
  Bar bar(1000);
  EXPECT_EQ(bar.UpdateAt(0, 1), "");
  EXPECT_EQ(bar.UpdateAt(499, 400), "");
  EXPECT_EQ(bar.UpdateAt(500, 500), ProgressLine(500, 1000, 0.5));
}

TEST(ProgressBar, TheTimeBeforeTheFirstRowCountsTowardsTheHalfSecond) {
  // The file took 450 ms to read and check; the rows began then.
  Bar bar(1000, true, 450);
  EXPECT_EQ(bar.UpdateAt(499, 100), "");
  // The two times have different origins. The half second runs from the start of the import, but
  // the rate counts from when the bar was made: 500 - 450 = 50 ms, hence 0.05.
  EXPECT_EQ(bar.UpdateAt(500, 200), ProgressLine(200, 1000, 0.05));
}

TEST(ProgressBar, NotDrawnBeforeTheFirstRowIsIn) {
  // The file took longer than half a second to arrive.
  Bar bar(1000, true, 700);
  // The half second is long past at 700 ms, so only the row count of zero holds the line back.
  EXPECT_EQ(bar.UpdateAt(700, 0), "");
  EXPECT_EQ(bar.UpdateAt(750, 1), ProgressLine(1, 1000, 0.05));
}

TEST(ProgressBar, RedrawnAtMostTenTimesASecond) {
  Bar bar(1000);
  EXPECT_NE(bar.UpdateAt(600, 10), "");
  EXPECT_EQ(bar.UpdateAt(650, 11), "");
  EXPECT_EQ(bar.UpdateAt(699, 12), "");
  // The interval runs from the last drawing at 600 ms; the calls at 650 and 699 drew nothing and
  // do not postpone it. After this drawing, 799 is again 1 ms too early.
  EXPECT_EQ(bar.UpdateAt(700, 13), ProgressLine(13, 1000, 0.7));
  EXPECT_EQ(bar.UpdateAt(799, 14), "");
  EXPECT_EQ(bar.UpdateAt(2000, 15), ProgressLine(15, 1000, 2.0));
}

TEST(ProgressBar, NeverDrawnOffATerminal) {
  Bar bar(1000, false);
  for (int ms = 0; ms <= 5000; ms += 100) EXPECT_EQ(bar.UpdateAt(ms, ms / 5), "") << ms;
  EXPECT_EQ(bar.Finish(), "");
}

TEST(ProgressBar, FinishClearsTheLineOnlyWhenTheBarWasDrawn) {
  Bar short_import(10);
  EXPECT_EQ(short_import.UpdateAt(200, 10), "");
  EXPECT_EQ(short_import.Finish(), "");

  Bar long_import(10);
  EXPECT_NE(long_import.UpdateAt(800, 5), "");
  // Carriage return, then the terminal sequence that erases to the end of the line.
  EXPECT_EQ(long_import.Finish(), "\r\033[K");
}

// The bar has 30 cells, so 3 of 10 rows fill 9. Time left is the remaining rows over the rate:
// 99899 rows at 100 a second is 999 s, shown as 16:39. With no rows or no time elapsed, the rate
// and the time left show as zero instead of dividing by zero, and a total of zero shows a full
// bar.
TEST(ProgressBar, LineShowsRowsRateAndTimeLeft) {
  struct Case {
    size_t done, total;
    double seconds;
    const char* line;
  } cases[] = {
      {500, 1000, 0.5, "\r500/1000 rows [###############...............] 1000 rows/s 0:01 left "},
      {0, 1000, 0.7, "\r0/1000 rows [..............................] 0 rows/s 0:00 left "},
      {1, 1000, 0.0, "\r1/1000 rows [..............................] 0 rows/s 0:00 left "},
      {1000, 1000, 2.0, "\r1000/1000 rows [##############################] 500 rows/s 0:00 left "},
      {100, 99999, 1.0, "\r100/99999 rows [..............................] 100 rows/s 16:39 left "},
      {3, 10, 1.0, "\r3/10 rows [#########.....................] 3 rows/s 0:02 left "},        // 2.33 s rounds down
      {4, 10, 1.0, "\r4/10 rows [############..................] 4 rows/s 0:02 left "},        // 1.5 s rounds up
      {1, 7201, 1.0, "\r1/7201 rows [..............................] 1 rows/s 120:00 left "},  // minutes go on past 59
      {0, 0, 1.0, "\r0/0 rows [##############################] 0 rows/s 0:00 left "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine(c.done, c.total, c.seconds), c.line) << c.done << "/" << c.total << " in " << c.seconds;
  }
}

}  // namespace
}  // namespace app
