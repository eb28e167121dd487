/*
 * Pools the outcomes of matched detections into one curve and reduces it to a single number.
 * miss_rate_curve sweeps the threshold downwards while keeping running counts, and
 * log_average_miss_rate samples the result through miss_rate_at at the reference rates.
 */
#include "eval/miss_rate_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelnor {

std::vector<CurvePoint> miss_rate_curve(std::vector<MatchedDetection> detections,
                                        size_t person_count, size_t frame_count) {
    // Must come before the counting loop, which takes every outcome other than a hit for a false
    // positive.
    detections.erase(std::remove_if(detections.begin(), detections.end(),
                                    [](const MatchedDetection& d) {
                                        return d.outcome == DetectionOutcome::kOnIgnoreRegion;
                                    }),
                     detections.end());
    std::stable_sort(detections.begin(), detections.end(),
                     [](const MatchedDetection& a, const MatchedDetection& b) {
                         return a.score > b.score;
                     });
    std::vector<CurvePoint> curve;
    curve.push_back(CurvePoint{0.0, 1.0, std::numeric_limits<double>::infinity()});
    size_t hits = 0;
    size_t false_positives = 0;
    for (size_t i = 0; i < detections.size(); ++i) {
        (detections[i].outcome == DetectionOutcome::kTruePositive ? hits : false_positives) += 1;
        // Waits for the last of a tie. With 4 people and 10 frames, a hit at 0.9 followed by a hit
        // and a false positive at 0.8 adds the points (0, 0.75) and (0.1, 0.5), with none between.
        if (i + 1 < detections.size() && detections[i + 1].score == detections[i].score) continue;
        curve.push_back(CurvePoint{static_cast<double>(false_positives) / frame_count,
                                   1.0 - static_cast<double>(hits) / person_count,
                                   detections[i].score});
    }
    return curve;
}

std::vector<double> reference_fppi() {
    std::vector<double> points;
    for (int i = 0; i <= 8; ++i) points.push_back(std::pow(10.0, -2.0 + 0.25 * i));
    return points;
}

double miss_rate_at(const std::vector<CurvePoint>& curve, double fppi) {
    double miss_rate = 1.0;
    for (const CurvePoint& point : curve) {
        // Stopping early is sound because FPPI never falls along the curve; among points of equal
        // FPPI the last one wins, which has the fewest misses.
        if (point.fppi > fppi) break;
        miss_rate = point.miss_rate;
    }
    return miss_rate;
}

double log_average_miss_rate(const std::vector<CurvePoint>& curve) {
    const std::vector<double> references = reference_fppi();
    double log_sum = 0.0;
    for (const double reference : references) {
        // Without the floor, a single miss rate of 0 would give a logarithm of minus infinity and
        // pull the whole average to 0.
        log_sum += std::log(std::max(miss_rate_at(curve, reference), kLeastMissRate));
    }
    return std::exp(log_sum / references.size());
}

}  // namespace zelnor
