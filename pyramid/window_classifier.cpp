#include "pyramid/window_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// One node slot with its fields side by side, so that a walk touches one
// place per node.
struct PackedNode {
    int32_t child;
    int32_t feature;
    float threshold;
    float value;
};

// One term of a feature: its cell's offset from the window's first cell of
// channel 0 (so a term costs one read relative to the window) and its weight.
struct PackedTerm {
    int32_t offset;
    float weight;
};

std::vector<PackedNode> pack_nodes(const PedestrianDetector& detector) {
    const size_t count = static_cast<size_t>(detector.nodes_per_tree) * detector.tree_count;
    std::vector<PackedNode> nodes(count);
    for (size_t i = 0; i < count; ++i) {
        nodes[i] = {detector.node_child[i], detector.node_feature[i], detector.node_threshold[i],
                    detector.node_value[i]};
    }
    return nodes;
}

// Used terms only (m < term_count); the entries beyond are never read.
std::vector<PackedTerm> pack_terms(const PedestrianDetector& detector,
                                   const std::vector<int32_t>& cell_offsets) {
    const int32_t a = detector.terms_per_feature;
    std::vector<PackedTerm> terms(static_cast<size_t>(a) * detector.feature_count, PackedTerm{0, 0.0f});
    for (int32_t f = 0; f < detector.feature_count; ++f) {
        for (int32_t m = 0; m < detector.term_count[f]; ++m) {
            const size_t index = static_cast<size_t>(f) * a + m;
            terms[index] = {cell_offsets[detector.term_cell[index]], detector.term_weight[index]};
        }
    }
    return terms;
}

// Weighted sum of the feature's cells, each term multiplied and added in
// double precision and the sum rounded to single precision after every term.
float feature_value(const PackedTerm* terms, int32_t count, const double* window) {
    float v = 0.0f;
    for (int32_t m = 0; m < count; ++m) {
        v = static_cast<float>(static_cast<double>(terms[m].weight) * window[terms[m].offset] +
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

    const std::vector<PackedNode> nodes = pack_nodes(detector);
    const std::vector<PackedTerm> terms = pack_terms(detector, make_cell_offsets(detector, cols, rows));
    const int32_t a = detector.terms_per_feature;
    const int32_t* term_count = detector.term_count.get();
    const double threshold = static_cast<double>(detector.cascade_threshold);
    const int32_t slots = detector.nodes_per_tree;
    for (int32_t x = x_begin; x < nx; ++x) {
        const int32_t x0 = (stride * x) / shrink;
        for (int32_t y = 0; y < ny; ++y) {
            const int32_t y0 = (stride * y) / shrink;
            const double* window = level_buffer + (static_cast<int64_t>(x0) * rows + y0);
            double score = 0.0;
            for (int32_t t = 0; t < detector.tree_count; ++t) {
                const PackedNode* tree = nodes.data() + static_cast<ptrdiff_t>(t) * slots;
                const PackedNode* node = tree;
                while (node->child != 0) {
                    const int32_t f = node->feature;
                    const float v = feature_value(terms.data() + static_cast<ptrdiff_t>(f) * a, term_count[f], window);
                    // Below the threshold: the first child; otherwise (also
                    // for a value that is not a number) the second.
                    node = node->threshold > v ? tree + node->child - 1 : tree + node->child;
                }
                score = score + static_cast<double>(node->value);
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
