#include "detector/level_buffer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace zelnor {

namespace {

// Tiles of kTile x kTile elements: the rows of a tile are read and its
// columns written while both stay in the cache.
constexpr int32_t kTile = 16;

// A block of a channel, transposed: out[x * stride + y] = m[y][x0 + x] for
// the block's rows m[0 .. rows) and columns x0 .. x0 + cols.
template <typename T>
void transpose_block(double* const* m, int32_t x0, int32_t rows, int32_t cols, size_t stride, T* out) {
    for (int32_t ty = 0; ty < rows; ty += kTile) {
        const int32_t y1 = std::min(rows, ty + kTile);
        for (int32_t tx = 0; tx < cols; tx += kTile) {
            const int32_t x1 = std::min(cols, tx + kTile);
            for (int32_t x = tx; x < x1; ++x) {
                T* column = out + static_cast<size_t>(x) * stride;
                for (int32_t y = ty; y < y1; ++y) column[y] = static_cast<T>(m[y][x0 + x]);
            }
        }
    }
}

// Rounds eight rows of eight doubles to floats and writes them as eight
// columns of eight (an 8 x 8 transpose in registers).
__attribute__((target("avx2"))) void transpose_tile_to_floats(double* const* m, int32_t y0, int32_t x0,
                                                              int32_t source_x0, size_t stride, float* out) {
    __m256 r[8];
    for (int32_t k = 0; k < 8; ++k) {
        const double* row = m[y0 + k] + source_x0 + x0;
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
        _mm256_storeu_ps(out + static_cast<size_t>(x0 + k) * stride + y0,
                         _mm256_permute2f128_ps(u[k], u[k + 4], 0x20));
        _mm256_storeu_ps(out + static_cast<size_t>(x0 + k + 4) * stride + y0,
                         _mm256_permute2f128_ps(u[k], u[k + 4], 0x31));
    }
}

// The float copy of a block: whole 8 x 8 tiles in registers when the
// machine has AVX2, the rest element by element.
void transpose_block(double* const* m, int32_t x0, int32_t rows, int32_t cols, size_t stride, float* out) {
    if (__builtin_cpu_supports("avx2") == 0) {
        transpose_block<float>(m, x0, rows, cols, stride, out);
        return;
    }
    const int32_t whole_rows = rows / 8 * 8;
    const int32_t whole_cols = cols / 8 * 8;
    for (int32_t y0 = 0; y0 < whole_rows; y0 += 8) {
        for (int32_t tx = 0; tx < whole_cols; tx += 8) transpose_tile_to_floats(m, y0, tx, x0, stride, out);
    }
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t first = y < whole_rows ? whole_cols : 0;
        for (int32_t x = first; x < cols; ++x) out[static_cast<size_t>(x) * stride + y] = static_cast<float>(m[y][x0 + x]);
    }
}

// One channel of the padded block of copy_padded_cells.
template <typename T>
void copy_padded_channel(const Matrix& channel, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                         T* out) {
    // The block's columns [x0, x1) and rows [y0, y1) lie inside the level.
    const auto inside = [](int32_t first, int32_t count, int32_t size, int32_t& begin, int32_t& end) {
        begin = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{first}, 0, count));
        end = static_cast<int32_t>(std::clamp<int64_t>(int64_t{size} - first, begin, count));
    };
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;
    inside(first_col, cols, channel.cols, x0, x1);
    inside(first_row, rows, channel.rows, y0, y1);
    if (y0 == y1) x1 = x0;
    const auto fill = static_cast<T>(kLevelPaddingFill);
    const size_t stride = static_cast<size_t>(rows);
    std::fill(out, out + static_cast<size_t>(x0) * stride, fill);
    for (int32_t x = x0; x < x1; ++x) {
        T* column = out + static_cast<size_t>(x) * stride;
        std::fill(column, column + y0, fill);
        std::fill(column + y1, column + rows, fill);
    }
    std::fill(out + static_cast<size_t>(x1) * stride, out + static_cast<size_t>(cols) * stride, fill);
    if (x1 > x0) {
        transpose_block(channel.data + (first_row + y0), first_col + x0, y1 - y0, x1 - x0, stride,
                        out + static_cast<size_t>(x0) * stride + static_cast<size_t>(y0));
    }
}

// The fill into rows at .. at+3 of four padded columns.
__attribute__((target("avx2"))) inline void store_fill(size_t at, size_t rows, double* d, float* f) {
    for (size_t k = 0; k < 4; ++k) {
        if (d != nullptr) _mm256_storeu_pd(d + k * rows + at, _mm256_set1_pd(kLevelPaddingFill));
        if (f != nullptr) _mm_storeu_ps(f + k * rows + at, _mm_set1_ps(static_cast<float>(kLevelPaddingFill)));
    }
}

