#include "detector/level_buffer.h"

#include <immintrin.h>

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

// Rounds eight rows of eight doubles to floats and writes them as eight
// columns of eight (an 8 x 8 transpose in registers).
__attribute__((target("avx2"))) void transpose_tile_to_floats(double** m, int32_t y0, int32_t x0, int32_t rows,
                                                              float* out) {
    __m256 r[8];
    for (int32_t k = 0; k < 8; ++k) {
        const double* row = m[y0 + k] + x0;
        r[k] = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(row + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(row)));
    }
    __m256 t[8];
    for (int32_t k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    __m256 u[8];
    for (int32_t k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int32_t k = 0; k < 4; ++k) {
        _mm256_storeu_ps(out + static_cast<size_t>(x0 + k) * rows + y0, _mm256_permute2f128_ps(u[k], u[k + 4], 0x20));
        _mm256_storeu_ps(out + static_cast<size_t>(x0 + k + 4) * rows + y0,
                         _mm256_permute2f128_ps(u[k], u[k + 4], 0x31));
    }
}

// The float copy: whole 8 x 8 tiles in registers when the machine has AVX2,
// the rest element by element.
void transpose_channel_to_floats(double** m, int32_t rows, int32_t cols, float* out) {
    if (__builtin_cpu_supports("avx2") == 0) {
        transpose_channel(m, rows, cols, out);
        return;
    }
    const int32_t whole_rows = rows / 8 * 8;
    const int32_t whole_cols = cols / 8 * 8;
    for (int32_t y0 = 0; y0 < whole_rows; y0 += 8) {
        for (int32_t x0 = 0; x0 < whole_cols; x0 += 8) transpose_tile_to_floats(m, y0, x0, rows, out);
    }
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t first = y < whole_rows ? whole_cols : 0;
        for (int32_t x = first; x < cols; ++x) out[static_cast<size_t>(x) * rows + y] = static_cast<float>(m[y][x]);
    }
}

}  // namespace

namespace {

LevelBuffer fill_level_buffer(const MatrixStack& level, LevelCells kept, bool release_channels) {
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
            transpose_channel_to_floats(m, buffer.rows, buffer.cols, buffer.cell_floats.get() + c * plane);
        }
        if (release_channels) {
            free_pix(level.matrices[c]->data);
            level.matrices[c]->data = nullptr;
        }
    }
    return buffer;
}

}  // namespace

LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept) {
    return fill_level_buffer(level, kept, false);
}

LevelBuffer take_level_buffer(MatrixStackPtr level, LevelCells kept) { return fill_level_buffer(*level, kept, true); }

}  // namespace zelnor
