#pragma once
// The drawing of the annotated copies that zelnor-detect writes. Two styles:
//  - readable (the default): every box's rectangle, then its score "%.4f" as
//    black text on a tag of the box colour just above the box's top left
//    corner, moved inside the image and away from every other label; a
//    video frame's label and detection time as white text on black at the
//    top left. A label that finds no free place (an image full of labels)
//    is left out rather than drawn over another.
//  - dialog: exactly what the desktop dialog draws (output/box_overlay.h).
#include <optional>
#include <vector>

#include "detector/detection_box.h"

#include <opencv2/core/types.hpp>

namespace cv { class Mat; }

namespace zelnor {

enum class AnnotationStyle { readable, dialog };

// The frame number and detection time that a video frame's copy shows.
struct FrameCaption {
    int frame_number = 0;
    double seconds = 0.0;
};

// Returns the rectangles of the labels drawn in the readable style (none for
// the dialog style, whose text has no background).
std::vector<cv::Rect> draw_annotation(cv::Mat& frame, const std::vector<DetectionBox>& boxes, AnnotationStyle style,
                                      const std::optional<FrameCaption>& caption = std::nullopt);

}  // namespace zelnor
