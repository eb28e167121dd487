#include "detector/level_buffer.h"

#include <cstddef>

namespace zelnor {

LevelBuffer make_level_buffer(const MatrixStack& level) {
    LevelBuffer buffer;
    buffer.rows = level.matrices[0]->rows;
    buffer.cols = level.matrices[0]->cols;
    buffer.cells.resize(static_cast<size_t>(level.count) * buffer.rows * buffer.cols);
    double* out = buffer.cells.data();
    for (int32_t c = 0; c < level.count; ++c) {
        double** m = level.matrices[c]->data;
        for (int32_t x = 0; x < buffer.cols; ++x) {
            for (int32_t y = 0; y < buffer.rows; ++y) *out++ = m[y][x];
        }
    }
    return buffer;
}

}  // namespace zelnor
