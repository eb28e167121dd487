/*
 * Turns curves into one image in memory and then encodes it to a file. The legend is measured
 * first because it decides the canvas size; after that a single PlotAxes carries the log ranges
 * and the plot rectangle, and the grid, label and curve helpers paint onto the same image with it.
 * Values reach the pixels in two stages, log10 first and a linear mapping second. Painting order
 * matters, since later strokes cover earlier ones: grid, axis labels, curves, legend.
 */
#include "eval/curve_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace zelnor {

namespace {

// The plot alone, without a legend, is 800 x 600. The margins leave a plot area of 680 x 505
// pixels with its top left corner at (90, 25), so each of the four FPPI decades is 170 pixels
// wide.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kLeft = 90;     // room for the tick labels and the vertical axis label
constexpr int kRight = 30;
constexpr int kTop = 25;
constexpr int kBottom = 70;   // room for the tick labels and the horizontal axis label
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLowestFppiDecade = -3.0;
constexpr double kHighestFppiDecade = 1.0;

// Blue, green, red order, as OpenCV images store it. Curves pick an entry by their input index
// modulo the table's length, so the ninth curve repeats the first colour.
const cv::Scalar kCurveColours[] = {
    {200, 80, 0},  {0, 0, 220},   {0, 150, 0},   {180, 0, 180},
    {0, 140, 230}, {120, 120, 0}, {60, 60, 60},  {0, 90, 160},
};

// Maps decades (log10 values) to pixels of the plot area.
struct PlotAxes {
    // Both ranges must have low below high, or the mappings divide by zero. lowest_miss_decade()
    // returns at most -1 against a y_high of 0, which keeps the vertical range open.
    double x_low, x_high, y_low, y_high;
    cv::Rect area;

