/*
 * Writes the points behind the plotted curves as CSV, one row per point, and derives the table's
 * path from the plot's. The whole text is built in memory before it goes to the file.
 */
#include "eval/curve_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>

namespace zelnor {

namespace {

// Quotes a name only when it holds a separator, quote or line break, doubling inner quotes: a"b
// becomes "a""b".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string shortest(double value) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (std::isnan(value)) return "nan";
    std::array<char, 64> buffer{};
    // Without a precision, to_chars() gives the shortest text that reads back as the same double,
    // whatever the locale. It adds no terminator, so written.ptr marks the end.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

std::string miss_rate_curves_csv(const std::vector<PlottedCurve>& curves) {
    std::string table = "detector,fppi,miss_rate,score\n";
    for (const PlottedCurve& curve : curves) {
        const std::string name = csv_field(curve.name);
        for (const CurvePoint& point : curve.curve) {
            table += name + "," + shortest(point.fppi) + "," + shortest(point.miss_rate) + "," +
                     shortest(point.score) + "\n";
        }
    }
    return table;
}

std::string curve_table_path(const std::string& plot_path) {
    const size_t slash = plot_path.find_last_of('/');
    const size_t dot = plot_path.find_last_of('.');
    // In runs.v2/plot the dot belongs to the folder, so the result is runs.v2/plot.csv.
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? plot_path.substr(0, dot) : plot_path) + ".csv";
}

bool write_miss_rate_curves_csv(const std::string& path, const std::vector<PlottedCurve>& curves,
                                std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string table = miss_rate_curves_csv(curves);
    if (file) file.write(table.data(), static_cast<std::streamsize>(table.size()));
    // Closing flushes the buffer, so a full disk may only show here; hence the check afterwards.
    if (file) file.close();
    if (!file) {
        error = "cannot write the curves to " + path;
        return false;
    }
    return true;
}

}  // namespace zelnor
