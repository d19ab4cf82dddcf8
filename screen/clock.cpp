#include "screen/clock.h"

#include <cerrno>
#include <ctime>

namespace screen {

std::int64_t RealClock::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void RealClock::SleepMs(std::int64_t ms) {
  if (ms <= 0) return;
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // A signal (resize, Ctrl-C from outside) must not cut the pause short.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace screen
