/*
 * Repeats the whole evaluation once per height band and keeps a short summary of each run.
 * Matching is redone for every band, because the band's limits decide who counts as a person and
 * which detections survive the height filter.
 */
#include "eval/height_bands.h"

#include <limits>

#include "eval/evaluation.h"
#include "eval/miss_rate_curve.h"

namespace zelnor {

std::vector<HeightBand> standard_height_bands() {
    return {{50.0, 80.0}, {80.0, 120.0}, {120.0, 200.0}, {200.0, 400.0},
            {400.0, std::numeric_limits<double>::infinity()}};
}

std::vector<BandResult> evaluate_by_height(const GroundTruthFrames& truth,
                                           const std::set<FrameKey>& annotated_frames,
                                           const DetectionFrames& detections,
                                           const EvaluationSettings& settings,
                                           const std::vector<HeightBand>& bands) {
    std::vector<BandResult> results;
    for (const HeightBand& band : bands) {
        // A fresh copy per band, so the aspect ratio, height margin and overlap stay as the caller
        // set them.
        EvaluationSettings band_settings = settings;
        band_settings.min_height = band.low;
        band_settings.max_height = band.high;
        const EvaluationResult result = evaluate_detections(truth, annotated_frames, detections, band_settings);
        BandResult out;
        out.band = band;
        out.person_count = result.person_count;
        out.log_average_miss_rate = result.log_average_miss_rate;
        // Set before the curve is looked at: miss_rate_at returns 1 for an empty curve, which
        // would read as everybody missed rather than nobody to find.
        out.miss_rate_at_tenth = out.miss_rate_at_one = std::numeric_limits<double>::quiet_NaN();
        if (!result.curve.empty()) {
            out.miss_rate_at_tenth = miss_rate_at(result.curve, 0.1);
            out.miss_rate_at_one = miss_rate_at(result.curve, 1.0);
        }
        results.push_back(out);
    }
    return results;
}

}  // namespace zelnor