// Four columns x .. x+3 of a level written as four padded columns of the
// level buffer (the fill above and below, the level's rows between), as
// doubles and rounded to floats (either may be null); d and f point to the
// first padded column. The fill is stored first, in whole vectors that may
// reach into the rows, which the level's cells then overwrite.
// requires: rows >= 4 and rows >= pad_y + 4 (rows: the padded column).
__attribute__((target("avx2"))) void fill_four_columns(double* const* m, int32_t x, int32_t level_rows,
                                                       int32_t pad_y, size_t rows, double* d, float* f) {
    const auto first_below = static_cast<size_t>(pad_y + level_rows);
    for (size_t y = 0; y < static_cast<size_t>(pad_y); y += 4) store_fill(y, rows, d, f);
    for (size_t y = first_below; y < rows; y += 4) store_fill(std::min(y, rows - 4), rows, d, f);
    const int32_t whole_rows = level_rows / 4 * 4;
    for (int32_t y = 0; y < whole_rows; y += 4) {
        const __m256d r0 = _mm256_loadu_pd(m[y] + x);
        const __m256d r1 = _mm256_loadu_pd(m[y + 1] + x);
        const __m256d r2 = _mm256_loadu_pd(m[y + 2] + x);
        const __m256d r3 = _mm256_loadu_pd(m[y + 3] + x);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
        const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
        const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
        const __m256d column[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                                   _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
        const size_t at = static_cast<size_t>(pad_y + y);
        for (size_t k = 0; k < 4; ++k) {
            if (d != nullptr) _mm256_storeu_pd(d + k * rows + at, column[k]);
            if (f != nullptr) _mm_storeu_ps(f + k * rows + at, _mm256_cvtpd_ps(column[k]));
        }
    }
    for (int32_t y = whole_rows; y < level_rows; ++y) {
        for (int32_t k = 0; k < 4; ++k) {
            const double value = m[y][x + k];
            const size_t at = static_cast<size_t>(k) * rows + static_cast<size_t>(pad_y + y);
            if (d != nullptr) d[at] = value;
            if (f != nullptr) f[at] = static_cast<float>(value);
        }
    }
}

// One channel of a level buffer, padding included, into the doubles and the
// floats at once (either may be null), so the level is read once: four
// columns at a time where the machine has AVX2, the rest as
// copy_padded_cells does.
void fill_padded_channel(const Matrix& channel, const LevelPadding& padding, int32_t cols, int32_t rows,
                         double* doubles, float* floats) {
    const int32_t first_col = -padding.cells_x;
    const int32_t first_row = -padding.cells_y;
    const bool vector = __builtin_cpu_supports("avx2") != 0 && rows >= 4 && rows >= padding.cells_y + 4;
    const int32_t whole_cols = vector ? channel.cols / 4 * 4 : 0;
    const auto stride = static_cast<size_t>(rows);
    for (int32_t x = 0; x < whole_cols; x += 4) {
        const size_t at = static_cast<size_t>(padding.cells_x + x) * stride;
        fill_four_columns(channel.data, x, channel.rows, padding.cells_y, stride,
                          doubles != nullptr ? doubles + at : nullptr, floats != nullptr ? floats + at : nullptr);
    }
    // The columns left of the level, with the first whole_cols of it done.
    const auto pad_columns = static_cast<size_t>(padding.cells_x) * stride;
    const auto fill = [&](auto* out) {
        if (whole_cols == 0) {
            copy_padded_channel(channel, first_col, first_row, cols, rows, out);
            return;
        }
        std::fill(out, out + pad_columns, static_cast<std::remove_pointer_t<decltype(out)>>(kLevelPaddingFill));
        // The rest: a block starting at level column whole_cols.
        const size_t done = pad_columns + static_cast<size_t>(whole_cols) * stride;
        copy_padded_channel(channel, whole_cols, first_row, cols - padding.cells_x - whole_cols, rows, out + done);
    };
    if (doubles != nullptr) fill(doubles);
    if (floats != nullptr) fill(floats);
}

template <typename T>
void copy_padded_stack(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       T* out) {
    const size_t plane = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    for (int32_t c = 0; c < level.count; ++c) {
        copy_padded_channel(*level.matrices[c], first_col, first_row, cols, rows, out + static_cast<size_t>(c) * plane);
    }
}

LevelBuffer fill_level_buffer(const MatrixStack& level, LevelCells kept, const LevelPadding& padding,
                              bool release_channels) {
    LevelBuffer buffer;
    buffer.padding = padding;
    buffer.rows = level.matrices[0]->rows + 2 * padding.cells_y;
    buffer.cols = level.matrices[0]->cols + 2 * padding.cells_x;
    const size_t plane = static_cast<size_t>(buffer.rows) * buffer.cols;
    const size_t count = static_cast<size_t>(level.count) * plane;
    // Every element is written below, so neither copy is zero-filled first.
    if (kept != LevelCells::floats) buffer.cells.resize(count);
    if (kept != LevelCells::doubles) buffer.cell_floats.reset(new float[count]);
    for (int32_t c = 0; c < level.count; ++c) {
        const Matrix& channel = *level.matrices[c];
        double* doubles = buffer.cells.empty() ? nullptr : buffer.cells.data() + c * plane;
        float* floats = buffer.cell_floats != nullptr ? buffer.cell_floats.get() + c * plane : nullptr;
        fill_padded_channel(channel, padding, buffer.cols, buffer.rows, doubles, floats);
        if (release_channels) {
            free_pix(level.matrices[c]->data);
            level.matrices[c]->data = nullptr;
        }
    }
    return buffer;
}

}  // namespace

void copy_padded_cells(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       double* out) {
    copy_padded_stack(level, first_col, first_row, cols, rows, out);
}

void copy_padded_cells(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       float* out) {
    copy_padded_stack(level, first_col, first_row, cols, rows, out);
}

LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept, const LevelPadding& padding) {
    return fill_level_buffer(level, kept, padding, false);
}

LevelBuffer take_level_buffer(MatrixStackPtr level, LevelCells kept, const LevelPadding& padding) {
    return fill_level_buffer(*level, kept, padding, true);
}

}  // namespace zelnor
