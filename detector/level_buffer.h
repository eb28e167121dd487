#pragma once
// The level buffer: all channels of one pyramid level in one array, channel
// after channel, column after column, each column top to bottom (element of
// channel c, row y, column x at (c*cols + x)*rows + y), so that every cell
// of a window sits at a fixed offset from the window's first cell. A padded
// buffer holds the level with its padding (pyramid/level_padding.h) around
// it: rows and cols are then the padded sizes.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "channels/matrix.h"
#include "base/uninitialized_allocator.h"
#include "pyramid/level_padding.h"

namespace zelnor {

struct LevelBuffer {
    // Resizing leaves new cells unset: the filling writes every one.
    UninitializedVector<double> cells;
    // The same cells rounded to single precision (as many, same layout) when
    // asked for, else null: what a feature of one cell with weight 1
    // compares with its threshold.
    std::unique_ptr<float[]> cell_floats;
    int32_t rows = 0;
    int32_t cols = 0;
    LevelPadding padding;  // of the cells above; the level's own rows are rows - 2 * padding.cells_y
    // The filtered walk's single-precision planes of the cells (LevelEstimates
    // in detector/level_estimates.h) and each channel's largest magnitude,
    // when asked for (prepare_estimate_planes()), else empty: written channel
    // by channel right after the channel's cells, by the same thread while
    // they are in its cache, and read by every model that scans the level.
    UninitializedVector<float> estimate_planes;
    std::vector<double> largest;
};

// Which copies of the cells a level buffer holds.
enum class LevelCells { doubles, floats, both };

// requires: level has at least one matrix; all matrices the same size;
// padding not negative.
// ensures: a buffer of level's cells with the padding around them, in the
// layout above, as doubles, as floats or both (the others left empty).
LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept = LevelCells::doubles,
                              const LevelPadding& padding = {});

// The same in steps, so that the channels of one or many levels can be
// shared out over threads and an approximated level needs no stack of its
// own: allocate_level_buffer() sizes the buffer and leaves its cells unset;
// then every channel c in [0, channel_count) is written exactly once, by
// fill_level_channel() from the level's matrix (level_rows x level_cols),
// or by fill_resampled_channel() from the matrix of the computed level it
// is approximated from, as resample_channel() resamples it into a
// level_rows x level_cols block and multiplies it by factor, bit for bit.
// Different channels of one buffer may be written on different threads at
// once.
// A recycled buffer (of as many channels) lends its storage where it is
// large enough, so that levels filled one after the other reuse memory that
// is still in the cache.
// requires: channel_count, level_rows, level_cols >= 1; padding not negative.
LevelBuffer allocate_level_buffer(int32_t channel_count, int32_t level_rows, int32_t level_cols, LevelCells kept,
                                  const LevelPadding& padding, LevelBuffer&& recycled = {});
void fill_level_channel(LevelBuffer& buffer, int32_t c, const Matrix& channel);
void fill_resampled_channel(LevelBuffer& buffer, int32_t c, const Matrix& source, float factor);

// The padded cells of a level, as detection and training see them: the
// block of cols x rows cells whose first cell is cell (first_col,
// first_row) of the level (negative, or beyond the level's last cell, in
// the padding), channel after channel, column after column, each column top
// to bottom (cell (c, x, y) of the block at out[(c * cols + x) * rows + y]);
// a cell outside the level holds kLevelPaddingFill. The detector's level
// buffer is the block of the whole padded level; the trainer's window
// features are the block of one window.
// requires: level has at least one matrix, all the same size; out holds
// level.count * cols * rows elements.
void copy_padded_cells(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       double* out);
void copy_padded_cells(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       float* out);

}  // namespace zelnor
