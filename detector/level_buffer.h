#pragma once
// The level buffer: all channels of one pyramid level in one array, channel
// after channel, column after column, each column top to bottom (element of
// channel c, row y, column x at (c*cols + x)*rows + y), so that every cell
// of a window sits at a fixed offset from the window's first cell.
#include <cstdint>
#include <vector>

#include "channels/matrix.h"

namespace zelnor {

struct LevelBuffer {
    std::vector<double> cells;
    int32_t rows = 0;
    int32_t cols = 0;
};

LevelBuffer make_level_buffer(const MatrixStack& level);

}  // namespace zelnor
