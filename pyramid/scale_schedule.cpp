#include "pyramid/scale_schedule.h"

#include <algorithm>
#include <cmath>

namespace zelnor {

std::vector<float> compute_scales(int32_t scales_per_octave, int32_t window_width, int32_t window_height,
                                  int32_t image_width, int32_t image_height) {
    const float ratio_w = static_cast<float>(image_width) / static_cast<float>(window_width);
    const float ratio_h = static_cast<float>(image_height) / static_cast<float>(window_height);
    const float r = std::min(ratio_w, ratio_h);
    // Scales per octave times the number of octaves from the image down to
    // the window, plus the full-size scale.
    const double steps =
        static_cast<double>(static_cast<float>(scales_per_octave) * std::log(r)) / std::log(2.0) + 1.0;
    std::vector<float> scales;
    // A frame smaller than the window (or empty) has no scale at all; the
    // test also keeps a not-a-number or huge value from reaching the cast.
    if (!(steps >= 1.0) || steps > 1e6) return scales;
    const int32_t n = static_cast<int32_t>(steps);
    scales.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) scales.push_back(schedule_scale(i, scales_per_octave));
    return scales;
}

float schedule_scale(int32_t index, int32_t scales_per_octave) {
    const float e = static_cast<float>(-index) / static_cast<float>(scales_per_octave);
    return static_cast<float>(std::pow(2.0, static_cast<double>(e)));
}

}  // namespace zelnor
