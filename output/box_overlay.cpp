/*
 * Draws straight onto the caller's frame, with fixed fonts and pixel offsets. draw_box_overlay()
 * writes the score after the outline, so the text lies on top where the two meet. Nothing is kept
 * between calls, and text is not moved to fit the image or to avoid other text.
 */
#include "output/box_overlay.h"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace zelnor {

namespace {

const cv::Scalar kBoxColour(0, 255, 255, 0);  // yellow, in BGR order
const cv::Scalar kTextColour(0, 0, 255, 0);   // red
constexpr int kLineType = 8;

// Hershey simplex at scale 0.4 (thickness 1) for scores, 0.6 (thickness 2)
// for the frame label and the time.
void put_small_text(cv::Mat& frame, const char* text, cv::Point origin) {
    cv::putText(frame, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.4, kTextColour, 1, kLineType);
}

void put_large_text(cv::Mat& frame, const char* text, cv::Point origin) {
    cv::putText(frame, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, kTextColour, 2, kLineType);
}

}  // namespace

void draw_box_outline(cv::Mat& frame, const DetectionBox& box) {
    cv::rectangle(frame, cv::Point(box.left, box.top),
                  cv::Point(box.left + box.width, box.top + box.height), kBoxColour, 2, kLineType, 0);
}

void draw_box_overlay(cv::Mat& frame, const DetectionBox& box) {
    draw_box_outline(frame, box);
    char text[100];
    std::snprintf(text, sizeof text, "%.4f", box.score);
    // Box centre less 25 pixels, truncated: left 100 and width 61 give 105.5, so x is 105.
    const int x = static_cast<int>(box.left + 0.5 * box.width - 25.0);
    // putText takes the left end of the baseline, so the score stands 5 pixels above the top edge.
    put_small_text(frame, text, cv::Point(x, box.top - 5));
}

void draw_frame_label(cv::Mat& frame, int frame_number) {
    char number[100];
    std::snprintf(number, sizeof number, "%05d", frame_number);
    char label[1024];
    std::snprintf(label, sizeof label, "# %s", number);
    put_large_text(frame, label, cv::Point(10, 20));
}

void draw_elapsed_time(cv::Mat& frame, double seconds) {
    char text[100];
    std::snprintf(text, sizeof text, "%.4f s", seconds);
    put_large_text(frame, text, cv::Point(10, 40));
}

}  // namespace zelnor
