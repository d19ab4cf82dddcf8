#pragma once
// The PC timer that the delays of the options are counted in: 1092 ticks a
// minute (about 18.2 Hz).

#include <cstdint>

namespace runtime {

inline constexpr std::uint16_t kTicksPerMinute = 1092;
// Without the letter V the display blanks after 10 minutes.
inline constexpr std::uint16_t kDefaultBlankDelayTicks = 10 * kTicksPerMinute;  // 10920

constexpr std::int64_t TicksToMs(std::int64_t ticks) { return ticks * 60000 / kTicksPerMinute; }

}  // namespace runtime
