/*
 * Scores one detector: each annotated frame has its truth and detections prepared and matched on
 * its own, while the outcomes of all frames gather in one list. The counters fill along the way,
 * and only afterwards is that list turned into a curve and a single summary number. Frames outside
 * the annotated set add to the two outside counters and to nothing else.
 */
#include "eval/evaluation.h"

#include <limits>
#include <utility>

#include "eval/frame_matching.h"

namespace zelnor {

EvaluationResult evaluate_detections(const GroundTruthFrames& truth,
                                     const std::set<FrameKey>& annotated_frames,
                                     const DetectionFrames& detections,
                                     const EvaluationSettings& settings) {
    EvaluationResult result;
    result.frame_count = annotated_frames.size();
    for (const auto& entry : truth) {
        if (annotated_frames.count(entry.first) == 0) result.truth_boxes_outside += entry.second.size();
    }
    for (const auto& entry : detections) {
        if (annotated_frames.count(entry.first) == 0) result.detections_outside += entry.second.size();
    }
    // Empty lists for frames missing from a map. They are declared outside the loop so that the
    // reference given can bind to one of them without copying boxes.
    const std::vector<GroundTruthBox> no_truth;
    const std::vector<ScoredBox> no_detections;
    std::vector<MatchedDetection> matched;
    for (const FrameKey& frame : annotated_frames) {
        const auto truth_found = truth.find(frame);
        const auto detections_found = detections.find(frame);
        // An annotated frame without truth boxes still runs, so its detections become false
        // positives.
        const FrameTruth frame_truth = prepare_frame_truth(
            truth_found == truth.end() ? no_truth : truth_found->second, settings);
        const std::vector<ScoredBox>& given =
            detections_found == detections.end() ? no_detections : detections_found->second;
        const std::vector<ScoredBox> kept = prepare_frame_detections(given, settings);
        result.person_count += frame_truth.people.size();
        result.ignore_region_count += frame_truth.ignore_regions.size();
        result.too_short_detections += given.size() - kept.size();
        for (const MatchedDetection& outcome : match_frame(frame_truth, kept, settings.match_overlap)) {
            if (outcome.outcome == DetectionOutcome::kTruePositive) ++result.true_positives;
            if (outcome.outcome == DetectionOutcome::kFalsePositive) ++result.false_positives;
            if (outcome.outcome == DetectionOutcome::kOnIgnoreRegion) ++result.on_ignore_regions;
            matched.push_back(outcome);
        }
    }
    // Must be read before matched is moved into the curve below.
    result.detection_count = matched.size();
    // Both counts are divisors in miss_rate_curve, so the call is skipped when either is zero; the
    // counters above are already filled.
    if (result.person_count == 0 || result.frame_count == 0) {
        result.log_average_miss_rate = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    result.curve = miss_rate_curve(std::move(matched), result.person_count, result.frame_count);
    result.log_average_miss_rate = log_average_miss_rate(result.curve);
    return result;
}

}  // namespace zelnor
