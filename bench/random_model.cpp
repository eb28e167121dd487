/*
 * Writes a text model of random depth-2 trees whose thresholds are sampled from a real frame's
 * channels. It first builds the frame's pyramid, draws a cell and a threshold for each node, frees
 * the pyramid, and then prints the arrays one after another. The loader reads by position, so the
 * order of the print statements is the file format.
 */
#include "random_model.h"

#include <cstdio>
#include <vector>

#include "detector/pedestrian_detector.h"

using namespace zelnor;

namespace {

constexpr int32_t kNodesPerTree = 7;  // depth 2: root, two inner nodes, four leaves
constexpr int32_t kWindowWidth = 32;
constexpr int32_t kWindowHeight = 64;
constexpr int32_t kShrink = 4;
constexpr int32_t kChannels = 10;  // 3 colour, 1 magnitude, 6 orientations

}  // namespace

bool write_random_model(const std::string& path, const cv::Mat& frame, const RandomModelShape& shape) {
    // The full-size level of the frame, with the default channel layout.
    PedestrianDetector defaults;
    ChannelPyramid pyramid = defaults.build_channel_pyramid(frame, 0, 8, kWindowWidth, kWindowHeight, kShrink);
    if (pyramid.empty()) return false;
    const MatrixStack& level = *pyramid[0];
    const int32_t rows = level.matrices[0]->rows;
    const int32_t cols = level.matrices[0]->cols;
    const int32_t cw = kWindowWidth / kShrink;
    const int32_t ch = kWindowHeight / kShrink;

    cv::RNG rng(shape.seed);
    const int32_t nodes = kNodesPerTree * shape.tree_count;
    std::vector<int32_t> cells(static_cast<size_t>(nodes));
    std::vector<float> thresholds(static_cast<size_t>(nodes));
    for (int32_t n = 0; n < nodes; ++n) {
        const int32_t c = rng.uniform(0, kChannels);
        const int32_t i = rng.uniform(0, cw);
        const int32_t j = rng.uniform(0, ch);
        // Channel first, then column, then row within the window. With cw = 8 and ch = 16, c = 2,
        // i = 3, j = 5 gives (16 + 3) * 16 + 5 = 309, and the largest index is 1279.
        cells[n] = (c * cw + i) * ch + j;
        // The upper bound is exclusive, so the + 1 admits the last window position. The level must
        // be at least one window in size.
        const int32_t x0 = rng.uniform(0, cols - cw + 1);
        const int32_t y0 = rng.uniform(0, rows - ch + 1);
        // The threshold is the chosen cell's value in a random window, so it lies within the range
        // that channel really takes.
        thresholds[n] = static_cast<float>(level.matrices[c]->data[y0 + j][x0 + i]);
    }
    // The reference level dangles from here on; only the copied cells and thresholds are used
    // below.
    free_channel_pyramid(pyramid);

    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    // Window, channel counts (colour, orientation, magnitude), ignored tree
    // count, exponents (colour, magnitude, orientation), A = 1, B = one feature per node.
    std::fprintf(file, "%d %d 3 6 1 %d\n0 0.1 0.1\n1 %d\n", kWindowWidth, kWindowHeight,
                 shape.tree_count, nodes);
    for (int32_t n = 0; n < nodes; ++n) std::fprintf(file, "%d\n", cells[n]);
    for (int32_t n = 0; n < nodes; ++n) std::fputs("1\n", file);
    for (int32_t n = 0; n < nodes; ++n) std::fputs("1\n", file);
    std::fprintf(file, "%d %d\n", kNodesPerTree, shape.tree_count);
    for (int32_t n = 0; n < nodes; ++n) std::fprintf(file, "%d\n", n);
    for (int32_t n = 0; n < nodes; ++n) std::fprintf(file, "%.9g\n", thresholds[n]);
    // One-based number of the first child, the second being next to it; 0 marks a leaf. Root entry
    // 2 means nodes 1 and 2 counted from zero, and entry 4 means leaves 3 and 4.
    const int32_t children[kNodesPerTree] = {2, 4, 6, 0, 0, 0, 0};
    const float s = shape.leaf_scale;
    // Leaves 3..6: below/below, below/above, above/below, above/above.
    const float values[kNodesPerTree] = {0, 0, 0, -s, -s / 4, s / 4, s};
    for (int32_t t = 0; t < shape.tree_count; ++t) {
        for (int32_t k = 0; k < kNodesPerTree; ++k) std::fprintf(file, "%d\n", children[k]);
    }
    // The drift lowers leaves only: with s = 1 and a drift of 0.1, leaf 3 becomes -1.1 and leaf 6
    // becomes 0.9.
    for (int32_t t = 0; t < shape.tree_count; ++t) {
        for (int32_t k = 0; k < kNodesPerTree; ++k) {
            std::fprintf(file, "%.9g\n", k < 3 ? 0.0f : values[k] - shape.leaf_drift);
        }
    }
    return std::fclose(file) == 0;
}
