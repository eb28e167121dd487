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
    // Its levels' terms, one per level after the call, reusing the storage.
    std::vector<LevelTerms>* terms = nullptr;
};

// Per model, its mapped boxes of its levels, in the order of the
// single-model scan above. The buffers hold the cells every model's
// level_cells_for() names. The models' column ranges share the threads.
// throws: Error (stopped) as above.
std::vector<std::vector<DetectionBox>> scan_levels(const std::vector<LevelScanModel>& models,
                                                   const std::vector<LevelBuffer>& levels, int32_t image_rows,
                                                   int32_t thread_count, const std::atomic<bool>* stop = nullptr);

// throws: Error (stopped) when stop is given and set.
void throw_if_stopped(const std::atomic<bool>* stop);

}  // namespace zelnor
