#pragma once
// One detector judged against the ground truth over the fully annotated
// frames: per-frame matching (frame_matching.h), then the miss-rate curve
// and its log-average over all frames. Detections and ground truth in other
// frames are left out and counted.
#include <set>
#include <vector>

#include "eval/eval_box.h"
#include "eval/evaluation_settings.h"
#include "eval/miss_rate_curve.h"

namespace zelnor {

struct EvaluationResult {
    std::vector<CurvePoint> curve;      // empty when there is no person to find
    double log_average_miss_rate = 0.0; // NaN when there is no person to find
    size_t frame_count = 0;             // annotated frames: the FPPI divisor
    size_t person_count = 0;            // people at least min_height tall
    size_t ignore_region_count = 0;     // marked regions and short people
    size_t detection_count = 0;         // detections evaluated (annotated frames, tall enough)
    size_t true_positives = 0;
    size_t on_ignore_regions = 0;
    size_t false_positives = 0;
    size_t too_short_detections = 0;    // dropped by the height filter
    size_t detections_outside = 0;      // in frames that are not annotated
    size_t truth_boxes_outside = 0;     // ground-truth lines in frames that are not annotated
};

EvaluationResult evaluate_detections(const GroundTruthFrames& truth,
                                     const std::set<FrameKey>& annotated_frames,
                                     const DetectionFrames& detections,
                                     const EvaluationSettings& settings);

}  // namespace zelnor
