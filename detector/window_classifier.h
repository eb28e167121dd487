#pragma once
// Sliding-window boosted-tree classifier over one pyramid level.
//
// Window positions: x = 0..nX-1, y = 0..nY-1 with
// nX = ceil((shrink*cols - window_width + 1) / stride) and nY likewise for
// rows (single precision, none when not positive). The window at (x, y)
// starts at cell ((stride*x)/shrink, (stride*y)/shrink). Its score starts at
// 0 (double) and adds the leaf value of every tree in order; feature values
// are single precision, each term multiplied and added in double and rounded
// back after every term. A window is dropped as soon as its score is at or
// below the cascade threshold after any tree, and accepted when it stays
// above it after the last. Every routine only reads its arguments, so any
// number of threads may scan with one model at once.
#include <cstdint>
#include <vector>

#include "detector/compiled_model.h"
#include "detector/detection_box.h"

namespace zelnor {

// requires: level_buffer holds model.channel_count channels of cols x rows
// cells (element of channel c, row y, column x at (c*cols + x)*rows + y);
// every used term cell lies inside the window.
// ensures: one box in level pixels per accepted window (left = stride*x,
// top = stride*y, the window's size, the final score), in column-major
// order of the positions; no box when the level is smaller than the window.
std::vector<DetectionBox> classify_windows(const CompiledModel& model, const double* level_buffer,
                                           int32_t cols, int32_t rows);

// Number of window positions along the columns of a level of cols cells.
int32_t window_column_count(const CompiledModel& model, int32_t cols);

// The same scan restricted to window column indices [x_begin, x_end), with
// the terms already resolved for this level size (resolve_terms(model, cols,
// rows)): the boxes of consecutive column ranges, joined in order, are
// exactly those of classify_windows.
std::vector<DetectionBox> classify_window_columns(const CompiledModel& model,
                                                  const std::vector<PackedTerm>& level_terms,
                                                  const double* level_buffer, int32_t cols, int32_t rows,
                                                  int32_t x_begin, int32_t x_end);

}  // namespace zelnor
