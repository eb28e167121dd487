#pragma once
// Box refinement: each surviving box of a suppression replaced by the
// score-weighted mean of itself and the raw boxes it dropped, so that a
// person found at several neighbouring positions and scales gets the box
// those windows agree on rather than the one best window's.
//
// Weights. A box's weight is its margin over the cascade threshold, score -
// weight_floor, taken as 0 when negative. Every raw box of a detection
// passed that threshold, so the weights are never negative even where all
// scores are (a threshold of -21 with scores from -20 up), a box just at the
// threshold counts for nothing, and a box far above it pulls hardest. A
// group whose weights add up to 0 keeps its box as it is.
//
// Each of the four edges (left, top, right, bottom) is averaged in double
// precision, the group summed in ranked order (the survivor first), and
// rounded to the nearest pixel, ties to even; the box keeps its score, so
// the order of the boxes does not change. Refined boxes may overlap each
// other by more than the suppression threshold.
#include <vector>

#include "detector/detection_box.h"
#include "detector/non_maximum_suppression.h"

namespace zelnor {

// ensures: one box per survivor of outcome, in ranked order.
std::vector<DetectionBox> refine_survivors(const RankedSuppression& outcome, double weight_floor);

}  // namespace zelnor
