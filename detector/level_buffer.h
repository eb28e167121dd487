#pragma once
// The level buffer: all channels of one pyramid level in one array, channel
// after channel, column after column, each column top to bottom (element of
// channel c, row y, column x at (c*cols + x)*rows + y), so that every cell
// of a window sits at a fixed offset from the window's first cell.
#include <cstdint>
#include <memory>
#include <vector>

#include "channels/matrix.h"

namespace zelnor {

struct LevelBuffer {
    std::vector<double> cells;
    // The same cells rounded to single precision (as many, same layout) when
    // asked for, else null: what a feature of one cell with weight 1
    // compares with its threshold.
    std::unique_ptr<float[]> cell_floats;
    int32_t rows = 0;
    int32_t cols = 0;
};

// Which copies of the cells a level buffer holds.
enum class LevelCells { doubles, floats, both };

// requires: level has at least one matrix; all matrices the same size.
// ensures: a buffer of level's cells in the layout above, as doubles, as
// floats or both (the others left empty).
LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept = LevelCells::doubles);

// The same buffer, releasing each channel of the level as soon as it is
// copied, so that the level and its buffer are not both held in full.
LevelBuffer take_level_buffer(MatrixStackPtr level, LevelCells kept = LevelCells::doubles);

}  // namespace zelnor
