#pragma once
// The monotonic clock that times the beep pause, the display blanking delay
// and the lone-Esc delay, in milliseconds. The real one reads
// CLOCK_MONOTONIC; the fake one only moves when told, so tests of timing
// never depend on how fast the machine is.

#include <cstdint>

#include "runtime/timer_ticks.h"

namespace screen {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed point; never goes backwards.
  virtual std::int64_t NowMs() = 0;
  // Returns after `ms` milliseconds (at once when ms <= 0).
  virtual void SleepMs(std::int64_t ms) = 0;
};

class RealClock : public Clock {
 public:
  std::int64_t NowMs() override;
  void SleepMs(std::int64_t ms) override;
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 0) : now_ms_(start_ms) {}
  std::int64_t NowMs() override { return now_ms_; }
  // Sleeping moves the fake time on by `ms` at once.
  void SleepMs(std::int64_t ms) override { Advance(ms); }
  void Advance(std::int64_t ms) {
    if (ms > 0) now_ms_ += ms;
  }

 private:
  std::int64_t now_ms_;
};

// Delays in timer ticks (runtime/timer_ticks.h).
using runtime::kTicksPerMinute;
using runtime::TicksToMs;

}  // namespace screen
