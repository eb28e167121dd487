#pragma once
// The miss-rate curves as a CSV table, for plotting with other tools: a
// header "detector,fppi,miss_rate,score", then one row per curve point in
// curve order. Numbers are written in their shortest form that reads back
// to the same double; the empty operating point's score is "inf". A name
// holding a comma, a quote or a line break is quoted, quotes doubled.
#include <string>
#include <vector>

#include "eval/curve_plot.h"

namespace zelnor {

std::string miss_rate_curves_csv(const std::vector<PlottedCurve>& curves);

// The CSV's path next to a plot: the plot's path with its extension
// replaced by ".csv" ("curves.png" -> "curves.csv"), or ".csv" appended.
std::string curve_table_path(const std::string& plot_path);

// Writes the table to path. Returns false with a message when it cannot.
bool write_miss_rate_curves_csv(const std::string& path, const std::vector<PlottedCurve>& curves,
                                std::string& error);

}  // namespace zelnor
