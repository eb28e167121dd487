#include "output/label_placement.h"

#include <algorithm>
#include <cstdlib>

namespace zelnor {

namespace {

constexpr int kStep = 4;  // pixels between the places tried

}  // namespace

bool LabelPlacement::free(const cv::Rect& rect) const {
    return std::none_of(placed_.begin(), placed_.end(),
                        [&](const cv::Rect& other) { return (rect & other).area() > 0; });
}

cv::Rect LabelPlacement::inside(cv::Rect rect) const {
    rect.x = std::clamp(rect.x, 0, image_.width - rect.width);
    rect.y = std::clamp(rect.y, 0, image_.height - rect.height);
    return rect;
}

std::optional<cv::Rect> LabelPlacement::place(const cv::Rect& wanted) {
    if (wanted.width > image_.width || wanted.height > image_.height || wanted.empty()) return std::nullopt;
    const cv::Rect start = inside(wanted);
    if (free(start)) {
        placed_.push_back(start);
        return start;
    }
    // Rings of growing distance around the start; within a ring the places
    // nearest in straight-line distance first, so a label slides just past
    // the one in its way. Every place of the image lies on some ring.
    const int max_dx = (image_.width - start.width) / kStep + 1;
    const int max_dy = (image_.height - start.height) / kStep + 1;
    const int rings = std::max(max_dx, max_dy);
    std::vector<cv::Point> ring;
    for (int r = 1; r <= rings; ++r) {
        ring.clear();
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) == r) ring.emplace_back(dx, dy);
            }
        }
        std::stable_sort(ring.begin(), ring.end(), [](const cv::Point& a, const cv::Point& b) {
            return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y;
        });
        for (const cv::Point& step : ring) {
            const cv::Rect candidate(start.x + step.x * kStep, start.y + step.y * kStep, start.width, start.height);
            if (candidate.x < 0 || candidate.y < 0 || candidate.x + candidate.width > image_.width ||
                candidate.y + candidate.height > image_.height) {
                continue;
            }
            if (free(candidate)) {
                placed_.push_back(candidate);
                return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zelnor
