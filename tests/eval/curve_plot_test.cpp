// The miss-rate plot: drawn at its size with the curve in its colour, and
// a path that cannot be written is reported instead of crashing.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "eval/curve_plot.h"
#include "tests/eval/temp_folder.h"

using namespace zelnor;

namespace {

PlottedCurve sample_curve() {
    return PlottedCurve{"sample",
                        {{0.0, 1.0, INFINITY}, {0.05, 0.6, 2.0}, {0.5, 0.2, 1.0}, {3.0, 0.1, 0.0}},
                        0.35};
}

TEST(CurvePlot, WritesAPngThatReadsBack) {
    TempFolder folder;
    const std::string path = folder.path() + "/curves.png";
    std::string error;
    ASSERT_TRUE(write_miss_rate_plot(path, {sample_curve(), PlottedCurve{"none", {}, NAN}}, error))
        << error;
    const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    EXPECT_GT(image.cols, 800) << "the legend stands right of the 800-pixel plot";
    EXPECT_EQ(image.rows, 600);
}

// The legend lies outside the plot area: the plot and its axes are the
// same whatever the legend says, and a legend of many rows lengthens the
// image instead of covering the curves.
TEST(CurvePlot, LegendCoversNoCurve) {
    PlottedCurve long_name = sample_curve();
    long_name.name = "a detector with a much longer name than the other";
    const cv::Mat short_legend = draw_miss_rate_plot({sample_curve()});
    const cv::Mat long_legend = draw_miss_rate_plot({long_name});
    ASSERT_GT(long_legend.cols, short_legend.cols);
    const cv::Rect plot(0, 0, 780, 600);  // the axes, their labels and the curves
    EXPECT_EQ(cv::norm(short_legend(plot), long_legend(plot), cv::NORM_INF), 0.0);

    std::vector<PlottedCurve> many(40, PlottedCurve{"no points", {}, NAN});
    many[0] = sample_curve();
    const cv::Mat tall = draw_miss_rate_plot(many);
    EXPECT_GT(tall.rows, 600);
    EXPECT_EQ(cv::norm(tall(plot), draw_miss_rate_plot({sample_curve()})(plot), cv::NORM_INF), 0.0);
}

TEST(CurvePlot, CurveIsDrawnInItsColour) {
    const cv::Mat image = draw_miss_rate_plot({sample_curve()});
    const cv::Mat blank = draw_miss_rate_plot({PlottedCurve{"sample", {}, 0.35}});
    cv::Mat difference;
    cv::absdiff(image, blank, difference);
    // Beyond the legend, only the curve's strokes differ.
    EXPECT_GT(cv::countNonZero(difference.reshape(1)), 500);
}

TEST(CurvePlot, UnwritableFolderIsReported) {
    std::string error;
    EXPECT_FALSE(write_miss_rate_plot("/nonexistent-folder/curves.png", {sample_curve()}, error));
    EXPECT_NE(error.find("/nonexistent-folder/curves.png"), std::string::npos) << error;
}

TEST(CurvePlot, UnknownExtensionIsReported) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(write_miss_rate_plot(folder.path() + "/curves.unknown", {sample_curve()}, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
