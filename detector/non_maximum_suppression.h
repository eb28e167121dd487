#pragma once
// Greedy non-maximum suppression: boxes ranked by falling score, every box
// dropped that overlaps a better-ranked surviving box by more than the
// threshold, the overlap measured as intersection over the smaller area.
//
// The result is that of the plain greedy loop (each surviving box in ranked
// order dropping every later box it overlaps too much), found with a spatial
// index of the survivors: a box is dropped exactly when a better-ranked
// survivor overlaps it too much, so each box is only compared with the
// survivors it shares interior with. A stop flag, when given, is polled
// while the boxes are worked through.
#include <atomic>
#include <cstdint>
#include <vector>

#include "detector/detection_box.h"

namespace zelnor {

// ensures: the surviving boxes unchanged, highest score first; equal scores
// keep their input order. The best box always survives; a ratio exactly at
// the threshold keeps a box; a box of zero area never suppresses and is
// never suppressed. A pure function of its arguments.
// throws: Error (stopped) once *stop is set, when stop is given.
std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes, float overlap_threshold,
                                            const std::atomic<bool>* stop = nullptr);

// The whole outcome of one suppression, for callers that also use the
// suppressed boxes (box refinement).
struct RankedSuppression {
    std::vector<DetectionBox> ranked;  // every input box, highest score first
    // Per ranked box: -1 when it survives, else the rank of the survivor
    // that dropped it (the best-ranked one overlapping it too much, which is
    // the one the greedy loop drops it by).
    std::vector<int32_t> suppressor;
};

// ensures: the ranking and the survivors of suppress_overlaps(boxes,
// overlap_threshold).
// throws: Error (stopped) as suppress_overlaps does.
RankedSuppression rank_and_suppress(std::vector<DetectionBox> boxes, float overlap_threshold,
                                    const std::atomic<bool>* stop = nullptr);

// Intersection over the smaller of the two areas, in single precision (sums
// and products in 64 bits, so no box overflows them). Symmetric; not a
// number for two boxes of zero area.
float overlap_ratio(const DetectionBox& a, const DetectionBox& b);

}  // namespace zelnor
