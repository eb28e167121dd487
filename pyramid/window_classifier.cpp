#include "pyramid/window_classifier.h"

#include <algorithm>
#include <cmath>

#include "detector/pedestrian_detector.h"

namespace {

// Window positions along one axis: ceil((shrink*cells - window + 1) / stride)
// in single precision; none when that is not positive.
int32_t position_count(int32_t shrink, int32_t cells, int32_t window, int32_t stride) {
    const float count =
        std::ceil(static_cast<float>(shrink * cells - window + 1) / static_cast<float>(stride));
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

// Offset of every window cell from the window's first cell of channel 0,
// channel outermost, then window column, then window row.
std::vector<int32_t> make_cell_offsets(const PedestrianDetector& detector, int32_t cols,
                                       int32_t rows) {
    const int32_t cw = detector.window_width / detector.shrink;
    const int32_t ch = detector.window_height / detector.shrink;
    std::vector<int32_t> offsets;
    offsets.reserve(static_cast<size_t>(detector.channel_count) * cw * ch);
    for (int32_t c = 0; c < detector.channel_count; ++c) {
        for (int32_t i = 0; i < cw; ++i) {
            for (int32_t j = 0; j < ch; ++j) offsets.push_back((c * cols + i) * rows + j);
        }
    }
    return offsets;
}

// Offset of every used term's cell from the window's first cell, so that a
// term costs one read relative to the window. Unused entries stay 0.
std::vector<int32_t> make_term_offsets(const PedestrianDetector& detector,
                                       const std::vector<int32_t>& cell_offsets) {
    const int32_t a = detector.terms_per_feature;
    std::vector<int32_t> offsets(static_cast<size_t>(a) * detector.feature_count, 0);
    for (int32_t f = 0; f < detector.feature_count; ++f) {
        for (int32_t m = 0; m < detector.term_count[f]; ++m) {
            const size_t index = static_cast<size_t>(f) * a + m;
            offsets[index] = cell_offsets[detector.term_cell[index]];
        }
    }
    return offsets;
}

// Weighted sum of the feature's cells, rounded to single precision after
// every term.
float feature_value(const PedestrianDetector& detector, int32_t f, const double* window,
                    const int32_t* term_offsets) {
    const int32_t row = f * detector.terms_per_feature;
    const int32_t terms = detector.term_count[f];
    float v = 0.0f;
    for (int32_t m = 0; m < terms; ++m) {
        const double cell = window[term_offsets[row + m]];
        v = static_cast<float>(static_cast<double>(detector.term_weight[row + m]) * cell +
                               static_cast<double>(v));
    }
    return v;
}

}  // namespace

int32_t window_column_count(const PedestrianDetector& detector, int32_t cols) {
    return position_count(detector.shrink, cols, detector.window_width, detector.stride);
}

std::vector<DetectionBox> classify_windows(const PedestrianDetector& detector,
                                           const double* level_buffer, int32_t cols,
                                           int32_t rows) {
    return classify_window_columns(detector, level_buffer, cols, rows, 0,
                                   window_column_count(detector, cols));
}

std::vector<DetectionBox> classify_window_columns(const PedestrianDetector& detector,
                                                  const double* level_buffer, int32_t cols,
                                                  int32_t rows, int32_t x_begin, int32_t x_end) {
    std::vector<DetectionBox> boxes;
    const int32_t stride = detector.stride;
    const int32_t shrink = detector.shrink;
    const int32_t ny = position_count(shrink, rows, detector.window_height, stride);
    const int32_t nx = std::min(x_end, position_count(shrink, cols, detector.window_width, stride));
    if (x_begin >= nx || ny == 0) return boxes;

    const std::vector<int32_t> term_offsets = make_term_offsets(detector, make_cell_offsets(detector, cols, rows));
    const double threshold = static_cast<double>(detector.cascade_threshold);
    const int32_t nodes = detector.nodes_per_tree;
    for (int32_t x = x_begin; x < nx; ++x) {
        const int32_t x0 = (stride * x) / shrink;
        for (int32_t y = 0; y < ny; ++y) {
            const int32_t y0 = (stride * y) / shrink;
            const double* window = level_buffer + (static_cast<int64_t>(x0) * rows + y0);
            double score = 0.0;
            for (int32_t t = 0; t < detector.tree_count; ++t) {
                const int32_t root = t * nodes;
                int32_t n = root;
                while (detector.node_child[n] != 0) {
                    const float v =
                        feature_value(detector, detector.node_feature[n], window, term_offsets.data());
                    // Below the threshold: the first child; otherwise (also
                    // for a value that is not a number) the second.
                    n = detector.node_threshold[n] > v ? root + detector.node_child[n] - 1
                                                       : root + detector.node_child[n];
                }
                score = score + static_cast<double>(detector.node_value[n]);
                // Early rejection: a window at or below the threshold after
                // any tree is dropped.
                if (score <= threshold) break;
            }
            if (score > threshold) {
                boxes.push_back({stride * x, stride * y, detector.window_width,
                                 detector.window_height, score});
            }
        }
    }
    return boxes;
}
