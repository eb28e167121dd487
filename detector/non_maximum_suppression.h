#pragma once
// Greedy non-maximum suppression: boxes ranked by falling score, every box
// dropped that overlaps a better-ranked surviving box by more than the
// threshold, the overlap measured as intersection over the smaller area.
#include <vector>

#include "detector/detection_box.h"

namespace zelnor {

// ensures: the surviving boxes unchanged, highest score first; equal scores
// keep their input order. The best box always survives; a ratio exactly at
// the threshold keeps a box; a box of zero area never suppresses and is
// never suppressed. A pure function of its arguments.
std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes, float overlap_threshold);

}  // namespace zelnor
