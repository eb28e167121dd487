#include <cstdio>
#include <opencv2/core.hpp>

#include "channels/parallel_for.h"
#include "detector/level_buffer.h"
#include "detector/level_scan.h"
#include "detector/non_maximum_suppression.h"
#include "detector/pedestrian_detector.h"
#include "detector/window_classifier.h"

namespace zelnor {

std::vector<DetectionBox> PedestrianDetector::detect(const cv::Mat& image) const {
    // Only 8-bit three-channel frames are read; anything else has no boxes.
    if (image.empty() || image.type() != CV_8UC3) return {};
    // Without trees nothing was learnt: no window is a person, whatever the
    // threshold (each would otherwise score 0).
    const std::shared_ptr<const CompiledModel> model = compiled_model();
    if (model->tree_count == 0) return {};
    // Window cells are addressed with 32-bit offsets into a level's buffer.
    const int64_t level0_cells = static_cast<int64_t>(channel_count) * (image.rows / shrink + 1) *
                                 (image.cols / shrink + 1);
    if (level0_cells > INT32_MAX) {
        std::fprintf(stderr, "detect: a %dx%d frame is too large to scan\n", image.cols, image.rows);
        return {};
    }

    const LevelCells kept = level_cells_for(*model);
    ChannelPyramid pyramid = zelnor::build_channel_pyramid(image, pyramid_settings(), tables_, thread_count);
    const auto level_count = static_cast<int32_t>(pyramid.size());
    std::vector<LevelBuffer> buffers(static_cast<size_t>(level_count));
    // Each level is released as soon as its buffer exists, so the pyramid
    // and the buffers are never held in full at the same time.
    parallel_for(level_count, thread_count, [&](int32_t l) {
        buffers[l] = make_level_buffer(*pyramid[l], kept);
        free_matrix_stack(pyramid[l]);
        pyramid[l] = nullptr;
    });
    pyramid.clear();

    // One suppression over the boxes of all levels together.
    return zelnor::suppress_overlaps(scan_levels(*model, buffers, image.rows, thread_count), 0.5f);
}

}  // namespace zelnor
