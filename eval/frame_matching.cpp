/*
 * Turns one frame's raw boxes into outcomes that can be counted. The two prepare functions reshape
 * and filter the truth and the detections under the same settings, and match_frame then compares
 * the results through the overlap helpers. match_frame neither sorts nor filters, so it relies on
 * prepare_frame_detections having put the highest score first. Which people are already matched is
 * known only within one match_frame call.
 */
#include "eval/frame_matching.h"

#include <algorithm>

namespace zelnor {

EvalBox standardise_aspect(const EvalBox& box, double aspect_ratio) {
    EvalBox out = box;
    out.width = aspect_ratio * box.height;
    // Moves the left edge so the centre stays put: left 100, width 60 and height 100 at ratio 0.41
    // become width 41 and left 109.5, both centred on x = 130.
    out.left = box.left + 0.5 * box.width - 0.5 * out.width;
    return out;
}

double intersection_area(const EvalBox& a, const EvalBox& b) {
    const double width = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
    const double height = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
    // Both extents are tested because boxes apart on both axes give two negative extents, whose
    // product would pass for a real area.
    return width > 0.0 && height > 0.0 ? width * height : 0.0;
}

double intersection_over_union(const EvalBox& a, const EvalBox& b) {
    const double common = intersection_area(a, b);
    const double both = a.width * a.height + b.width * b.height - common;
    return both > 0.0 ? common / both : 0.0;
}

FrameTruth prepare_frame_truth(const std::vector<GroundTruthBox>& boxes,
                               const EvaluationSettings& settings) {
    FrameTruth truth;
    for (const GroundTruthBox& box : boxes) {
        if (box.ignore) {
            truth.ignore_regions.push_back(box.box);
            continue;
        }
        const EvalBox person = standardise_aspect(box.box, settings.aspect_ratio);
        // The upper limit is exclusive, so adjoining height ranges count a person on their shared
        // edge once.
        const bool in_range = person.height >= settings.min_height && person.height < settings.max_height;
        (in_range ? truth.people : truth.ignore_regions).push_back(person);
    }
    return truth;
}

std::vector<ScoredBox> prepare_frame_detections(const std::vector<ScoredBox>& detections,
                                                const EvaluationSettings& settings) {
    const double least_height = settings.min_height / settings.height_margin;
    // With the default settings the limits are 40 and infinity, so a detection 40 px tall stays
    // and none is too tall.
    const double greatest_height = settings.max_height * settings.height_margin;
    std::vector<ScoredBox> kept;
    for (const ScoredBox& detection : detections) {
        if (detection.box.height < least_height || detection.box.height > greatest_height) continue;
        kept.push_back(ScoredBox{standardise_aspect(detection.box, settings.aspect_ratio),
                                 detection.score});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ScoredBox& a, const ScoredBox& b) { return a.score > b.score; });
    return kept;
}

std::vector<MatchedDetection> match_frame(const FrameTruth& truth,
                                          const std::vector<ScoredBox>& detections,
                                          double match_overlap) {
    std::vector<bool> person_taken(truth.people.size(), false);
    std::vector<MatchedDetection> outcomes;
    outcomes.reserve(detections.size());
    for (const ScoredBox& detection : detections) {
        MatchedDetection matched{detection.score, DetectionOutcome::kFalsePositive};
        // Starting at the threshold lets one comparison both enforce the minimum and find the
        // maximum. best_person equal to the list size means nobody qualified.
        double best = match_overlap;
        size_t best_person = truth.people.size();
        for (size_t p = 0; p < truth.people.size(); ++p) {
            // A person is matched once, so a second detection of the same person must find someone
            // else or fall through to the ignore regions.
            if (person_taken[p]) continue;
            const double overlap = intersection_over_union(detection.box, truth.people[p]);
            if (overlap >= best) {
                best = overlap;
                best_person = p;
            }
        }
        if (best_person < truth.people.size()) {
            person_taken[best_person] = true;
            matched.outcome = DetectionOutcome::kTruePositive;
        } else {
            // Measured against the detection's own area, since a 41 x 100 box wholly inside a 500
            // x 300 region has an intersection over union of only about 0.03.
            const double area = detection.box.width * detection.box.height;
            for (const EvalBox& region : truth.ignore_regions) {
                if (intersection_area(detection.box, region) >= match_overlap * area) {
                    matched.outcome = DetectionOutcome::kOnIgnoreRegion;
                    break;
                }
            }
        }
        outcomes.push_back(matched);
    }
    return outcomes;
}

}  // namespace zelnor
