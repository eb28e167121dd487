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

// Number of window positions along the columns of a level of cols cells.
int32_t window_column_count(const PedestrianDetector& detector, int32_t cols);

// The same scan restricted to window column indices [x_begin, x_end): the
// boxes of consecutive column ranges, joined in order, are exactly those of
// classify_windows.
std::vector<DetectionBox> classify_window_columns(const PedestrianDetector& detector,
                                                  const double* level_buffer, int32_t cols,
                                                  int32_t rows, int32_t x_begin, int32_t x_end);
