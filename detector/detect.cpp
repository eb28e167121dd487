#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "channels/parallel_for.h"
#include "pyramid/window_classifier.h"

namespace {

// Nearest 32-bit integer of a single-precision value, ties to even.
int32_t round_to_int(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

// All channels of one level in one array, channel after channel, column
// after column, each column top to bottom, so that every cell of a window
// sits at a fixed offset from the window's first cell.
std::vector<double> make_level_buffer(const MatrixStack& level) {
    const int32_t rows = level.matrices[0]->rows;
    const int32_t cols = level.matrices[0]->cols;
    std::vector<double> buffer(static_cast<size_t>(level.count) * rows * cols);
    double* out = buffer.data();
    for (int32_t c = 0; c < level.count; ++c) {
        double** m = level.matrices[c]->data;
        for (int32_t x = 0; x < cols; ++x) {
            for (int32_t y = 0; y < rows; ++y) *out++ = m[y][x];
        }
    }
    return buffer;
}

}  // namespace

std::vector<DetectionBox> PedestrianDetector::detect(const cv::Mat& image) {
    // Only 8-bit three-channel frames are read; anything else has no boxes.
    if (image.empty() || image.type() != CV_8UC3) return {};
    // Window cells are addressed with 32-bit offsets into a level's buffer.
    const int64_t level0_cells = static_cast<int64_t>(channel_count) * (image.rows / shrink + 1) *
                                 (image.cols / shrink + 1);
    if (level0_cells > INT32_MAX) {
        std::fprintf(stderr, "detect: a %dx%d frame is too large to scan\n", image.cols, image.rows);
        return {};
    }

    ChannelPyramid pyramid = build_channel_pyramid(image, approximated_scales, scales_per_octave,
                                                   window_width, window_height, shrink);
    const auto level_count = static_cast<int32_t>(pyramid.size());
    std::vector<std::vector<DetectionBox>> level_boxes(static_cast<size_t>(level_count));
    parallel_for(level_count, thread_count, [&](int32_t l) {
        const MatrixStack& level = *pyramid[l];
        const int32_t rows = level.matrices[0]->rows;
        const int32_t cols = level.matrices[0]->cols;
        // The level's size relative to the frame, from its rows alone.
        const float g = static_cast<float>(shrink * rows) / static_cast<float>(image.rows);
        const std::vector<double> buffer = make_level_buffer(level);
        const std::vector<DetectionBox> candidates = classify_windows(*this, buffer.data(), cols, rows);
        std::vector<DetectionBox>& mapped = level_boxes[l];
        mapped.reserve(candidates.size());
        for (const DetectionBox& b : candidates) {
            mapped.push_back({round_to_int(static_cast<float>(b.left + 6) / g + 1.0f),
                              round_to_int(static_cast<float>(b.top + 7) / g + 1.0f),
                              round_to_int(box_width / g), round_to_int(box_height / g), b.score});
        }
    });
    free_channel_pyramid(pyramid);

    std::vector<DetectionBox> all;
    for (const std::vector<DetectionBox>& boxes : level_boxes) all.insert(all.end(), boxes.begin(), boxes.end());
    return suppress_overlaps(std::move(all), 0.5f);
}
