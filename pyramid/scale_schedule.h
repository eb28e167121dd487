#pragma once
// The scale schedule of a frame: 1.0 and then 2^(-i / scales_per_octave)
// down to the smallest scale at which the frame still holds the window.
#include <cstdint>
#include <vector>

namespace zelnor {

// requires: scales_per_octave >= 1, window sides >= 1.
// ensures: floor(scales_per_octave * log2(r) + 1) scales with r the smaller
// of the two frame-to-window ratios, in falling order; none for a frame
// smaller than the window in either side (or empty).
std::vector<float> compute_scales(int32_t scales_per_octave, int32_t window_width, int32_t window_height,
                                  int32_t image_width, int32_t image_height);

// Scale number index of the schedule, 2^(-index / scales_per_octave): the
// exponent in single precision, the power in double, rounded to single.
float schedule_scale(int32_t index, int32_t scales_per_octave);

}  // namespace zelnor
