#pragma once
// The clock of the detection time drawn on video and camera frames: wall
// time of one detect() call, in whole milliseconds, shown in seconds. The
// command line and the desktop application both time with it.
#include <chrono>
#include <cstdint>

namespace zelnor {

using DetectionClock = std::chrono::steady_clock;

// Seconds from start to end, truncated to whole milliseconds.
inline double detection_seconds(DetectionClock::time_point start, DetectionClock::time_point end) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    return static_cast<double>(static_cast<int32_t>(ms)) / 1000.0;
}

}  // namespace zelnor
