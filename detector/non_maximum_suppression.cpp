#include "detector/non_maximum_suppression.h"

#include <algorithm>
#include <cstdint>

namespace zelnor {

namespace {

// Intersection over the smaller of the two areas, in single precision. Sums
// and products are formed in 64 bits so that no box can overflow them.
float overlap_ratio(const DetectionBox& a, const DetectionBox& b) {
    const int64_t inner_left = std::max(a.left, b.left);
    const int64_t inner_top = std::max(a.top, b.top);
    const int64_t inner_right = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
    const int64_t inner_bottom = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
    const auto left = static_cast<float>(inner_left);
    const auto top = static_cast<float>(inner_top);
    const auto right = static_cast<float>(inner_right);
    const auto bottom = static_cast<float>(inner_bottom);
    const float intersection = (left >= right || top >= bottom) ? 0.0f : (bottom - top) * (right - left);
    const auto smaller_area = static_cast<float>(
        std::min(int64_t{a.width} * a.height, int64_t{b.width} * b.height));
    return intersection / smaller_area;
}

}  // namespace

std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes, float overlap_threshold) {
    // Highest score first; equal scores keep their input order, so the same
    // input always gives the same survivors.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const DetectionBox& a, const DetectionBox& b) { return a.score > b.score; });
    const size_t n = boxes.size();
    std::vector<uint8_t> keep(n, 1);
    for (size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        for (size_t j = i + 1; j < n; ++j) {
            // A ratio that is not a number (two empty boxes) never suppresses.
            if (keep[j] && overlap_ratio(boxes[i], boxes[j]) > overlap_threshold) keep[j] = 0;
        }
    }
    std::vector<DetectionBox> survivors;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) survivors.push_back(boxes[i]);
    }
    return survivors;
}

}  // namespace zelnor
