#include "detector/level_buffer.h"

#include <algorithm>
#include <cstddef>

namespace zelnor {

namespace {

// Tiles of kTile x kTile elements: the rows of a tile are read and its
// columns written while both stay in the cache.
constexpr int32_t kTile = 16;

template <typename T>
void transpose_channel(double** m, int32_t rows, int32_t cols, T* out) {
    for (int32_t y0 = 0; y0 < rows; y0 += kTile) {
        const int32_t y1 = std::min(rows, y0 + kTile);
        for (int32_t x0 = 0; x0 < cols; x0 += kTile) {
            const int32_t x1 = std::min(cols, x0 + kTile);
            for (int32_t x = x0; x < x1; ++x) {
                T* column = out + static_cast<size_t>(x) * rows;
                for (int32_t y = y0; y < y1; ++y) column[y] = static_cast<T>(m[y][x]);
            }
        }
    }
}

}  // namespace

LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept) {
    LevelBuffer buffer;
    buffer.rows = level.matrices[0]->rows;
    buffer.cols = level.matrices[0]->cols;
    const size_t plane = static_cast<size_t>(buffer.rows) * buffer.cols;
    const size_t count = static_cast<size_t>(level.count) * plane;
    if (kept != LevelCells::floats) buffer.cells.resize(count);
    // Every element is written below, so the floats are not zero-filled first.
    if (kept != LevelCells::doubles) buffer.cell_floats.reset(new float[count]);
    for (int32_t c = 0; c < level.count; ++c) {
        double** m = level.matrices[c]->data;
        if (!buffer.cells.empty()) transpose_channel(m, buffer.rows, buffer.cols, buffer.cells.data() + c * plane);
        if (buffer.cell_floats != nullptr) {
            transpose_channel(m, buffer.rows, buffer.cols, buffer.cell_floats.get() + c * plane);
        }
    }
    return buffer;
}

}  // namespace zelnor
