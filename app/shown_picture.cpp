/*
 * Decides whether a frame can be displayed directly or needs a reduced copy, and in that copy
 * redraws the detection boxes at scaled positions. The caller's frame is never drawn on.
 */
#include "app/shown_picture.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "app/cvv_image.h"
#include "output/box_overlay.h"

namespace {

int32_t Scaled(int64_t value, double factor) {
    const double scaled = std::nearbyint(static_cast<double>(value) * factor);
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    return static_cast<int32_t>(std::clamp(scaled, -1e9, 1e9));
}

// The box in pixels of the shrunk copy: its edges scaled, so that adjacent
// boxes stay adjacent.
zelnor::DetectionBox ScaledBox(const zelnor::DetectionBox& box, double fx, double fy) {
    zelnor::DetectionBox scaled = box;
    scaled.left = Scaled(box.left, fx);
    scaled.top = Scaled(box.top, fy);
    // At factor 0.25, boxes spanning 0 to 6 and 6 to 12 become 0 to 2 and 2 to 3; scaling the
    // widths themselves would give 2 twice and overlap. The 64-bit sum cannot overflow.
    scaled.width = Scaled(int64_t{box.left} + box.width, fx) - scaled.left;
    scaled.height = Scaled(int64_t{box.top} + box.height, fy) - scaled.top;
    return scaled;
}

// Beyond four times, a 2-pixel line covers less than half a pixel.
bool IsShrunkForDisplay(int frame_width, int frame_height, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (frame_width > kMaxImageSide || frame_height > kMaxImageSide) return true;
    return int64_t{frame_width} > 4 * int64_t{width} || int64_t{frame_height} > 4 * int64_t{height};
}

}  // namespace

cv::Mat ShownPicture(const cv::Mat& frame, const std::vector<zelnor::DetectionBox>& boxes, int width, int height) {
    if (frame.empty() || frame.depth() != CV_8U || !IsShrunkForDisplay(frame.cols, frame.rows, width, height))
        return frame;
    // Each side shrinks independently and is never enlarged, so the two factors may differ.
    const cv::Size size(std::min(frame.cols, width), std::min(frame.rows, height));
    cv::Mat shrunk;
    cv::resize(frame, shrunk, size, 0, 0, cv::INTER_AREA);
    const double fx = static_cast<double>(size.width) / frame.cols;
    const double fy = static_cast<double>(size.height) / frame.rows;
    for (const zelnor::DetectionBox& box : boxes) zelnor::draw_box_outline(shrunk, ScaledBox(box, fx, fy));
    return shrunk;
}
