#pragma once
// Sliding-window boosted-tree classifier over one pyramid level.
#include <cstdint>
#include <vector>

#include "detector/detection_box.h"

class PedestrianDetector;

// Scores every window of a level held in level_buffer (element of channel c,
// row y, column x at (c*cols + x)*rows + y) and returns one box in level
// pixels per window whose running score stays above cascade_threshold, in
// column-major order of the window positions.
std::vector<DetectionBox> classify_windows(const PedestrianDetector& detector,
                                           const double* level_buffer, int32_t cols,
                                           int32_t rows);
