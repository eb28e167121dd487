#pragma once
// The PNG plot of miss-rate curves: miss rate against false positives per
// image on log-log axes (FPPI 10^-3 to 10^1, miss rate from a decade below
// the best curve up to 1), decade grid and ticks, axis labels, and a legend
// right of the plot giving each curve's log-average miss rate as a
// percentage, best first.
// Curves are drawn as steps, since both values change only at thresholds.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "eval/miss_rate_curve.h"

namespace zelnor {

struct PlottedCurve {
    std::string name;
    std::vector<CurvePoint> curve;
    double log_average_miss_rate = 0.0;  // NaN is shown as "n/a"
};

// An 8-bit BGR image of the plot.
cv::Mat draw_miss_rate_plot(const std::vector<PlottedCurve>& curves);

// Draws the plot and writes it to path (the format follows the extension,
// e.g. ".png"). Returns false with a message when it cannot be written.
bool write_miss_rate_plot(const std::string& path, const std::vector<PlottedCurve>& curves,
                          std::string& error);

}  // namespace zelnor
