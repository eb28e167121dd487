#include <algorithm>
#include <new>
#include <opencv2/core.hpp>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/parallel_for.h"
#include "detector/box_refinement.h"
#include "detector/level_batches.h"
#include "detector/detect_workspace.h"
#include "detector/level_buffer.h"
#include "detector/level_scan.h"
#include "detector/memory_estimate.h"
#include "detector/non_maximum_suppression.h"
#include "detector/detect_frame.h"
#include "detector/window_classifier.h"

namespace zelnor {

namespace {

// The boxes of every level, in pyramid order, before suppression. Only
// computed levels have stacks; each is kept while a later batch still
// resamples from it.
std::vector<DetectionBox> scan_pyramid(const cv::Mat& image, const PyramidSettings& settings,
                                       const ChannelTables& tables, const CompiledModel& model,
                                       float cascade_threshold, int32_t thread_count, DetectWorkspace& workspace,
                                       const std::atomic<bool>* stop) {
    const LevelCells kept = level_cells_for(model);
    const std::vector<PyramidLevel> levels = plan_pyramid(image.cols, image.rows, settings);
    const auto n = static_cast<int32_t>(levels.size());
    std::vector<int32_t> last_use(static_cast<size_t>(n), -1);  // last level reading each reference
    for (int32_t i = 0; i < n; ++i) last_use[static_cast<size_t>(levels[i].reference)] = i;

    ChannelPyramid stacks(static_cast<size_t>(n));
    std::vector<DetectionBox> all;
    // On one thread the levels go one at a time, each buffer reusing the
    // last one's storage while it is still in the cache, and the walk reads
    // the cells just written.
    const int64_t batch_cells = thread_count > 1 ? kBatchCells : 0;
    std::vector<LevelBuffer>& buffers = workspace.buffers;
    for (int32_t first = 0; first < n;) {
        throw_if_stopped(stop);
        const int32_t end = level_batch_end(levels, first, settings, batch_cells);
        // The computed levels together, their rows shared out over the
        // threads.
        std::vector<PyramidLevel> computed;
        for (int32_t i = first; i < end; ++i) {
            if (levels[i].computed) computed.push_back(levels[i]);
        }
        std::vector<MatrixStackPtr> computed_stacks = compute_levels(image, computed, settings, tables, thread_count, stop);
        for (int32_t i = first, k = 0; i < end; ++i) {
            if (levels[i].computed) stacks[i] = std::move(computed_stacks[static_cast<size_t>(k++)]);
        }
        // Then every channel of every level of the batch into its buffer, the
        // largest levels first, on all threads: a computed level's copied
        // from its stack, an approximated level's resampled from its
        // reference straight into the buffer.
        const int32_t channels = settings.channels.channel_count;
        buffers.resize(static_cast<size_t>(end - first));
        for (int32_t i = first; i < end; ++i) {
            const bool computed = levels[i].computed;
            const int32_t rows = computed ? stacks[i]->matrices[0]->rows : levels[i].rows;
            const int32_t cols = computed ? stacks[i]->matrices[0]->cols : levels[i].cols;
            LevelBuffer& buffer = buffers[static_cast<size_t>(i - first)];
            buffer = allocate_level_buffer(channels, rows, cols, kept, settings.padding, std::move(buffer));
        }
        parallel_for((end - first) * channels, thread_count, [&](int32_t task) {
            const int32_t i = first + task / channels;
            const int32_t c = task % channels;
            LevelBuffer& buffer = buffers[static_cast<size_t>(i - first)];
            const PyramidLevel& reference = levels[levels[i].reference];
            const Matrix& reference_channel = *stacks[levels[i].reference]->matrices[c];
            if (levels[i].computed) {
                fill_level_channel(buffer, c, reference_channel);
            } else {
                fill_resampled_channel(buffer, c, reference_channel,
                                       approximation_factor(settings, reference, levels[i], c));
            }
        });
        const std::vector<DetectionBox> boxes = scan_levels(model, buffers, image.rows, cascade_threshold, thread_count,
                                                            workspace.terms, stop);
        all.insert(all.end(), boxes.begin(), boxes.end());
        for (int32_t i = 0; i < end; ++i) {
            if (last_use[i] >= 0 && last_use[i] < end) stacks[i].reset();
        }
        first = end;
    }
    return all;
}

}  // namespace

void check_frame_fits(const cv::Mat& image, const PyramidSettings& settings) {
    // Window cells are addressed with 32-bit offsets into a level's buffer.
    const int32_t shrink = settings.shrink;
    const int64_t level0_cells = static_cast<int64_t>(settings.channels.channel_count) *
                                 (image.rows / shrink + 1 + 2 * int64_t{settings.padding.cells_y}) *
                                 (image.cols / shrink + 1 + 2 * int64_t{settings.padding.cells_x});
    if (level0_cells > INT32_MAX) {
        throw Error(ErrorKind::frame_too_large, "detect: a " + std::to_string(image.cols) + "x" +
                                                    std::to_string(image.rows) + " frame is too large to scan");
    }
}

std::vector<DetectionBox> detect_frame(const cv::Mat& image, const PyramidSettings& settings,
                                       const ChannelTables& tables, const CompiledModel& model,
                                       float cascade_threshold, int32_t thread_count, WorkspacePool& workspaces,
                                       const FrameRun& run) {
    // Only 8-bit three-channel frames are read; anything else has no boxes.
    if (image.empty() || image.type() != CV_8UC3) return {};
    // Without trees nothing was learnt: no window is a person, whatever the
    // threshold (each would otherwise score 0).
    if (model.tree_count == 0) return {};
    check_frame_fits(image, settings);
    check_memory_budget(estimate_scan_memory(settings, level_cell_bytes(model), image.cols, image.rows, thread_count),
                        run.memory_budget,
                        "detection in a " + std::to_string(image.cols) + "x" + std::to_string(image.rows) + " frame");
    try {
        std::vector<DetectionBox> all;
        {
            const WorkspacePool::Lease workspace = workspaces.borrow();
            all = scan_pyramid(image, settings, tables, model, cascade_threshold, thread_count, *workspace, run.stop);
        }
        // One suppression over the boxes of all levels together.
        if (!run.refine) return suppress_overlaps(std::move(all), 0.5f, run.stop);
        return refine_survivors(rank_and_suppress(std::move(all), 0.5f, run.stop), cascade_threshold);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

}  // namespace zelnor
