#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>

#include "channels/parallel_for.h"
#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/window_classifier.h"

namespace {

// Window columns scanned by one task: small enough to share the large levels
// out over the threads, large enough to keep the bookkeeping negligible.
constexpr int32_t kColumnsPerTask = 16;

// Nearest 32-bit integer of a single-precision value, ties to even.
int32_t round_to_int(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

// A range of window columns of one level.
struct ScanTask {
    int32_t level = 0;
    int32_t x_begin = 0;
    int32_t x_end = 0;
};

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
    std::vector<LevelBuffer> buffers(static_cast<size_t>(level_count));
    // Each level is released as soon as its buffer exists, so the pyramid
    // and the buffers are never held in full at the same time.
    parallel_for(level_count, thread_count, [&](int32_t l) {
        buffers[l] = make_level_buffer(*pyramid[l]);
        free_matrix_stack(pyramid[l]);
        pyramid[l] = nullptr;
    });
    pyramid.clear();

    // Every level is scanned in ranges of window columns; the boxes of the
    // ranges, joined in task order, come out exactly as one scan per level
    // in pyramid order would give them.
    std::vector<ScanTask> tasks;
    for (int32_t l = 0; l < level_count; ++l) {
        const int32_t columns = window_column_count(*this, buffers[l].cols);
        for (int32_t x = 0; x < columns; x += kColumnsPerTask) {
            tasks.push_back({l, x, std::min(x + kColumnsPerTask, columns)});
        }
    }
    std::vector<std::vector<DetectionBox>> task_boxes(tasks.size());
    parallel_for(static_cast<int32_t>(tasks.size()), thread_count, [&](int32_t k) {
        const ScanTask& task = tasks[k];
        const LevelBuffer& level = buffers[task.level];
        // The level's size relative to the frame, from its rows alone.
        const float g = static_cast<float>(shrink * level.rows) / static_cast<float>(image.rows);
        const std::vector<DetectionBox> candidates = classify_window_columns(
            *this, level.cells.data(), level.cols, level.rows, task.x_begin, task.x_end);
        std::vector<DetectionBox>& mapped = task_boxes[k];
        mapped.reserve(candidates.size());
        for (const DetectionBox& b : candidates) {
            mapped.push_back({round_to_int(static_cast<float>(b.left + 6) / g + 1.0f),
                              round_to_int(static_cast<float>(b.top + 7) / g + 1.0f),
                              round_to_int(box_width / g), round_to_int(box_height / g), b.score});
        }
    });

    std::vector<DetectionBox> all;
    for (const std::vector<DetectionBox>& boxes : task_boxes) all.insert(all.end(), boxes.begin(), boxes.end());
    return suppress_overlaps(std::move(all), 0.5f);
}
