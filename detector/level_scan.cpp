#include "detector/level_scan.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/parallel_for.h"
#include "detector/window_box.h"
#include "detector/window_classifier.h"

namespace zelnor {

namespace {

// Window columns scanned by one task: small enough to share the large levels
// out over the threads, large enough to keep the bookkeeping negligible.
constexpr int32_t kColumnsPerTask = 16;

// Nearest 32-bit integer of a single-precision value, ties to even.
int32_t round_to_int(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

struct ScanTask {
    int32_t model = 0;
    int32_t level = 0;
    int32_t x_begin = 0;
    int32_t x_end = 0;
};

}  // namespace

DetectionBox map_to_frame(const CompiledModel& model, const DetectionBox& candidate, int32_t level_rows,
                          int32_t image_rows, const LevelPadding& padding) {
    // The level's size relative to the frame, from its rows alone.
    const float g = static_cast<float>(model.shrink * level_rows) / static_cast<float>(image_rows);
    const auto frame_offset = static_cast<float>(kBoxFrameOffset);
    const int32_t left = candidate.left - model.shrink * padding.cells_x;
    const int32_t top = candidate.top - model.shrink * padding.cells_y;
    return {round_to_int(static_cast<float>(left + model.box_left_offset) / g + frame_offset),
            round_to_int(static_cast<float>(top + model.box_top_offset) / g + frame_offset),
            round_to_int(model.box_width / g), round_to_int(model.box_height / g), candidate.score};
}

void throw_if_stopped(const std::atomic<bool>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Error(ErrorKind::stopped, kStoppedMessage);
}

std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count) {
    std::vector<LevelTerms> level_terms;
    return scan_levels(model, levels, image_rows, cascade_threshold, thread_count, level_terms);
}

std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count,
                                      std::vector<LevelTerms>& level_terms, const std::atomic<bool>* stop) {
    const std::vector<LevelScanModel> one{{&model, cascade_threshold, levels.size(), &level_terms}};
    return std::move(scan_levels(one, levels, image_rows, thread_count, stop).front());
}

std::vector<std::vector<DetectionBox>> scan_levels(const std::vector<LevelScanModel>& models,
                                                   const std::vector<LevelBuffer>& levels, int32_t image_rows,
                                                   int32_t thread_count, const std::atomic<bool>* stop) {
    // The terms are resolved once per model and level, all on all threads
    // (on many threads and small frames this took as long as the walk);
    // every task of the level reads them.
    std::vector<ScanTask> term_tasks;
    for (size_t m = 0; m < models.size(); ++m) {
        const LevelScanModel& scan = models[m];
        const size_t count = std::min(scan.level_count, levels.size());
        if (scan.terms->size() < count) scan.terms->resize(count);
        for (size_t l = 0; l < count; ++l) {
            if (window_column_count(*scan.model, levels[l].cols) > 0) {
                term_tasks.push_back({static_cast<int32_t>(m), static_cast<int32_t>(l), 0, 0});
            }
        }
    }
    parallel_for(static_cast<int32_t>(term_tasks.size()), thread_count, [&](int32_t k) {
        const ScanTask& task = term_tasks[static_cast<size_t>(k)];
        const LevelScanModel& scan = models[static_cast<size_t>(task.model)];
        resolve_level_terms(*scan.model, levels[static_cast<size_t>(task.level)],
                            (*scan.terms)[static_cast<size_t>(task.level)]);
    });
    // One pool of column ranges for all models, so that the threads stay
    // busy until the last model's last range is done.
    std::vector<ScanTask> tasks;
    for (size_t m = 0; m < models.size(); ++m) {
        const size_t count = std::min(models[m].level_count, levels.size());
        for (size_t l = 0; l < count; ++l) {
            const int32_t columns = window_column_count(*models[m].model, levels[l].cols);
            for (int32_t x = 0; x < columns; x += kColumnsPerTask) {
                tasks.push_back({static_cast<int32_t>(m), static_cast<int32_t>(l), x,
                                 std::min(x + kColumnsPerTask, columns)});
            }
        }
    }
    std::vector<std::vector<DetectionBox>> task_boxes(tasks.size());
    parallel_for(static_cast<int32_t>(tasks.size()), thread_count, [&](int32_t k) {
        throw_if_stopped(stop);
        const ScanTask& task = tasks[static_cast<size_t>(k)];
        const LevelScanModel& scan = models[static_cast<size_t>(task.model)];
        const LevelBuffer& level = levels[static_cast<size_t>(task.level)];
        const ColumnCells cells{level.cells.empty() ? nullptr : level.cells.data(),
                                level.cell_floats.get()};
        const std::vector<DetectionBox> candidates =
            classify_window_columns(*scan.model, (*scan.terms)[static_cast<size_t>(task.level)], cells, level.cols,
                                    level.rows, task.x_begin, task.x_end, scan.cascade_threshold);
        std::vector<DetectionBox>& mapped = task_boxes[static_cast<size_t>(k)];
        mapped.reserve(candidates.size());
        const int32_t own_rows = level.rows - 2 * level.padding.cells_y;
        for (const DetectionBox& b : candidates) {
            mapped.push_back(map_to_frame(*scan.model, b, own_rows, image_rows, level.padding));
        }
    });
    std::vector<std::vector<DetectionBox>> all(models.size());
    for (size_t k = 0; k < tasks.size(); ++k) {
        std::vector<DetectionBox>& boxes = all[static_cast<size_t>(tasks[k].model)];
        boxes.insert(boxes.end(), task_boxes[k].begin(), task_boxes[k].end());
    }
    return all;
}

}  // namespace zelnor
