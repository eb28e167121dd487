#pragma once
// The scan of all pyramid levels of one frame: every level's windows are
// classified and each accepted window is mapped to a box in frame pixels.
// The work is shared over up to thread_count threads in ranges of window
// columns; the boxes come out in pyramid order, and within a level in the
// classifier's column-major order, whatever the number of threads.
#include <atomic>
#include <cstdint>
#include <vector>

#include "detector/compiled_model.h"
#include "detector/detection_box.h"
#include "detector/level_buffer.h"
#include "detector/window_classifier.h"
#include "base/task_graph.h"

namespace zelnor {

// A candidate of a level with level_rows rows, mapped to a frame of
// image_rows rows (detector/window_box.h): left = R((left + 6) / g + 1),
// top = R((top + 7) / g + 1),
// width = R(box_width / g), height = R(box_height / g) in single precision
// with g = shrink * level_rows / image_rows and R rounding to nearest, ties
// to even. On a padded level the candidate's position counts from the
// padding's first cell and level_rows are the level's own rows: left and
// top are first moved back by shrink times the padding's cells, so the box
// may start left of or above the frame, or end past it.
DetectionBox map_to_frame(const CompiledModel& model, const DetectionBox& candidate, int32_t level_rows,
                          int32_t image_rows, const LevelPadding& padding = {});

// All mapped boxes of all levels, before suppression. The buffers hold the
// cells level_cells_for(model) names (or more).
std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count);
// The same with the levels' terms resolved into level_terms (one per level
// after the call), reusing the storage it holds.
// throws: Error (stopped) once *stop is set, when stop is given (polled
// before every range of window columns).
std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count,
                                      std::vector<LevelTerms>& level_terms, const std::atomic<bool>* stop = nullptr);

// One model's part of a scan of level buffers that several models share.
struct LevelScanModel {
    const CompiledModel* model = nullptr;
    float cascade_threshold = 0.0f;
    // It scans the first level_count levels (the ones its own pyramid has).
    size_t level_count = 0;
    // Its levels' terms, one per level after the call, reusing the storage:
    // level l's at first_term + l, so that a caller scanning a pyramid in
    // parts keeps each level's terms in a place of its own, for the same
    // level of the next frame.
    std::vector<LevelTerms>* terms = nullptr;
    size_t first_term = 0;
};

// Per model, its mapped boxes of its levels, in the order of the
// single-model scan above. The buffers hold the cells every model's
// level_cells_for() names. The models' column ranges share the threads.
// throws: Error (stopped) as above.
std::vector<std::vector<DetectionBox>> scan_levels(const std::vector<LevelScanModel>& models,
                                                   const std::vector<LevelBuffer>& levels, int32_t image_rows,
                                                   int32_t thread_count, const std::atomic<bool>* stop = nullptr);

// The same scan as tasks of a graph, so that a level's terms and walks
// start as soon as its buffer is filled while other levels are still being
// built, and the threads never wait for a whole stage. The levels must keep
// their sizes from construction on; their cells may still be written until
// the tasks add_level() is told of have finished.
class LevelScanTasks {
public:
    // The ranges of window columns are sized for thread_count threads.
    LevelScanTasks(const std::vector<LevelScanModel>& models, const std::vector<LevelBuffer>& levels,
                   int32_t image_rows, int32_t thread_count, const std::atomic<bool>* stop);

    // Level l's tasks for every model that scans it: its terms once every
    // task in filled has finished, then its ranges of window columns.
    void add_level(TaskGraph& graph, size_t level, const std::vector<int32_t>& filled);

    // Once the graph has run: per model, its boxes as scan_levels() gives them.
    std::vector<std::vector<DetectionBox>> boxes() const;

private:
    struct Range {
        int32_t x_begin = 0;
        int32_t x_end = 0;
        std::vector<DetectionBox> boxes;
    };
    // The model's terms for the level (level l of the batch at the model's
    // first_term + l).
    LevelTerms& terms(size_t model, size_t level) const;
    void resolve_terms(size_t model, size_t level) const;
    void scan_range(size_t model, size_t level, Range& range) const;

    const std::vector<LevelScanModel>& models_;
    const std::vector<LevelBuffer>& levels_;
    int32_t image_rows_;
    const std::atomic<bool>* stop_;
    int64_t windows_per_range_ = 0;  // about as many windows in each range
    // Per model and level, its ranges of window columns and their boxes.
    std::vector<std::vector<std::vector<Range>>> ranges_;
};

// throws: Error (stopped) when stop is given and set.
void throw_if_stopped(const std::atomic<bool>* stop);

}  // namespace zelnor
