#include "train/window_features.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/resampling.h"

namespace zelnor {

int32_t window_feature_count(const PedestrianDetector& detector) {
    const WindowShape shape = window_shape_of(detector);
    return detector.channel_count * shape.cell_columns() * shape.cell_rows();
}

namespace {

// The window plus a one-cell margin, sampled from the frame the way the
// pyramid's bilinear resize samples it: level pixel centre u + 0.5 maps to
// frame position (u + 0.5) / g - 0.5.
cv::Mat cut_window(const cv::Mat& frame, const WindowPlacement& window, const WindowShape& shape) {
    const int32_t margin = shape.shrink;
    const double g = window.scale;
    cv::Mat to_frame = (cv::Mat_<double>(2, 3) << 1.0 / g, 0.0,
                        (window.left - margin + 0.5) / g - 0.5, 0.0, 1.0 / g,
                        (window.top - margin + 0.5) / g - 0.5);
    cv::Mat crop;
    cv::warpAffine(frame, crop, to_frame,
                   cv::Size(shape.window_width + 2 * margin, shape.window_height + 2 * margin),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    if (window.mirrored) cv::flip(crop, crop, 1);
    return crop;
}

}  // namespace

void compute_window_features(const PedestrianDetector& detector, const cv::Mat& frame,
                             const WindowPlacement& window, float* features) {
    const WindowShape shape = window_shape_of(detector);
    const cv::Mat crop = cut_window(frame, window, shape);
    const MatrixStackPtr cells = aggregate_channels(*compute_channels(detector, crop), shape.shrink);

    const int32_t columns = shape.cell_columns();
    const int32_t rows = shape.cell_rows();
    int32_t f = 0;
    for (int32_t c = 0; c < detector.channel_count; ++c) {
        double** cell = cells->matrices[c]->data;
        for (int32_t column = 0; column < columns; ++column) {
            for (int32_t row = 0; row < rows; ++row) features[f++] = static_cast<float>(cell[row + 1][column + 1]);
        }
    }
}

}  // namespace zelnor
