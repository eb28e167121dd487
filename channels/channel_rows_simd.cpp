/*
 * Computes gradient and colour channels one image row at a time with vector instructions, choosing
 * the instruction set at run time. The AVX2 paths do as many whole blocks as fit in the row and
 * return the first column not done, from which the scalar kernels finish. The gradient kernel
 * exists in two forms that differ in what happens to elements without a gradient: one leaves them
 * as they are, the other writes 0.
 */
#include "channels/channel_rows_simd.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "channels/gradient_row_avx512.h"
#include "channels/luv_coefficients.h"
#include "base/simd_level.h"

namespace zelnor {

namespace {

// Size of the fixed arrays below that hold one entry per orientation bin; a usable binning must
// not have more bins than this.
constexpr int32_t kMaxVectorBins = kMaxBinnedOrientations;

// Levels are ordered, so this also holds for AVX-512. It has to be asked before calling a function
// compiled for avx2, which would otherwise fault on a processor without those instructions.
bool have_avx2() { return simd_level() >= SimdLevel::avx2; }

// Writes m (as a double) into the eight doubles at out where mask is set.
__attribute__((target("avx2"))) inline void store_where(double* out, __m256 m, __m256i mask) {
    // The mask has 32-bit lanes but the output is 64 bits wide. Sign extension turns a lane of all
    // ones into a double-width lane of all ones, which is what the blend needs.
    const __m256d lo_mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask)));
    const __m256d hi_mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1)));
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(m));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1));
    // Loads, blends and stores whole groups of four, so all eight doubles at out must be
    // accessible even where the mask is clear; those get their own value back.
    _mm256_storeu_pd(out, _mm256_blendv_pd(_mm256_loadu_pd(out), lo, lo_mask));
    _mm256_storeu_pd(out + 4, _mm256_blendv_pd(_mm256_loadu_pd(out + 4), hi, hi_mask));
}

// (a[j] - b[j]) * 0.5 rounded to single precision, for j = 0..7.
__attribute__((target("avx2"))) inline __m256 half_difference(const double* a, const double* b) {
    // Subtraction and halving happen in double precision and only the result is rounded to float.
    // Converting the inputs first would round twice more and could change the last bits.
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(a), _mm256_loadu_pd(b)), half));
    const __m128 hi =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(a + 4), _mm256_loadu_pd(b + 4)), half));
    return _mm256_set_m128(hi, lo);
}

// Writes m (as a double) into the eight doubles at out where mask is set
// and +0 elsewhere: what store_where leaves in a zero-filled row.
__attribute__((target("avx2"))) inline void store_masked(double* out, __m256 m, __m256i mask) {
    // A clear mask lane turns the float into all zero bits, which is +0, so the old contents of
    // out need not be loaded.
    const __m256 kept = _mm256_and_ps(m, _mm256_castsi256_ps(mask));
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm256_castps256_ps128(kept)));
    _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(kept, 1)));
}

// Columns 1.. in steps of eight while they stay inside 1..cols-2; returns
// the first column not done. Dense: every element of those columns is
// written (0 where the scalar kernel writes nothing); otherwise untouched
// elements keep what they hold.
template <bool Dense>
__attribute__((target("avx2"))) int32_t gradient_columns_avx2(const OrientationBinning& binning,
                                                              const double* above, const double* row,
                                                              const double* below, int32_t cols,
                                                              double* magnitude_row, double* const* bin_rows) {
    const int32_t n = binning.count;
    __m256i start[kMaxVectorBins];
    for (int32_t b = 0; b < n; ++b) start[b] = _mm256_set1_epi32(binning.start[static_cast<size_t>(b)]);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 scale = _mm256_set1_ps(10000.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    int32_t j = 1;
    // A block writes j..j+7 and reads up to j+8, so j + 8 may be at most the last column. With 20
    // columns, blocks start at 1 and 9 and the result is 17, leaving columns 17 and 18; with 9
    // columns or fewer nothing is done and the result is 1.
    for (; j + 8 <= cols - 1; j += 8) {
        const __m256 gx = half_difference(row + j + 1, row + j - 1);
        const __m256 gy = half_difference(below + j, above + j);
        const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(gx, gx), _mm256_mul_ps(gy, gy)));
        // Elements of zero magnitude keep what they hold.
        const __m256i nonzero = _mm256_castps_si256(_mm256_cmp_ps(m, zero, _CMP_NEQ_UQ));
        // Scaled cosine of the gradient angle, from -10000 to 10000. Negating it where gy is
        // negative makes opposite directions equal: (3, -4) has magnitude 5 and gives 6000, then
        // -6000, the same as (-3, 4). For a zero magnitude the division yields NaN, which does no
        // harm because the nonzero mask drops that element later.
        __m256 t = _mm256_div_ps(_mm256_mul_ps(gx, scale), m);
        t = _mm256_blendv_ps(t, _mm256_xor_ps(t, sign), _mm256_cmp_ps(gy, zero, _CMP_LT_OQ));
        const __m256i index = _mm256_cvttps_epi32(t);
        // A zero magnitude is +0, so the dense magnitude row is m itself.
        if (magnitude_row != nullptr) {
            if constexpr (Dense) {
                store_masked(magnitude_row + j, m, _mm256_set1_epi32(-1));
            } else {
                store_where(magnitude_row + j, m, nonzero);
            }
        }
        // u = number of bin starts above the index; bin b takes u == b, and
        // bin 0 also u == n.
        __m256i u = _mm256_setzero_si256();
        // A true comparison is -1 in its lane, so subtracting it adds one. With starts of 5000, 0
        // and -5000, index 1000 lies below one start and gets u = 1, while -6000 lies below all
        // three and gets u = 3, which wraps round to bin 0.
        for (int32_t b = 0; b < n; ++b) u = _mm256_sub_epi32(u, _mm256_cmpgt_epi32(start[b], index));
        for (int32_t b = 0; b < n; ++b) {
            __m256i in_bin = _mm256_cmpeq_epi32(u, _mm256_set1_epi32(b));
            if (b == 0) in_bin = _mm256_or_si256(in_bin, _mm256_cmpeq_epi32(u, _mm256_set1_epi32(n)));
            if constexpr (Dense) {
                // Since u has a single value per element, the bin masks don't overlap: a nonzero
                // magnitude goes whole into exactly one bin row.
                store_masked(bin_rows[b] + j, m, _mm256_and_si256(in_bin, nonzero));
            } else {
                store_where(bin_rows[b] + j, m, _mm256_and_si256(in_bin, nonzero));
            }
        }
    }
    return j;
}

