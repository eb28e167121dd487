#include "output/annotation.h"

#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "output/box_overlay.h"
#include "output/label_placement.h"

namespace zelnor {

namespace {

const cv::Scalar kBoxColour(0, 255, 255);  // yellow, as the dialog's boxes
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr int kPad = 2;  // pixels between a label's text and its edge
constexpr double kSmallestScale = 0.25;  // still legible in the Hershey face

struct LabelLook {
    double scale;
    cv::Scalar text;
    cv::Scalar background;
};

const LabelLook kScoreLook{0.45, kBlack, kBoxColour};
const LabelLook kCaptionLook{0.6, kWhite, kBlack};

cv::Size label_size(const std::string& text, const LabelLook& look, int& baseline) {
    const cv::Size text_size = cv::getTextSize(text, kFont, look.scale, 1, &baseline);
    return {text_size.width + 2 * kPad, text_size.height + baseline + 2 * kPad};
}

// Draws the label at the free place nearest to wanted's corner, if any; in
// an image narrower than the label, in a smaller font that fits it.
void put_label(cv::Mat& frame, LabelPlacement& places, const std::string& text, cv::Point wanted,
               LabelLook look) {
    int baseline = 0;
    cv::Size size = label_size(text, look, baseline);
    while ((size.width > frame.cols || size.height > frame.rows) && look.scale > kSmallestScale) {
        look.scale *= 0.8;
        size = label_size(text, look, baseline);
    }
    const std::optional<cv::Rect> place = places.place(cv::Rect(wanted, size));
    if (!place) return;
    cv::rectangle(frame, *place, look.background, cv::FILLED);
    const cv::Point origin(place->x + kPad, place->y + place->height - kPad - baseline);
    cv::putText(frame, text, origin, kFont, look.scale, look.text, 1, cv::LINE_AA);
}

std::string formatted(const char* format, double value) {
    char text[100];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::vector<cv::Rect> draw_readable(cv::Mat& frame, const std::vector<DetectionBox>& boxes,
                                    const std::optional<FrameCaption>& caption) {
    // Rectangles first, so that no rectangle crosses a label.
    for (const DetectionBox& box : boxes) {
        cv::rectangle(frame, cv::Point(box.left, box.top), cv::Point(box.left + box.width, box.top + box.height),
                      kBoxColour, 2, cv::LINE_8);
    }
    LabelPlacement places(frame.size());
    if (caption) {
        char number[100];
        std::snprintf(number, sizeof number, "# %05d", caption->frame_number);
        put_label(frame, places, number, {4, 4}, kCaptionLook);
        put_label(frame, places, formatted("%.4f s", caption->seconds), {4, 30}, kCaptionLook);
    }
    // Highest score first (the order detect returns), so the best boxes get
    // the places they ask for. The rectangle's line is 2 pixels wide, one
    // outside the box: the tag sits on it, left-aligned with its outer edge.
    for (const DetectionBox& box : boxes) {
        int baseline = 0;
        const cv::Size size = label_size(formatted("%.4f", box.score), kScoreLook, baseline);
        put_label(frame, places, formatted("%.4f", box.score), {box.left - 1, box.top - 1 - size.height},
                  kScoreLook);
    }
    return places.placed();
}

}  // namespace

std::vector<cv::Rect> draw_annotation(cv::Mat& frame, const std::vector<DetectionBox>& boxes, AnnotationStyle style,
                                      const std::optional<FrameCaption>& caption) {
    if (style == AnnotationStyle::readable) return draw_readable(frame, boxes, caption);
    if (caption) {
        draw_frame_label(frame, caption->frame_number);
        draw_elapsed_time(frame, caption->seconds);
    }
    for (const DetectionBox& box : boxes) draw_box_overlay(frame, box);
    return {};
}

}  // namespace zelnor
