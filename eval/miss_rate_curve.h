#pragma once
// Miss rate against false positives per image (FPPI) over all score
// thresholds, and its summary, the log-average miss rate.
#include <vector>

#include "eval/frame_matching.h"

namespace zelnor {

struct CurvePoint {
    double fppi = 0.0;       // false positives / frames
    double miss_rate = 1.0;  // 1 - hits / people
    double score = 0.0;      // the threshold: detections with score >= it are kept
};

// Points in order of falling threshold (rising FPPI, falling miss rate).
// The first point is the empty operating point (no detection kept: FPPI 0,
// miss rate 1, score +infinity); then one point per distinct score, taken
// after every detection of that score, so tied detections enter together.
// Detections on ignore regions are left out. Needs person_count > 0 and
// frame_count > 0.
std::vector<CurvePoint> miss_rate_curve(std::vector<MatchedDetection> detections,
                                        size_t person_count, size_t frame_count);

// The nine FPPI values 10^-2, 10^-1.75, ..., 10^0.
std::vector<double> reference_fppi();

// The miss rate of the last curve point whose FPPI does not exceed fppi;
// 1 when none does.
double miss_rate_at(const std::vector<CurvePoint>& curve, double fppi);

// Miss rate at each reference FPPI r: that of the last curve point whose
// FPPI does not exceed r (the lowest miss rate reachable within r false
// positives per image); the empty operating point makes it 1 when no
// detection fits. The log-average is exp(mean(log(max(m, 1e-10)))), so a
// perfect detector gives 1e-10 (0.00% when shown as a percentage).
double log_average_miss_rate(const std::vector<CurvePoint>& curve);

inline constexpr double kLeastMissRate = 1e-10;

}  // namespace zelnor