__attribute__((target("avx2"))) inline __m256d c(double v) { return _mm256_set1_pd(v); }

// Pixels 0.. in steps of four while the 16-byte loads stay inside the row;
// returns the first pixel not done.
__attribute__((target("avx2"))) int32_t luv_pixels_avx2(const double* table, const uint8_t* pixels,
                                                        int32_t width, double* ls_row, double* u_row,
                                                        double* v_row) {
    using namespace luv_coefficients;  // NOLINT(google-build-using-namespace)
    // Each pattern picks one colour of four packed pixels and puts it in the low byte of a 32-bit
    // lane. An index of -1 writes a zero byte, so the lanes are ready for conversion from
    // integers. The byte order in memory is blue, green, red.
    const __m128i pick_b = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m128i pick_g = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m128i pick_r = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    // The u and v rows may each be null, but the lightness row is written without a test and must
    // exist.
    const bool want_uv = u_row != nullptr || v_row != nullptr;
    // With a width of 6 the row has 18 bytes: the block at pixel 0 reads 16 of them, the next
    // would need 28, so the result is 4.
    int32_t j = 0;
    // Four pixels are 12 bytes; the load reads 16.
    for (; (j + 4) * 3 + 4 <= width * 3; j += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + static_cast<std::ptrdiff_t>(j) * 3));
        const __m256d b = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pick_b));
        const __m256d g = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pick_g));
        const __m256d r = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pick_r));
        // Floating-point addition depends on its order, so regrouping these sums, or fusing a
        // product with a sum, can change the last bits of the result.
        const __m256d x = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c(kXr), r), _mm256_mul_pd(c(kXg), g)),
                                        _mm256_mul_pd(c(kXb), b));
        const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c(kYg), g), _mm256_mul_pd(c(kYr), r)),
                                        _mm256_mul_pd(c(kYb), b));
        const __m256d z = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c(kZg), g), _mm256_mul_pd(c(kZr), r)),
                                        _mm256_mul_pd(c(kZb), b));
        // The conversion truncates, and the small addend keeps a product just under a whole number
        // from falling to the entry before: 511.99995 becomes 512.00005 and picks entry 512. The
        // table must reach the largest index that y can produce.
        const __m128i index = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(y, c(1024)), c(0.0001)));
        // Four plain loads: faster than a gather on the machines measured.
        const __m256d ls = _mm256_setr_pd(table[_mm_cvtsi128_si32(index)], table[_mm_extract_epi32(index, 1)],
                                          table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
        _mm256_storeu_pd(ls_row + j, ls);
        if (!want_uv) continue;
        // The tiny constant keeps the denominator above zero for a black pixel, where x, y and z
        // are all 0. The products with the inverse are then 0 instead of NaN.
        const __m256d den = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c(3), z), _mm256_add_pd(x, _mm256_mul_pd(c(15), y))),
                                          c(1e-35));
        const __m256d inv_den = _mm256_div_pd(c(1), den);
        if (u_row != nullptr) {
            const __m256d u = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(c(52), x), inv_den), c(kWhiteU13));
            _mm256_storeu_pd(u_row + j, _mm256_add_pd(_mm256_mul_pd(u, ls), c(kUOffset)));
        }
        if (v_row != nullptr) {
            const __m256d v = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(c(117), y), inv_den), c(kWhiteV13));
            _mm256_storeu_pd(v_row + j, _mm256_add_pd(_mm256_mul_pd(v, ls), c(kVOffset)));
        }
    }
    return j;
}

