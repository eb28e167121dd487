#include "detector/level_buffer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "pyramid/resampling.h"
#include "base/simd_level.h"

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
    if (simd_level() < SimdLevel::avx2) {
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

// Where one channel of a level buffer goes: its doubles and floats (either
// may be null), the padded column length and the level inside the padding.
struct ChannelOut {
    double* doubles = nullptr;
    float* floats = nullptr;
    size_t rows = 0;  // of a padded column
    int32_t cols = 0;  // padded columns
    int32_t pad_x = 0;
    int32_t pad_y = 0;
    int32_t level_rows = 0;
    int32_t level_cols = 0;
};

ChannelOut channel_out(LevelBuffer& buffer, int32_t c) {
    const size_t plane = static_cast<size_t>(buffer.rows) * buffer.cols;
    ChannelOut out;
    out.doubles = buffer.cells.empty() ? nullptr : buffer.cells.data() + c * plane;
    out.floats = buffer.cell_floats != nullptr ? buffer.cell_floats.get() + c * plane : nullptr;
    out.rows = static_cast<size_t>(buffer.rows);
    out.cols = buffer.cols;
    out.pad_x = buffer.padding.cells_x;
    out.pad_y = buffer.padding.cells_y;
    out.level_rows = buffer.rows - 2 * out.pad_y;
    out.level_cols = buffer.cols - 2 * out.pad_x;
    return out;
}

// The fill into cells [at, at + 4) of a padded column.
__attribute__((target("avx2"))) inline void store_fill_avx2(const ChannelOut& out, size_t at) {
    if (out.doubles != nullptr) _mm256_storeu_pd(out.doubles + at, _mm256_set1_pd(kLevelPaddingFill));
    if (out.floats != nullptr) _mm_storeu_ps(out.floats + at, _mm_set1_ps(static_cast<float>(kLevelPaddingFill)));
}

// The fill above and below the level in every column of it, in whole
// vectors that may reach into the level's cells (written afterwards).
// requires: out.rows >= 4 and out.pad_y rounded up to a multiple of 4 at
// most out.rows.
__attribute__((target("avx2"))) void fill_above_and_below_avx2(const ChannelOut& out) {
    const size_t first_below = static_cast<size_t>(out.pad_y) + static_cast<size_t>(out.level_rows);
    for (int32_t x = out.pad_x; x < out.pad_x + out.level_cols; ++x) {
        const size_t column = static_cast<size_t>(x) * out.rows;
        for (size_t y = 0; y < static_cast<size_t>(out.pad_y); y += 4) store_fill_avx2(out, column + y);
        for (size_t y = first_below; y < out.rows; y += 4) store_fill_avx2(out, column + std::min(y, out.rows - 4));
    }
}

// Every fill cell of the channel (and, with AVX2, some of the level's cells,
// which the level's rows then overwrite).
void fill_padding(const ChannelOut& out) {
    const auto fill_all = [&](size_t from, size_t to) {
        if (out.doubles != nullptr) std::fill(out.doubles + from, out.doubles + to, kLevelPaddingFill);
        if (out.floats != nullptr) std::fill(out.floats + from, out.floats + to, static_cast<float>(kLevelPaddingFill));
    };
    fill_all(0, static_cast<size_t>(out.pad_x) * out.rows);
    fill_all(static_cast<size_t>(out.pad_x + out.level_cols) * out.rows, static_cast<size_t>(out.cols) * out.rows);
    if (out.pad_y == 0) return;
    const size_t rounded_pad = (static_cast<size_t>(out.pad_y) + 3) / 4 * 4;
    if (simd_level() >= SimdLevel::avx2 && out.rows >= 4 && rounded_pad <= out.rows) {
        fill_above_and_below_avx2(out);
        return;
    }
    for (int32_t x = out.pad_x; x < out.pad_x + out.level_cols; ++x) {
        const size_t column = static_cast<size_t>(x) * out.rows;
        fill_all(column, column + static_cast<size_t>(out.pad_y));
        fill_all(column + static_cast<size_t>(out.pad_y + out.level_rows), column + out.rows);
    }
}

// Level rows y0 .. y0 + count (m[0 .. count), each out.level_cols cells)
// into their places in the channel's columns, four columns of four rows at
// a time by a transpose in registers.
__attribute__((target("avx2"))) void write_level_rows_avx2(const ChannelOut& out, const double* const* m, int32_t y0,
                                                           int32_t count) {
    // Locals, so that the stores need not reload them.
    double* const doubles = out.doubles;
    float* const floats = out.floats;
    const size_t rows = out.rows;
    const int32_t cols = out.level_cols;
    const int32_t whole_rows = count / 4 * 4;
    const int32_t whole_cols = cols / 4 * 4;
    const size_t first = static_cast<size_t>(out.pad_x) * rows + static_cast<size_t>(out.pad_y + y0);
    for (int32_t y = 0; y < whole_rows; y += 4) {
        const double* r0 = m[y];
        const double* r1 = m[y + 1];
        const double* r2 = m[y + 2];
        const double* r3 = m[y + 3];
        for (int32_t x = 0; x < whole_cols; x += 4) {
            const __m256d a = _mm256_loadu_pd(r0 + x);
            const __m256d b = _mm256_loadu_pd(r1 + x);
            const __m256d c = _mm256_loadu_pd(r2 + x);
            const __m256d d = _mm256_loadu_pd(r3 + x);
            const __m256d t0 = _mm256_unpacklo_pd(a, b);
            const __m256d t1 = _mm256_unpackhi_pd(a, b);
            const __m256d t2 = _mm256_unpacklo_pd(c, d);
            const __m256d t3 = _mm256_unpackhi_pd(c, d);
            const __m256d c0 = _mm256_permute2f128_pd(t0, t2, 0x20);
            const __m256d c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd(t0, t2, 0x31);
            const __m256d c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
            const size_t at = first + static_cast<size_t>(x) * rows + static_cast<size_t>(y);
            if (doubles != nullptr) {
                _mm256_storeu_pd(doubles + at, c0);
                _mm256_storeu_pd(doubles + at + rows, c1);
                _mm256_storeu_pd(doubles + at + 2 * rows, c2);
                _mm256_storeu_pd(doubles + at + 3 * rows, c3);
            }
            if (floats != nullptr) {
                _mm_storeu_ps(floats + at, _mm256_cvtpd_ps(c0));
                _mm_storeu_ps(floats + at + rows, _mm256_cvtpd_ps(c1));
                _mm_storeu_ps(floats + at + 2 * rows, _mm256_cvtpd_ps(c2));
                _mm_storeu_ps(floats + at + 3 * rows, _mm256_cvtpd_ps(c3));
            }
        }
    }
    for (int32_t y = 0; y < count; ++y) {
        for (int32_t x = y < whole_rows ? whole_cols : 0; x < cols; ++x) {
            const size_t at = first + static_cast<size_t>(x) * rows + static_cast<size_t>(y);
            if (doubles != nullptr) doubles[at] = m[y][x];
            if (floats != nullptr) floats[at] = static_cast<float>(m[y][x]);
        }
    }
}

void write_level_rows(const ChannelOut& out, const double* const* m, int32_t y0, int32_t count) {
    if (simd_level() >= SimdLevel::avx2) {
        write_level_rows_avx2(out, m, y0, count);
        return;
    }
    const size_t first = static_cast<size_t>(out.pad_x) * out.rows + static_cast<size_t>(out.pad_y + y0);
    for (int32_t x = 0; x < out.level_cols; ++x) {
        for (int32_t y = 0; y < count; ++y) {
            const size_t at = first + static_cast<size_t>(x) * out.rows + static_cast<size_t>(y);
            if (out.doubles != nullptr) out.doubles[at] = m[y][x];
            if (out.floats != nullptr) out.floats[at] = static_cast<float>(m[y][x]);
        }
    }
}

// Rows are written in blocks of this many: a block's rows are read while they
// are in the cache, and a column's cells of one block lie together.
constexpr int32_t kRowBlock = 8;

template <typename T>
void copy_padded_stack(const MatrixStack& level, int32_t first_col, int32_t first_row, int32_t cols, int32_t rows,
                       T* out) {
    const size_t plane = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    for (int32_t c = 0; c < level.count; ++c) {
        copy_padded_channel(*level.matrices[c], first_col, first_row, cols, rows, out + static_cast<size_t>(c) * plane);
    }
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

LevelBuffer allocate_level_buffer(int32_t channel_count, int32_t level_rows, int32_t level_cols, LevelCells kept,
                                  const LevelPadding& padding, LevelBuffer&& recycled) {
    const size_t recycled_count =
        static_cast<size_t>(channel_count) * static_cast<size_t>(recycled.rows) * static_cast<size_t>(recycled.cols);
    LevelBuffer buffer;
    buffer.padding = padding;
    buffer.rows = level_rows + 2 * padding.cells_y;
    buffer.cols = level_cols + 2 * padding.cells_x;
    const size_t count = static_cast<size_t>(channel_count) * buffer.rows * buffer.cols;
    // Every element is written by the fill of its channel, so neither copy is
    // zero-filled first; the recycled buffer's storage is kept where it
    // suffices.
    if (kept != LevelCells::floats) {
        buffer.cells = std::move(recycled.cells);
        buffer.cells.resize(count);
    }
    // The planes are sized only when asked for; their storage is kept.
    buffer.estimate_planes = std::move(recycled.estimate_planes);
    buffer.estimate_planes.clear();
    if (kept != LevelCells::doubles) {
        if (recycled.cell_floats != nullptr && recycled_count >= count) {
            buffer.cell_floats = std::move(recycled.cell_floats);
        } else {
            buffer.cell_floats.reset(new float[count]);
        }
    }
    return buffer;
}

void fill_level_channel(LevelBuffer& buffer, int32_t c, const Matrix& channel) {
    const ChannelOut out = channel_out(buffer, c);
    fill_padding(out);
    for (int32_t y = 0; y < out.level_rows; y += kRowBlock) {
        write_level_rows(out, channel.data + y, y, std::min(kRowBlock, out.level_rows - y));
    }
}

void fill_resampled_channel(LevelBuffer& buffer, int32_t c, const Matrix& source, float factor) {
    const ChannelOut out = channel_out(buffer, c);
    fill_padding(out);
    const ResampledColumns columns = resampled_columns(source.cols, out.level_cols);
    std::vector<double> rows(static_cast<size_t>(kRowBlock) * out.level_cols);
    const double* row_pointers[kRowBlock];
    for (int32_t k = 0; k < kRowBlock; ++k) row_pointers[k] = rows.data() + static_cast<size_t>(k) * out.level_cols;
    for (int32_t y = 0; y < out.level_rows; y += kRowBlock) {
        const int32_t count = std::min(kRowBlock, out.level_rows - y);
        resample_rows(columns, source.rows, source.data[0], out.level_rows, y, y + count, rows.data(), factor);
        write_level_rows(out, row_pointers, y, count);
    }
}

LevelBuffer make_level_buffer(const MatrixStack& level, LevelCells kept, const LevelPadding& padding) {
    LevelBuffer buffer =
        allocate_level_buffer(level.count, level.matrices[0]->rows, level.matrices[0]->cols, kept, padding);
    for (int32_t c = 0; c < level.count; ++c) fill_level_channel(buffer, c, *level.matrices[c]);
    return buffer;
}

}  // namespace zelnor
