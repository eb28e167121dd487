/*
 * Makes one pass over the ranked boxes, copying each box that has no suppressor to the output and
 * adding every box to the edge sums of the survivor that owns it. A second pass turns each
 * survivor's sums into mean edges and writes them over its own. The vectors refined and sums grow
 * together, so one slot number indexes both.
 */
#include "detector/box_refinement.h"

#include <cmath>
#include <cstdint>

namespace zelnor {

namespace {

struct EdgeSums {
    double weight = 0.0;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    // The negated test also drops a weight that is not a number. With a floor of -21, scores -20
    // and -18 weigh 1 and 3, so left edges 10 and 14 average (10 + 42) / 4 = 13.
    void add(const DetectionBox& box, double weight_floor) {
        const double w = box.score - weight_floor;
        if (!(w > 0.0)) return;
        weight += w;
        left += w * box.left;
        top += w * box.top;
        right += w * (static_cast<double>(box.left) + box.width);
        bottom += w * (static_cast<double>(box.top) + box.height);
    }
};

int64_t nearest(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

}  // namespace

std::vector<DetectionBox> refine_survivors(const RankedSuppression& outcome, double weight_floor) {
    const size_t n = outcome.ranked.size();
    // Survivors get consecutive slots in ranked order.
    std::vector<int32_t> slot(n, -1);
    std::vector<EdgeSums> sums;
    std::vector<DetectionBox> refined;
    for (size_t i = 0; i < n; ++i) {
        const int32_t by = outcome.suppressor[i];
        if (by < 0) {
            slot[i] = static_cast<int32_t>(refined.size());
            refined.push_back(outcome.ranked[i]);
            sums.emplace_back();
        }
        // A survivor ranks before every box it drops, so its slot exists.
        const size_t owner = by < 0 ? i : static_cast<size_t>(by);
        sums[static_cast<size_t>(slot[owner])].add(outcome.ranked[i], weight_floor);
    }
    for (size_t k = 0; k < refined.size(); ++k) {
        const EdgeSums& s = sums[k];
        // Edge means of int32 edges stay within the int32 range (the right
        // and bottom edges of the boxes as given may reach 2^32).
        if (!(s.weight > 0.0) || !std::isfinite(s.weight)) continue;
        const int64_t left = nearest(s.left / s.weight);
        const int64_t top = nearest(s.top / s.weight);
        const int64_t right = nearest(s.right / s.weight);
        const int64_t bottom = nearest(s.bottom / s.weight);
        // All four edges are checked before any is written, so a box out of range keeps its given
        // position and size whole.
        if (left < INT32_MIN || left > INT32_MAX || top < INT32_MIN || top > INT32_MAX ||
            right - left > INT32_MAX || bottom - top > INT32_MAX) {
            continue;
        }
        DetectionBox& box = refined[k];
        box.left = static_cast<int32_t>(left);
        box.top = static_cast<int32_t>(top);
        box.width = static_cast<int32_t>(right - left);
        box.height = static_cast<int32_t>(bottom - top);
    }
    return refined;
}

}  // namespace zelnor