    // Values outside the range land on the nearest edge. With the range -3 to 1, an FPPI of 0.1
    // has log -1, so t = 0.5 and the pixel is 90 + 0.5 * 680 = 430.
    double x_pixel(double log_fppi) const {
        const double t = (std::clamp(log_fppi, x_low, x_high) - x_low) / (x_high - x_low);
        return area.x + t * area.width;
    }
    // Image rows grow downwards, so t is subtracted from the bottom edge: y_high maps to the top
    // of the area and y_low to its bottom.
    double y_pixel(double log_miss) const {
        const double t = (std::clamp(log_miss, y_low, y_high) - y_low) / (y_high - y_low);
        return area.y + area.height - t * area.height;
    }
};

// Zero has no logarithm, so it is placed at the low end of the axis. The high end is deliberately
// left uncapped: draw_curve() compares the result with x_high to see where a curve leaves the
// plot.
double log10_or_lowest(double value, double lowest) {
    return value > 0.0 ? std::max(std::log10(value), lowest) : lowest;
}

cv::Point to_point(double x, double y) {
    return cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// The miss-rate axis reaches one decade below the lowest miss rate that any
// curve shows within the FPPI range, at least 10^-1 and at most 10^-3.
double lowest_miss_decade(const std::vector<PlottedCurve>& curves) {
    // Starting at 1 makes an empty set of curves give floor(0) = 0, which the clamp turns into -1.
    // Zero miss rates are skipped because their logarithm would be minus infinity.
    double lowest = 1.0;
    for (const PlottedCurve& curve : curves) {
        for (const CurvePoint& point : curve.curve) {
            if (point.fppi <= std::pow(10.0, kHighestFppiDecade) && point.miss_rate > 0.0) {
                lowest = std::min(lowest, point.miss_rate);
            }
        }
    }
    // A lowest rate of 0.05 has log10 of about -1.3 and gives -2, an axis from 0.01; 0.0004 would
    // give -4 and is held at -3.
    return std::clamp(std::floor(std::log10(lowest)), -3.0, -1.0);
}

// "10" with the exponent as a superscript, centred at x (horizontal axis) or
// right-aligned at x (vertical axis).
void draw_decade_label(cv::Mat& image, int exponent, cv::Point anchor, bool right_aligned) {
    const std::string power = std::to_string(exponent);
    int baseline = 0;
    const cv::Size base_size = cv::getTextSize("10", kFont, 0.5, 1, &baseline);
    const cv::Size power_size = cv::getTextSize(power, kFont, 0.35, 1, &baseline);
    // The extra pixel is the gap between the base and its exponent. Both widths count, so centring
    // and right alignment apply to the whole label.
    const int total = base_size.width + power_size.width + 1;
    const int x = right_aligned ? anchor.x - total : anchor.x - total / 2;
    cv::putText(image, "10", cv::Point(x, anchor.y), kFont, 0.5, cv::Scalar::all(0), 1, cv::LINE_AA);
    cv::putText(image, power, cv::Point(x + base_size.width + 1, anchor.y - base_size.height / 2 - 1),
                kFont, 0.35, cv::Scalar::all(0), 1, cv::LINE_AA);
}

void draw_grid_and_ticks(cv::Mat& image, const PlotAxes& axes) {
    const cv::Rect& area = axes.area;
    const int right = area.x + area.width;
    const int bottom = area.y + area.height;
    // The axis limits are whole decades, so the casts to int lose nothing.
    for (int decade = static_cast<int>(axes.x_low); decade <= static_cast<int>(axes.x_high); ++decade) {
        for (int step = 1; step <= 9; ++step) {
            // Steps 1 to 9 are the multiples within a decade: decade -1 with step 2 is log10(0.2),
            // about -0.7. In the last decade only step 1 fits, and the break stops the rest.
            const double value = decade + std::log10(static_cast<double>(step));
            if (value > axes.x_high) break;
            const int x = static_cast<int>(std::lround(axes.x_pixel(value)));
            cv::line(image, {x, area.y}, {x, bottom}, cv::Scalar::all(step == 1 ? 190 : 230), 1);
            cv::line(image, {x, bottom}, {x, bottom + (step == 1 ? 6 : 3)}, cv::Scalar::all(0), 1);
        }
        draw_decade_label(image, decade, {static_cast<int>(std::lround(axes.x_pixel(decade))), bottom + 24},
                          false);
    }
    for (int decade = static_cast<int>(axes.y_low); decade <= static_cast<int>(axes.y_high); ++decade) {
        for (int step = 1; step <= 9; ++step) {
            const double value = decade + std::log10(static_cast<double>(step));
            if (value > axes.y_high) break;
            const int y = static_cast<int>(std::lround(axes.y_pixel(value)));
            cv::line(image, {area.x, y}, {right, y}, cv::Scalar::all(step == 1 ? 190 : 230), 1);
            cv::line(image, {area.x - (step == 1 ? 6 : 3), y}, {area.x, y}, cv::Scalar::all(0), 1);
            // A decade of miss rate is tall: values at 2 and 5 help reading it.
            if (step == 2 || step == 5) {
                char text[16];
                // Step 2 in decade -2 prints as 0.02.
                std::snprintf(text, sizeof text, "%g", step * std::pow(10.0, decade));
                int baseline = 0;
                const cv::Size size = cv::getTextSize(text, kFont, 0.4, 1, &baseline);
                cv::putText(image, text, {area.x - 8 - size.width, y + size.height / 2}, kFont, 0.4,
                            cv::Scalar::all(90), 1, cv::LINE_AA);
            }
        }
        draw_decade_label(image, decade, {area.x - 9, static_cast<int>(std::lround(axes.y_pixel(decade))) + 5},
                          true);
    }
    // Drawn after the grid so that the black frame covers the pale lines along the edges.
    cv::rectangle(image, area, cv::Scalar::all(0), 1);
}

void draw_axis_labels(cv::Mat& image, const PlotAxes& axes) {
    const cv::Rect& area = axes.area;
    const std::string x_label = "false positives per image";
    int baseline = 0;
    const cv::Size x_size = cv::getTextSize(x_label, kFont, 0.6, 1, &baseline);
    // Placed by kHeight, not by the image's own height, so the label stays under the plot when a
    // long legend makes the image taller.
    cv::putText(image, x_label, {area.x + (area.width - x_size.width) / 2, kHeight - 15}, kFont, 0.6,
                cv::Scalar::all(0), 1, cv::LINE_AA);
    // Text runs horizontally only, so the vertical label is drawn apart and turned.
    const std::string y_label = "miss rate";
    const cv::Size y_size = cv::getTextSize(y_label, kFont, 0.6, 1, &baseline);
    // baseline now belongs to the vertical label, as the second getTextSize() overwrote it. It
    // reserves room for descenders, and the 4 spare pixels leave a margin of 2 around the text.
    cv::Mat label(y_size.height + baseline + 4, y_size.width + 4, CV_8UC3, cv::Scalar::all(255));
    cv::putText(label, y_label, {2, y_size.height + 2}, kFont, 0.6, cv::Scalar::all(0), 1, cv::LINE_AA);
    cv::Mat turned;
    cv::rotate(label, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    const int top = area.y + (area.height - turned.rows) / 2;
    // The rectangle has exactly the size of the turned label, so copyTo() writes into the image's
    // own pixels instead of allocating a new matrix.
    turned.copyTo(image(cv::Rect(8, top, turned.cols, turned.rows)));
}

void draw_curve(cv::Mat& image, const PlotAxes& axes, const std::vector<CurvePoint>& curve,
                const cv::Scalar& colour) {
    // Points must come in rising FPPI, since the loop stops at the first one past the right edge.
    // Writing i + 1 < size() also keeps an empty curve from wrapping around; a single point draws
    // nothing.
    for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const double x0 = log10_or_lowest(curve[i].fppi, axes.x_low);
        const double x1 = log10_or_lowest(curve[i + 1].fppi, axes.x_low);
        if (x0 >= axes.x_high) break;
        const double y0 = log10_or_lowest(curve[i].miss_rate, axes.y_low);
        const double y1 = log10_or_lowest(curve[i + 1].miss_rate, axes.y_low);
        // Each step runs level at the old miss rate to the new FPPI, then drops to the new miss
        // rate. When x1 is beyond the range, x_pixel() puts this corner on the right edge.
        const cv::Point corner = to_point(axes.x_pixel(x1), axes.y_pixel(y0));
        cv::line(image, to_point(axes.x_pixel(x0), axes.y_pixel(y0)), corner, colour, 2, cv::LINE_AA);
        if (x1 > axes.x_high) break;  // the drop lies beyond the right edge
        cv::line(image, corner, to_point(axes.x_pixel(x1), axes.y_pixel(y1)), colour, 2, cv::LINE_AA);
    }
}

std::string legend_text(const PlottedCurve& curve) {
    char rate[32];
    if (std::isnan(curve.log_average_miss_rate)) {
        std::snprintf(rate, sizeof rate, "n/a");
    } else {
        std::snprintf(rate, sizeof rate, "%.2f%%", 100.0 * curve.log_average_miss_rate);
    }
    return std::string(rate) + " " + curve.name;
}

constexpr int kLegendRow = 22;
constexpr int kLegendGap = 20;  // between the plot area's right edge and the legend

cv::Size legend_size(const std::vector<PlottedCurve>& curves) {
    if (curves.empty()) return {0, 0};
    int widest = 0;
    int baseline = 0;
    for (const PlottedCurve& curve : curves) {
        widest = std::max(widest, cv::getTextSize(legend_text(curve), kFont, 0.5, 1, &baseline).width);
    }
    // The 50 pixels hold the colour sample and the text's start at 44, plus 6 after the text.
    // draw_miss_rate_plot() sizes the canvas with this same function, so the box drawn later fits.
    return {widest + 50, kLegendRow * static_cast<int>(curves.size()) + 8};
}

// The legend stands to the right of the plot area, level with its top, so
// it never hides a curve, whatever the curves' shapes.
void draw_legend(cv::Mat& image, const PlotAxes& axes, const std::vector<PlottedCurve>& curves,
                 const std::vector<size_t>& order) {
    if (curves.empty()) return;
    const cv::Size size = legend_size(curves);
    const cv::Rect box(axes.area.x + axes.area.width + kLegendGap, axes.area.y, size.width, size.height);
    cv::rectangle(image, box, cv::Scalar::all(0), 1);
    for (size_t rank = 0; rank < order.size(); ++rank) {
        const size_t i = order[rank];
        const int y = box.y + 4 + kLegendRow * static_cast<int>(rank) + kLegendRow / 2;
        // Coloured by input index i, not by rank, to match the curve drawn in
        // draw_miss_rate_plot().
        const cv::Scalar& colour = kCurveColours[i % (sizeof kCurveColours / sizeof kCurveColours[0])];
        cv::line(image, {box.x + 8, y}, {box.x + 36, y}, colour, 2, cv::LINE_AA);
        cv::putText(image, legend_text(curves[i]), {box.x + 44, y + 5}, kFont, 0.5, cv::Scalar::all(0), 1,
                    cv::LINE_AA);
    }
}

}  // namespace

cv::Mat draw_miss_rate_plot(const std::vector<PlottedCurve>& curves) {
    // The plot keeps its size; the legend widens the image (and lengthens it
    // when it has more rows than the plot is tall).
    const cv::Size legend = legend_size(curves);
    // The legend takes the place of the right margin: one 250 wide starts at 790, ends at 1040 and
    // leaves 10 pixels, for a width of 1050.
    const int width = legend.width > 0 ? kWidth - kRight + kLegendGap + legend.width + 10 : kWidth;
    const int height = std::max(kHeight, kTop + legend.height + 10);
    cv::Mat image(height, width, CV_8UC3, cv::Scalar::all(255));
    const PlotAxes axes{kLowestFppiDecade, kHighestFppiDecade, lowest_miss_decade(curves), 0.0,
                        cv::Rect(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom)};
    draw_grid_and_ticks(image, axes);
    draw_axis_labels(image, axes);
    // Best curve first in the legend; a curve without a value comes last.
    std::vector<size_t> order(curves.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const double ra = curves[a].log_average_miss_rate;
        const double rb = curves[b].log_average_miss_rate;
        // A bare ra < rb is no valid ordering once NaN occurs. Here numbers precede NaN and NaNs
        // tie, and ties keep their input order.
        return !std::isnan(ra) && (std::isnan(rb) || ra < rb);
    });
    for (size_t i = 0; i < curves.size(); ++i) {
        draw_curve(image, axes, curves[i].curve,
                   kCurveColours[i % (sizeof kCurveColours / sizeof kCurveColours[0])]);
    }
    draw_legend(image, axes, curves, order);
    return image;
}

bool write_miss_rate_plot(const std::string& path, const std::vector<PlottedCurve>& curves,
                          std::string& error) {
    const cv::Mat image = draw_miss_rate_plot(curves);
    bool written = false;
    try {
        // imwrite() can fail in two ways, by returning false or by throwing, as for an extension
        // without an encoder. Both end in the same message.
        written = cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) {
        error = "cannot write the plot to " + path + " (is the folder writable and the extension .png?)";
        return false;
    }
    return true;
}

}  // namespace zelnor
