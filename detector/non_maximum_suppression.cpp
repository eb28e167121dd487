#include "detector/non_maximum_suppression.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/error.h"
#include "detector/level_scan.h"
#include "detector/overlap_index.h"

namespace zelnor {

namespace {

// Boxes worked through between two looks at the stop flag.
constexpr size_t kStopPollInterval = 4096;

// The suppressor of every ranked box by the greedy loop itself, for
// thresholds below 0 (or not a number), where boxes that share no interior
// may still count as overlapping.
void suppress_pairwise(const std::vector<DetectionBox>& ranked, float overlap_threshold,
                       std::vector<int32_t>& suppressor, const std::atomic<bool>* stop) {
    const size_t n = ranked.size();
    for (size_t i = 0; i < n; ++i) {
        if (i % kStopPollInterval == 0) throw_if_stopped(stop);
        if (suppressor[i] >= 0) continue;
        for (size_t j = i + 1; j < n; ++j) {
            // A ratio that is not a number (two empty boxes) never suppresses.
            if (suppressor[j] < 0 && overlap_ratio(ranked[i], ranked[j]) > overlap_threshold) {
                suppressor[j] = static_cast<int32_t>(i);
            }
        }
    }
}

// The same for thresholds of 0 and above: a ratio above such a threshold
// needs a positive intersection, so box j is dropped exactly when one of
// the better-ranked survivors meeting its interior overlaps it too much, and
// by the best-ranked of them.
// Without need_best any survivor overlapping too much may be named (the
// search stops at the first), which decides the same survivors.
void suppress_indexed(const std::vector<DetectionBox>& ranked, float overlap_threshold, bool need_best,
                      std::vector<int32_t>& suppressor, const std::atomic<bool>* stop) {
    OverlapIndex survivors;
    const auto n = static_cast<int32_t>(ranked.size());
    for (int32_t j = 0; j < n; ++j) {
        if (j % static_cast<int32_t>(kStopPollInterval) == 0) throw_if_stopped(stop);
        const DetectionBox& box = ranked[static_cast<size_t>(j)];
        int32_t best = -1;
        survivors.find_meeting(box, [&](int32_t i) {
            if ((best < 0 || i < best) && overlap_ratio(ranked[static_cast<size_t>(i)], box) > overlap_threshold) {
                best = i;
                return !need_best;
            }
            return false;
        });
        suppressor[static_cast<size_t>(j)] = best;
        if (best < 0) survivors.insert(box, j);
    }
}

bool ranks_before(const DetectionBox& a, const DetectionBox& b) { return a.score > b.score; }

// std::stable_sort by falling score, in pieces so that the stop flag is
// looked at while millions of boxes are ranked: blocks sorted one by one,
// then merged pairwise (a stable merge of stably sorted neighbours), which
// gives the one stable order the whole sort gives.
void rank(std::vector<DetectionBox>& boxes, const std::atomic<bool>* stop) {
    constexpr size_t kBlock = size_t{1} << 18;
    const size_t n = boxes.size();
    if (stop == nullptr || n <= kBlock) {
        std::stable_sort(boxes.begin(), boxes.end(), ranks_before);
        return;
    }
    for (size_t first = 0; first < n; first += kBlock) {
        throw_if_stopped(stop);
        std::stable_sort(boxes.begin() + static_cast<std::ptrdiff_t>(first),
                         boxes.begin() + static_cast<std::ptrdiff_t>(std::min(n, first + kBlock)), ranks_before);
    }
    std::vector<DetectionBox> merged(n);
    for (size_t width = kBlock; width < n; width *= 2) {
        for (size_t first = 0; first < n; first += 2 * width) {
            throw_if_stopped(stop);
            const auto at = [&](size_t i) { return boxes.begin() + static_cast<std::ptrdiff_t>(std::min(n, i)); };
            std::merge(at(first), at(first + width), at(first + width), at(first + 2 * width),
                       merged.begin() + static_cast<std::ptrdiff_t>(first), ranks_before);
        }
        boxes.swap(merged);
    }
}

}  // namespace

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

namespace {

RankedSuppression rank_and_suppress(std::vector<DetectionBox> boxes, float overlap_threshold, bool need_best,
                                    const std::atomic<bool>* stop) {
    // Highest score first; equal scores keep their input order, so the same
    // input always gives the same survivors.
    rank(boxes, stop);
    RankedSuppression result;
    result.suppressor.assign(boxes.size(), -1);
    if (overlap_threshold >= 0.0f) {
        suppress_indexed(boxes, overlap_threshold, need_best, result.suppressor, stop);
    } else {
        suppress_pairwise(boxes, overlap_threshold, result.suppressor, stop);
    }
    result.ranked = std::move(boxes);
    return result;
}

}  // namespace

RankedSuppression rank_and_suppress(std::vector<DetectionBox> boxes, float overlap_threshold,
                                    const std::atomic<bool>* stop) {
    return rank_and_suppress(std::move(boxes), overlap_threshold, true, stop);
}

std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes, float overlap_threshold,
                                            const std::atomic<bool>* stop) {
    const RankedSuppression outcome = rank_and_suppress(std::move(boxes), overlap_threshold, false, stop);
    std::vector<DetectionBox> survivors;
    for (size_t i = 0; i < outcome.ranked.size(); ++i) {
        if (outcome.suppressor[i] < 0) survivors.push_back(outcome.ranked[i]);
    }
    return survivors;
}

}  // namespace zelnor
