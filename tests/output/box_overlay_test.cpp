// The box overlay, frame label and time text: colours, line thickness, font
// and the text origins, checked on black frames.
#include "output/box_overlay.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace zelnor;

namespace {

const cv::Vec3b kYellow(0, 255, 255);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kBlack(0, 0, 0);

cv::Mat black_frame() { return cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(0)); }

// Bounding rectangle of all pixels of exactly this colour (empty if none).
cv::Rect pixels_of_colour(const cv::Mat& frame, const cv::Vec3b& colour) {
    cv::Mat mask;
    cv::inRange(frame, cv::Scalar(colour[0], colour[1], colour[2]),
                cv::Scalar(colour[0], colour[1], colour[2]), mask);
    return cv::boundingRect(mask);
}

// The frame as the box overlay must draw it: yellow rectangle, thickness 2,
// 8-connected; score "%.4f" in red Hershey simplex 0.4 at the given origin.
cv::Mat reference_overlay(const DetectionBox& box, const char* score_text, cv::Point origin) {
    cv::Mat frame = black_frame();
    cv::rectangle(frame, cv::Point(box.left, box.top),
                  cv::Point(box.left + box.width, box.top + box.height), cv::Scalar(0, 255, 255),
                  2, cv::LINE_8, 0);
    cv::putText(frame, score_text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(0, 0, 255),
                1, cv::LINE_8);
    return frame;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && cv::countNonZero(cv::Mat(a != b).reshape(1)) == 0;
}

TEST(BoxOverlay, YellowRectangleOfThicknessTwoOnTheBoxCorners) {
    cv::Mat frame = black_frame();
    draw_box_overlay(frame, {100, 80, 41, 100, 12.3456789});
    // Both corners lie on the drawn outline; a thickness of 2 reaches one
    // pixel to either side of the edge, not two.
    EXPECT_EQ(frame.at<cv::Vec3b>(80, 100), kYellow);
    EXPECT_EQ(frame.at<cv::Vec3b>(180, 141), kYellow);
    EXPECT_EQ(frame.at<cv::Vec3b>(130, 99), kYellow);
    EXPECT_EQ(frame.at<cv::Vec3b>(130, 101), kYellow);
    EXPECT_EQ(frame.at<cv::Vec3b>(130, 97), kBlack);
    EXPECT_EQ(frame.at<cv::Vec3b>(130, 103), kBlack);
    EXPECT_EQ(frame.at<cv::Vec3b>(130, 120), kBlack) << "the rectangle is not filled";
    EXPECT_EQ(pixels_of_colour(frame, kYellow), cv::Rect(99, 79, 44, 103));
}

TEST(BoxOverlay, RedScoreTextStartsAtItsOriginAboveTheBox) {
    cv::Mat frame = black_frame();
    draw_box_overlay(frame, {100, 80, 41, 100, 12.3456789});
    // Origin: x = 100 + 20.5 - 25 = 95 (truncated), y = 80 - 5 = 75, the
    // text's bottom-left corner.
    const cv::Rect red = pixels_of_colour(frame, kRed);
    ASSERT_FALSE(red.empty());
    EXPECT_GE(red.x, 95);
    EXPECT_LE(red.x, 97);
    EXPECT_LE(red.y + red.height, 76);
    EXPECT_GE(red.y, 75 - 12);
    EXPECT_TRUE(same_pixels(frame, reference_overlay({100, 80, 41, 100, 0}, "12.3457", {95, 75})));
}

struct OriginCase {
    const char* reason;
    DetectionBox box;
    const char* score_text;
    cv::Point origin;
};

const OriginCase kOriginCases[] = {
    {"half-pixel origin truncated down for positive x", {50, 60, 41, 100, 1.0}, "1.0000", {45, 55}},
    {"negative x truncated toward zero, not floored: -34.5 gives -34", {-30, 60, 41, 100, -0.25},
     "-0.2500", {-34, 55}},
    {"box near the top edge: text partly above the frame, clipped", {40, 8, 20, 50, 0.123456},
     "0.1235", {25, 3}},
};

TEST(BoxOverlay, TextOriginAndScoreTextAsStated) {
    for (const OriginCase& c : kOriginCases) {
        cv::Mat frame = black_frame();
        draw_box_overlay(frame, c.box);
        EXPECT_TRUE(same_pixels(frame, reference_overlay(c.box, c.score_text, c.origin))) << c.reason;
        const cv::Point off_by_one(c.origin.x - 1, c.origin.y);
        EXPECT_FALSE(same_pixels(frame, reference_overlay(c.box, c.score_text, off_by_one)))
            << c.reason << " (the check must see a one-pixel shift)";
    }
}

cv::Mat reference_large_text(const char* text, cv::Point origin) {
    cv::Mat frame = black_frame();
    cv::putText(frame, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 0, 255), 2,
                cv::LINE_8);
    return frame;
}

TEST(FrameTexts, LabelAndTimeInTheLargeRedFont) {
    struct {
        const char* reason;
        int frame_number;
        double seconds;
        const char* label;
        const char* time;
    } cases[] = {
        {"five-digit label with leading zeros", 7, 0.125, "# 00007", "0.1250 s"},
        {"frame numbers above 99999 printed in full", 123456, 1.5, "# 123456", "1.5000 s"},
        {"a detection faster than a clock tick shows zero", 1, 0.0, "# 00001", "0.0000 s"},
    };
    for (const auto& c : cases) {
        cv::Mat label = black_frame();
        draw_frame_label(label, c.frame_number);
        EXPECT_TRUE(same_pixels(label, reference_large_text(c.label, {10, 20}))) << c.reason;
        const cv::Rect red = pixels_of_colour(label, kRed);
        // Bottom-left origin (10, 20): the glyphs start at column 10 and rise above row 20.
        EXPECT_GE(red.x, 9) << c.reason;
        EXPECT_LE(red.x, 12) << c.reason;
        EXPECT_LT(red.y, 20) << c.reason;
        EXPECT_GE(red.y, 20 - 16) << c.reason;

        cv::Mat time = black_frame();
        draw_elapsed_time(time, c.seconds);
        EXPECT_TRUE(same_pixels(time, reference_large_text(c.time, {10, 40}))) << c.reason;
    }
}

}  // namespace
