#pragma once
// The evaluation split by person height: for each band of heights, the
// people inside it are the ones to find, everyone else becomes an ignore
// region, and only detections of about the band's heights count (within
// the height margin either way). The frames, and so the FPPI divisor, are
// all annotated frames for every band.
#include <set>
#include <vector>

#include "eval/eval_box.h"
#include "eval/evaluation_settings.h"

namespace zelnor {

struct HeightBand {
    double low = 0.0;   // pixels, inclusive
    double high = 0.0;  // pixels, exclusive; infinity for the open last band
};

// 50-80, 80-120, 120-200, 200-400 and 400 px or taller.
std::vector<HeightBand> standard_height_bands();

struct BandResult {
    HeightBand band;
    size_t person_count = 0;
    // NaN, all three, when the band holds nobody.
    double log_average_miss_rate = 0.0;
    double miss_rate_at_tenth = 0.0;  // at 0.1 false positives per image
    double miss_rate_at_one = 0.0;    // at 1 false positive per image
};

// One result per band, in the given order. The settings' min_height and
// max_height are replaced by each band's.
std::vector<BandResult> evaluate_by_height(const GroundTruthFrames& truth,
                                           const std::set<FrameKey>& annotated_frames,
                                           const DetectionFrames& detections,
                                           const EvaluationSettings& settings,
                                           const std::vector<HeightBand>& bands);

}  // namespace zelnor
