// The annotated copies' drawing: the dialog style is exactly the dialog's
// drawing; the readable style puts each score on a tag inside the image,
// clear of every other tag, with dark text on the box colour.
#include "output/annotation.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "output/box_overlay.h"

using namespace zelnor;

namespace {

// Grey 128 lies outside both the 0 to 60 range counted as dark and the 200 to 255 range counted as
// white, so untouched background never counts as text. The size is width first: 320 columns by 240
// rows.
cv::Mat grey_frame(cv::Size size = {320, 240}) { return cv::Mat(size, CV_8UC3, cv::Scalar::all(128)); }

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    // The sizes are compared first because OpenCV throws when it compares matrices of different
    // sizes. The comparison gives a three-channel mask, which reshape(1) flattens because
    // countNonZero takes a single channel; a difference in one channel is enough to fail.
    return a.size() == b.size() && cv::countNonZero(cv::Mat(a != b).reshape(1)) == 0;
}

// Pixels of the frame's grey inside a rectangle (none where a tag is drawn).
int grey_pixels(const cv::Mat& frame, const cv::Rect& rect) {
    cv::Mat grey;
    cv::inRange(frame(rect), cv::Scalar::all(128), cv::Scalar::all(128), grey);
    return cv::countNonZero(grey);
}

int dark_pixels(const cv::Mat& frame, const cv::Rect& rect) {
    cv::Mat dark;
    // inRange includes both bounds and needs all three channels to pass, so red text (0, 0, 255)
    // would not count as dark.
    cv::inRange(frame(rect), cv::Scalar::all(0), cv::Scalar::all(60), dark);
    return cv::countNonZero(dark);
}

TEST(Annotation, DialogStyleDrawsExactlyAsTheDialog) {
    // The first two boxes overlap and the third runs from (2, 1) to (32, 61), through the
    // caption's area, so the order of drawing can show in the pixels: caption first, then the
    // boxes in list order.
    const std::vector<DetectionBox> boxes = {{100, 80, 41, 100, 84.5431}, {110, 85, 41, 100, 34.5}, {2, 1, 30, 60, 7}};
    cv::Mat expected = grey_frame();
    draw_frame_label(expected, 12);
    draw_elapsed_time(expected, 0.25);
    for (const DetectionBox& box : boxes) draw_box_overlay(expected, box);
    cv::Mat drawn = grey_frame();
    draw_annotation(drawn, boxes, AnnotationStyle::dialog, FrameCaption{12, 0.25});
    EXPECT_TRUE(same_pixels(drawn, expected));

    cv::Mat still = grey_frame();
    draw_annotation(still, boxes, AnnotationStyle::dialog);
    cv::Mat expected_still = grey_frame();
    for (const DetectionBox& box : boxes) draw_box_overlay(expected_still, box);
    EXPECT_TRUE(same_pixels(still, expected_still)) << "a still image has no frame label and time";
}

TEST(Annotation, ReadableTagsStayInsideAndApart) {
    const struct {
        const char* reason;
        std::vector<DetectionBox> boxes;
        int tags;
    } cases[] = {
        {"one box mid-frame", {{100, 80, 41, 100, 84.5431}}, 1},
        {"boxes side by side, tags asking for overlapping places",
         {{100, 80, 41, 100, 84.5431}, {112, 82, 41, 100, 77.8001}, {124, 80, 41, 100, 72.4925}}, 3},
        {"box at the top left corner", {{0, 0, 40, 80, 5.0}}, 1},
        {"box past the right and bottom edges", {{300, 200, 60, 90, 5.0}}, 1},
    };
    const cv::Rect image(0, 0, 320, 240);
    for (const auto& c : cases) {
        cv::Mat frame = grey_frame();
        const std::vector<cv::Rect> tags = draw_annotation(frame, c.boxes, AnnotationStyle::readable);
        // Fatal, because tags[0] is read below; a wrong count ends the whole test, not just this
        // case.
        ASSERT_EQ(static_cast<int>(tags.size()), c.tags) << c.reason;
        for (size_t i = 0; i < tags.size(); ++i) {
            // A rectangle equals its intersection with the image only when it lies wholly inside.
            EXPECT_EQ(tags[i] & image, tags[i]) << c.reason << ": inside the image";
            EXPECT_EQ(grey_pixels(frame, tags[i]), 0) << c.reason << ": a solid tag";
            EXPECT_GT(dark_pixels(frame, tags[i]), 40) << c.reason << ": dark text on it";
            for (size_t j = i + 1; j < tags.size(); ++j) EXPECT_EQ((tags[i] & tags[j]).area(), 0) << c.reason;
        }
        // The first (best) box's tag sits on its top edge when there is room.
        if (c.boxes[0].top > 20) {
            // br() is one past the last row: with top = 80 it must be 79, so the tag's last row is
            // 78 and row 79 stays free between tag and box.
            EXPECT_EQ(tags[0].br().y, c.boxes[0].top - 1) << c.reason;
        }
    }
}

TEST(Annotation, ReadableCaptionIsWhiteOnBlackAtTheTopLeft) {
    cv::Mat frame = grey_frame();
    draw_annotation(frame, {}, AnnotationStyle::readable, FrameCaption{7, 0.125});
    const std::vector<cv::Rect> tags = draw_annotation(frame, {}, AnnotationStyle::readable, FrameCaption{7, 0.125});
    // The list of boxes is empty, so both returned rectangles belong to the caption.
    ASSERT_EQ(tags.size(), 2u) << "frame label and time";
    for (const cv::Rect& tag : tags) {
        EXPECT_LT(tag.y + tag.height, 60) << "at the top left";
        cv::Mat white;
        cv::inRange(frame(tag), cv::Scalar::all(200), cv::Scalar::all(255), white);
        EXPECT_GT(cv::countNonZero(white), 20);
        EXPECT_GT(dark_pixels(frame, tag), tag.area() / 2) << "on black";
    }
    // In a frame narrower than the caption, a smaller font keeps it inside.
    cv::Mat narrow = grey_frame({48, 96});
    const std::vector<cv::Rect> small =
        draw_annotation(narrow, {}, AnnotationStyle::readable, FrameCaption{12345, 10.5});
    ASSERT_EQ(small.size(), 2u);
    for (const cv::Rect& tag : small) EXPECT_LE(tag.x + tag.width, 48);
}

}  // namespace
