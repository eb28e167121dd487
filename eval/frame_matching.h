#pragma once
// The per-frame half of the evaluation: boxes brought to the standard
// pedestrian shape, the height filter, and the greedy matching of
// detections to ground truth.
#include <vector>

#include "eval/eval_box.h"
#include "eval/evaluation_settings.h"

namespace zelnor {

// Same centre and height, width = aspect_ratio * height.
EvalBox standardise_aspect(const EvalBox& box, double aspect_ratio);

double intersection_area(const EvalBox& a, const EvalBox& b);
double intersection_over_union(const EvalBox& a, const EvalBox& b);

// The ground truth of one frame as matching sees it.
struct FrameTruth {
    std::vector<EvalBox> people;          // standardised, at least min_height tall
    std::vector<EvalBox> ignore_regions;  // marked regions as given, plus short people standardised
};

// Marked ignore regions keep their shape (a crowd region is wide on
// purpose); every person box is standardised, and people shorter than
// min_height or at least max_height tall become ignore regions.
FrameTruth prepare_frame_truth(const std::vector<GroundTruthBox>& boxes,
                               const EvaluationSettings& settings);

// Standardises the detections, drops those below min_height / height_margin
// or above max_height * height_margin and sorts the rest by falling score (equal scores keep their order).
std::vector<ScoredBox> prepare_frame_detections(const std::vector<ScoredBox>& detections,
                                                const EvaluationSettings& settings);

enum class DetectionOutcome { kTruePositive, kFalsePositive, kOnIgnoreRegion };

struct MatchedDetection {
    double score = 0.0;
    DetectionOutcome outcome = DetectionOutcome::kFalsePositive;
};

// Greedy matching, detections taken in the given (falling score) order: a
// detection takes the still unmatched person of highest intersection over
// union, if at least match_overlap (on equal overlap the later person in
// the list); failing that it falls on an ignore region when one covers at
// least match_overlap of the detection's area. An ignore region
// may take any number of detections and counts neither as hit nor as false
// positive. Returns one outcome per detection, in order.
std::vector<MatchedDetection> match_frame(const FrameTruth& truth,
                                          const std::vector<ScoredBox>& detections,
                                          double match_overlap);

}  // namespace zelnor
