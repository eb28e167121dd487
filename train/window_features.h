#pragma once
// The feature vector of one window, computed by the detection code itself:
// the window is cut out of the frame at its level's scale (bilinear
// sampling, edges replicated where it leaves the frame; its pixels scaled by
// the window's brightness, rounded and saturated), compute_channels()
// and aggregate_channels() turn it into cells, and the cells are listed in
// the model's cell order: feature (c * cell_columns + column) * cell_rows +
// row is cell (c, column, row), converted to single precision exactly as the
// window classifier converts a term of weight 1.
//
// The cut-out carries a margin of one cell on every side that is dropped
// after aggregation, so the gradient at the window's edge sees the same
// neighbours as in a full pyramid level.
//
// With the detector's level_padding, a window that reaches (with that
// margin) past its level's cells is cut as detection scans the padded
// level instead: on the level's cell grid (its position rounded to the
// nearest cell), the frame's cells from the resized frame's pixels up to
// its edges, and the padding's fill (copy_padded_cells) for every cell
// outside the level; at scale 1 these are exactly the cells of the padded
// level buffer.
#include <cstdint>

#include "train/window_geometry.h"

namespace cv { class Mat; }

namespace zelnor {

class PedestrianDetector;

// channel_count * cell_columns * cell_rows of the detector's window.
int32_t window_feature_count(const PedestrianDetector& detector);

// Writes window_feature_count(detector) values to features. frame is an
// 8-bit, 3-channel BGR image. Only reads the detector, so one detector may
// serve many threads at once.
void compute_window_features(const PedestrianDetector& detector, const cv::Mat& frame,
                             const WindowPlacement& window, float* features);

}  // namespace zelnor
