/*
 * Draws progress on one terminal line: Update() decides from the clock whether a redraw is due,
 * ProgressLine() formats the text, and Finish() erases it.
 */
#include "app/progress_bar.h"

#include <unistd.h>

#include <utility>

namespace app {

ProgressBar::ProgressBar(std::FILE* to, size_t total, Clock::time_point start)
    : ProgressBar(to, total, start, ::isatty(::fileno(to)) == 1, Clock::now) {}

// rows_start_ calls now_, so now_ must stay declared before it in the class.
ProgressBar::ProgressBar(std::FILE* to, size_t total, Clock::time_point start, bool on_terminal, Now now)
    : to_(to), total_(total), on_terminal_(on_terminal), now_(std::move(now)), start_(start), rows_start_(now_()) {}

void ProgressBar::Update(size_t done) {
  if (!on_terminal_ || done == 0 || total_ == kTotalNotKnown) return;
  // Keeps the unsigned total - done in ProgressLine() from wrapping below zero.
  if (total_ < done) total_ = done;
  const Clock::time_point now = now_();
  if (now - start_ < kFirstAfter || (drawn_ && now - last_ < kRedrawAfter)) return;
  last_ = now;
  drawn_ = true;
  const std::string line = ProgressLine(done, total_, std::chrono::duration<double>(now - rows_start_).count());
  std::fputs(line.c_str(), to_);
  std::fflush(to_);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputs("\r\033[K", to_);
  std::fflush(to_);
}

std::string ProgressLine(size_t done, size_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // Adding 0.5 rounds to the nearest second: 12 of 100 rows in 0.5 s is 24 rows/s, and 88 / 24 =
  // 3.67 gives 4.
  const long left = rate > 0 ? static_cast<long>(static_cast<double>(total - done) / rate + 0.5) : 0;
  constexpr size_t kWidth = 30;
  const size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  char text[160];
  std::snprintf(text, sizeof text, "\r%zu/%zu rows [%s] %.0f rows/s %ld:%02ld left ", done, total, bar.c_str(), rate,
                left / 60, left % 60);
  return text;
}

}  // namespace app