// Picks the kernel for one row and completes what it leaves over. Both forms share this code, and
// Dense is known at compile time.
template <bool Dense>
void gradient_row(const ChannelTables& tables, const double* above, const double* row, const double* below,
                  int32_t cols, int32_t orientation_count, double* magnitude_row, double* const* bin_rows) {
    // Clears the interior columns from first to cols - 2 in every output row, and does nothing in
    // the form that keeps old values. With 20 columns and first 17, it clears 17 and 18.
    const auto zero_columns = [&](int32_t first) {
        if (!Dense || first > cols - 2) return;
        const auto count = static_cast<size_t>(cols - 1 - first);
        if (magnitude_row != nullptr) std::fill_n(magnitude_row + first, count, 0.0);
        for (int32_t b = 0; b < orientation_count; ++b) std::fill_n(bin_rows[b] + first, count, 0.0);
    };
    const OrientationBinning& binning = tables.binning(orientation_count);
    // Without AVX2, or without a usable binning for this bin count, the scalar kernel does the
    // whole row. It writes nothing where the magnitude is zero, so the dense form has to clear the
    // columns before the call, not after it.
    if (!binning.usable || binning.count != orientation_count || !have_avx2()) {
        zero_columns(1);
        compute_gradient_row(tables, above, row, below, cols, orientation_count, magnitude_row, bin_rows);
        return;
    }
    // Only the dense form has an AVX-512 kernel, and that call is taken to finish the row; the
    // other form uses AVX2 at this level too.
    if (Dense && simd_level() >= SimdLevel::avx512) {
        gradient_columns_avx512_dense(binning, above, row, below, cols, magnitude_row, bin_rows);
        return;
    }
    const int32_t done = gradient_columns_avx2<Dense>(binning, above, row, below, cols, magnitude_row, bin_rows);
    // Stops when no interior column is left, so the scalar kernel isn't called on an empty range.
    if (done > cols - 2) return;
    zero_columns(done);
    // The scalar kernel on the remaining columns: shifted by done - 1, its
    // column 1 is column done here.
    const std::ptrdiff_t shift = done - 1;
    // With 20 columns and done = 17 the shift is 16 and the scalar kernel sees 4 columns: its 1
    // and 2 are 17 and 18 here, and its column 0 is the left neighbour they need.
    double* shifted_bins[kMaxVectorBins];
    for (int32_t b = 0; b < orientation_count; ++b) shifted_bins[b] = bin_rows[b] + shift;
    compute_gradient_row(tables, above + shift, row + shift, below + shift, cols - static_cast<int32_t>(shift),
                         orientation_count, magnitude_row != nullptr ? magnitude_row + shift : nullptr,
                         shifted_bins);
}

}  // namespace

// For rows that already hold the wanted background, such as zeros: elements with no gradient are
// not changed.
void compute_gradient_row_fast(const ChannelTables& tables, const double* above, const double* row,
                               const double* below, int32_t cols, int32_t orientation_count, double* magnitude_row,
                               double* const* bin_rows) {
    gradient_row<false>(tables, above, row, below, cols, orientation_count, magnitude_row, bin_rows);
}

// For rows with arbitrary old contents: the caller need not clear columns 1 to cols - 2 first.
void compute_gradient_row_dense(const ChannelTables& tables, const double* above, const double* row,
                                const double* below, int32_t cols, int32_t orientation_count, double* magnitude_row,
                                double* const* bin_rows) {
    gradient_row<true>(tables, above, row, below, cols, orientation_count, magnitude_row, bin_rows);
}

void convert_row_to_luv_fast(const ChannelTables& tables, const uint8_t* pixels, int32_t width,
                             double* ls_row, double* u_row, double* v_row) {
    int32_t done = 0;
    if (have_avx2()) done = luv_pixels_avx2(tables.lightness.data(), pixels, width, ls_row, u_row, v_row);
    // The vector loop stops at least two pixels before the end, so this return is taken only when
    // the width is zero or less.
    if (done >= width) return;
    // The scalar kernel takes the remaining pixels, three bytes each. A null u or v row is passed
    // on as null, because an offset added to it would make it look present.
    convert_row_to_luv(tables, pixels + static_cast<std::ptrdiff_t>(done) * 3, width - done, ls_row + done,
                       u_row != nullptr ? u_row + done : nullptr, v_row != nullptr ? v_row + done : nullptr);
}

}  // namespace zelnor
