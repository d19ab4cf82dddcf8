#pragma once
// A key source for timing a list procedure: it hands out a fixed script of
// keys and notes, for each key that is measured, the time from handing it
// out to the procedure's next wait for a key (in microseconds). When the
// script is used up it hands out Ctrl-Esc, which leaves the list. Given the
// memory display's back end, it also keeps the frames shown before and
// after each key measured under one name (KeepFrames).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/key_source.h"
#include "screen/memory_display.h"

namespace bench {

// One step of the script: a key, and the name its time is filed under
// (empty: not measured).
struct Step {
  int key;
  const char* measure;
};

class TimedKeys : public screen::KeySource {
 public:
  explicit TimedKeys(std::vector<Step> steps) : steps_(std::move(steps)) {}

  screen::KeyInput Wait(std::int64_t) override {
    const Clock::time_point now = Clock::now();
    if (pending_ != nullptr) {
      times_[pending_].push_back(MicrosBetween(given_, now));
      if (back_end_ != nullptr && frames_of_ == pending_) frames_.push_back({before_, back_end_->shown()});
      pending_ = nullptr;
    }
    if (next_ >= steps_.size()) return screen::KeyInput::Key(screen::kKeyCtrlEsc);
    const Step& step = steps_[next_++];
    if (step.measure[0] != '\0') pending_ = step.measure;
    if (back_end_ != nullptr) before_ = back_end_->shown();
    given_ = Clock::now();
    return screen::KeyInput::Key(step.key);
  }

  // Keeps the frames shown before and after each key measured as `name`.
  void KeepFrames(const screen::MemoryBackEnd* back_end, std::string name) {
    back_end_ = back_end;
    frames_of_ = std::move(name);
  }
  const std::vector<std::pair<screen::Frame, screen::Frame>>& frames() const { return frames_; }
  // No key is ever waiting: a search keystroke repositions every time.
  std::optional<screen::KeyInput> Peek() override { return std::nullopt; }

  // The script from its start, the next wait timing the list's opening
  // (filed under "open").
  void Restart() {
    next_ = 0;
    pending_ = "open";
    given_ = Clock::now();
  }
  const std::map<std::string, std::vector<double>>& times() const { return times_; }

  // A table of the median and the worst time of each measured key, headed
  // by `title`; `width` is the width of the name column.
  void Print(const char* title, int width) const {
    std::printf("%-*s %8s %10s %10s\n", width, title, "count", "median ms", "worst ms");
    for (const auto& [name, times] : times_) {
      std::vector<double> sorted = times;
      std::sort(sorted.begin(), sorted.end());
      std::printf("%-*s %8zu %10.3f %10.3f\n", width, name.c_str(), sorted.size(), sorted[sorted.size() / 2] / 1000,
                  sorted.back() / 1000);
    }
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  const char* pending_ = nullptr;
  Clock::time_point given_;
  std::map<std::string, std::vector<double>> times_;
  const screen::MemoryBackEnd* back_end_ = nullptr;
  std::string frames_of_;
  screen::Frame before_;
  std::vector<std::pair<screen::Frame, screen::Frame>> frames_;
};

}  // namespace bench
