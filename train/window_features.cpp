#include "train/window_features.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/resampling.h"

namespace zelnor {

int32_t window_feature_count(const PedestrianDetector& detector) {
    const WindowShape shape = window_shape_of(detector);
    return detector.channel_count * shape.cell_columns() * shape.cell_rows();
}

namespace {

// Level pixels [left, left + width) x [top, top + height) of a level of
// scale g, sampled from the frame the way the pyramid's bilinear resize
// samples it: level pixel centre u + 0.5 maps to frame position
// (u + 0.5) / g - 0.5; outside the frame the edge pixels repeat.
cv::Mat cut_level_pixels(const cv::Mat& frame, double g, double left, double top, int32_t width, int32_t height) {
    cv::Mat to_frame = (cv::Mat_<double>(2, 3) << 1.0 / g, 0.0, (left + 0.5) / g - 0.5, 0.0, 1.0 / g,
                        (top + 0.5) / g - 0.5);
    cv::Mat crop;
    cv::warpAffine(frame, crop, to_frame, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return crop;
}

// The aggregated cells of a cut-out of the window (mirrored and its pixels
// scaled by the window's brightness first, when asked; scaled pixels are
// rounded and saturate at 0 and 255).
MatrixStackPtr cells_of(const PedestrianDetector& detector, cv::Mat crop, const WindowPlacement& window) {
    if (window.mirrored) cv::flip(crop, crop, 1);
    if (window.brightness != 1.0) crop.convertTo(crop, -1, window.brightness);
    return aggregate_channels(*compute_channels(detector, crop), detector.shrink);
}

// Where a window lies on the cell grid of its level: the level's own cells
// (as the pyramid sizes a computed level of that scale) and the window's
// first cell, its position rounded to the nearest cell.
struct LevelGrid {
    int32_t pixel_cols = 0;  // the resized frame
    int32_t pixel_rows = 0;
    int32_t cols = 0;        // its whole cells
    int32_t rows = 0;
    int32_t first_col = 0;   // the window's first cell
    int32_t first_row = 0;
};

LevelGrid level_grid(const cv::Mat& frame, const WindowPlacement& window, int32_t shrink) {
    LevelGrid grid;
    const auto g = static_cast<float>(window.scale);
    grid.pixel_cols = static_cast<int32_t>(static_cast<float>(frame.cols) * g);
    grid.pixel_rows = static_cast<int32_t>(static_cast<float>(frame.rows) * g);
    grid.cols = grid.pixel_cols / shrink;
    grid.rows = grid.pixel_rows / shrink;
    grid.first_col = static_cast<int32_t>(std::lround(window.left / shrink));
    grid.first_row = static_cast<int32_t>(std::lround(window.top / shrink));
    return grid;
}

// A window of a padded level that reaches, with its margin, past the
// level's cells: it is cut on the level's cell grid, from the part of the
// resized frame it covers (the pixels past the last whole cell included),
// so the frame's edge cells are those the level's own channels give, and
// every cell outside the level is the padding's fill, as detection sees it.
void padded_window_features(const PedestrianDetector& detector, const cv::Mat& frame, const WindowPlacement& window,
                            const LevelGrid& grid, float* features) {
    const WindowShape shape = window_shape_of(detector);
    const int32_t shrink = shape.shrink;
    const int32_t columns = shape.cell_columns();
    const int32_t rows = shape.cell_rows();
    // The level cells [col0, col1) x [row0, row1) the window and its margin
    // of one cell hold.
    const int32_t col0 = std::max(grid.first_col - 1, 0);
    const int32_t col1 = std::min(grid.first_col + columns + 1, grid.cols);
    const int32_t row0 = std::max(grid.first_row - 1, 0);
    const int32_t row1 = std::min(grid.first_row + rows + 1, grid.rows);
    if (col0 >= col1 || row0 >= row1) {
        std::fill(features, features + window_feature_count(detector), static_cast<float>(kLevelPaddingFill));
        return;
    }
    // A mirrored window leaves the pixels past the last whole column out, so
    // that its cells still start at the cut's first pixel.
    const int32_t right = col1 == grid.cols && !window.mirrored ? grid.pixel_cols : col1 * shrink;
    const int32_t bottom = row1 == grid.rows ? grid.pixel_rows : row1 * shrink;
    const MatrixStackPtr cells =
        cells_of(detector,
                 cut_level_pixels(frame, window.scale, col0 * shrink, row0 * shrink, right - col0 * shrink,
                                  bottom - row0 * shrink),
                 window);
    // Mirrored, the cut's cell j is level cell col1 - 1 - j, and window
    // column i level column first_col + columns - 1 - i.
    const int32_t first_col = window.mirrored ? col1 - grid.first_col - columns : grid.first_col - col0;
    copy_padded_cells(*cells, first_col, grid.first_row - row0, columns, rows, features);
}

}  // namespace

void compute_window_features(const PedestrianDetector& detector, const cv::Mat& frame,
                             const WindowPlacement& window, float* features) {
    const WindowShape shape = window_shape_of(detector);
    if (detector.pyramid_settings().padding.any()) {
        const LevelGrid grid = level_grid(frame, window, shape.shrink);
        if (grid.first_col < 1 || grid.first_row < 1 || grid.first_col + shape.cell_columns() + 1 > grid.cols ||
            grid.first_row + shape.cell_rows() + 1 > grid.rows) {
            padded_window_features(detector, frame, window, grid, features);
            return;
        }
    }
    // The window plus a margin of one cell on every side.
    const int32_t margin = shape.shrink;
    const MatrixStackPtr cells =
        cells_of(detector,
                 cut_level_pixels(frame, window.scale, window.left - margin, window.top - margin,
                                  shape.window_width + 2 * margin, shape.window_height + 2 * margin),
                 window);
    copy_padded_cells(*cells, 1, 1, shape.cell_columns(), shape.cell_rows(), features);
}

}  // namespace zelnor
