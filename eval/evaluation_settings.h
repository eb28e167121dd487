#pragma once
#include <limits>

namespace zelnor {
// The choices of the pedestrian-benchmark protocol, with their usual values.
struct EvaluationSettings {
    // Every person box and every detection is given this width-to-height
    // ratio, keeping its centre and height, so loose widths neither help nor
    // hurt.
    double aspect_ratio = 0.41;
    // Ground-truth people shorter than this become ignore regions.
    double min_height = 50.0;
    // Ground-truth people this tall or taller become ignore regions too, and
    // detections taller than max_height * height_margin are dropped: the
    // evaluation of one band of person heights.
    double max_height = std::numeric_limits<double>::infinity();
    // Detections shorter than min_height / height_margin are dropped. The
    // margin keeps a detection slightly too small for a person just above
    // the minimum (or slightly too large for one just below it) from turning
    // into a miss and a false positive; 1 drops everything below min_height.
    double height_margin = 1.25;
    // Least intersection over union to match a person, and least
    // intersection over the detection's area to fall on an ignore region.
    double match_overlap = 0.5;
};

}  // namespace zelnor
