#pragma once
// The progress bar of a long import: rows done, rows a second and the time
// left, redrawn in place at most ten times a second. It is drawn only on a
// terminal, and only once the import has taken half a second, so a short
// import or one whose messages go to a file shows none; and only once a
// row is in, since before that it has no rate to show nor time left.
//
//   ProgressBar bar(stderr, rows, started);
//   for each row: ...; bar.Update(done);
//   bar.Finish();   // before the closing message
//
// The bar reads the time from a clock it is given (the steady clock unless
// a test gives its own), so that when it draws, and what, follows from the
// times alone.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace app {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::milliseconds kFirstAfter{500};  // from `start`
  static constexpr std::chrono::milliseconds kRedrawAfter{100};

  // `start`: when the import began (reading and checking the file before
  // the first row count towards its half second). Draws on `to` when it is
  // a terminal, with the steady clock.
  ProgressBar(std::FILE* to, size_t total, Clock::time_point start);
  // Draws on `to` when `on_terminal`, reading the time from `now`.
  ProgressBar(std::FILE* to, size_t total, Clock::time_point start, bool on_terminal, Now now);

  // The total once it is known, for a bar made with kTotalNotKnown; a
  // total below the rows done is taken as the rows done.
  void set_total(size_t total) { total_ = total; }
  // A total not known yet: nothing is drawn until set_total() gives one.
  static constexpr size_t kTotalNotKnown = ~size_t{0};

  // `done` rows of the total are in. The rate counts from the bar's making,
  // which comes just before the first row.
  void Update(size_t done);

  // Takes the bar off the line, when it was drawn, so the messages that
  // follow stand alone.
  void Finish();

 private:
  std::FILE* to_;
  size_t total_;
  bool on_terminal_;
  Now now_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point rows_start_;
  Clock::time_point last_{};
};

// The bar's line: "\r" then "12/100 rows [###...] 24 rows/s 0:04 left ",
// the rate from `done` rows in `seconds`, the time left rounded to the
// nearest second (0:00 while no row is in).
std::string ProgressLine(size_t done, size_t total, double seconds);

}  // namespace app
