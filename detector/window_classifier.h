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
// below the cascade threshold (an argument of every scan) after any tree, and accepted when it stays
// above it after the last. Every routine only reads its arguments, so any
// number of threads may scan with one model at once.
#include <cstdint>
#include <vector>

#include "detector/batched_walk.h"
#include "detector/compiled_model.h"
#include "detector/detection_box.h"
#include "detector/level_buffer.h"

namespace zelnor {

// requires: level_buffer holds model.channel_count channels of cols x rows
// cells (element of channel c, row y, column x at (c*cols + x)*rows + y);
// every used term cell lies inside the window.
// ensures: one box in level pixels per accepted window (left = stride*x,
// top = stride*y, the window's size, the final score), in column-major
// order of the positions; no box when the level is smaller than the window.
std::vector<DetectionBox> classify_windows(const CompiledModel& model, const double* level_buffer,
                                           int32_t cols, int32_t rows, float cascade_threshold);

// A level's terms resolved for the walk the model takes: the batched walk's
// node offsets when model.batched is usable, else the plain walk's terms.
struct LevelTerms {
    std::vector<PackedTerm> plain;
    std::vector<int32_t> batched;
    LevelEstimates estimates;  // for the single-precision estimates, when the level's cells were given
};
LevelTerms resolve_level_terms(const CompiledModel& model, int32_t cols, int32_t rows);

// The same, with the estimates (bounds, offsets and their planes of cells)
// from the level's cells when the model's walk uses them; then no offsets of
// the walk's own are resolved (the filtered walk finds the cells of its rare
// exact values from the terms' places and the estimates' strides), and the
// level's doubles must be given to the scan.
LevelTerms resolve_level_terms(const CompiledModel& model, const LevelBuffer& level);
// The same into terms, reusing the storage it holds.
void resolve_level_terms(const CompiledModel& model, const LevelBuffer& level, LevelTerms& terms);

// The copies of a level's cells the model's walk reads.
LevelCells level_cells_for(const CompiledModel& model);

// The same scan restricted to window column indices [x_begin, x_end), by the
// batched walk when model.batched is usable and by the plain walk otherwise
// (bit for bit the same boxes and scores), with terms from
// resolve_level_terms() for this level size and the level's cells as
// level_cells_for() names them (column pointers at column 0: doubles and
// floats of the whole level buffer).
std::vector<DetectionBox> classify_window_columns(const CompiledModel& model, const LevelTerms& terms,
                                                  ColumnCells level, int32_t cols, int32_t rows,
                                                  int32_t x_begin, int32_t x_end, float cascade_threshold);

// Number of window positions along the columns of a level of cols cells.
int32_t window_column_count(const CompiledModel& model, int32_t cols);
// Number of window positions along the rows of a level of rows cells.
int32_t window_row_count(const CompiledModel& model, int32_t rows);

// The same scan restricted to window column indices [x_begin, x_end), with
// the terms already resolved for this level size (resolve_terms(model, cols,
// rows)): the boxes of consecutive column ranges, joined in order, are
// exactly those of classify_windows.
std::vector<DetectionBox> classify_window_columns(const CompiledModel& model,
                                                  const std::vector<PackedTerm>& level_terms,
                                                  const double* level_buffer, int32_t cols, int32_t rows,
                                                  int32_t x_begin, int32_t x_end, float cascade_threshold);

}  // namespace zelnor
