/*
 * Averages 4 x 4 blocks of doubles, taken from four rows, into one mean per block, four blocks at
 * a time with AVX2. The result says how many leading cells were written; cells from that index on
 * are left untouched.
 */
#include "pyramid/cell_means_simd.h"
#include "base/simd_level.h"

#include <immintrin.h>

#include <cstddef>

namespace zelnor {

namespace {

constexpr int32_t kShrink = 4;

__attribute__((target("avx2"))) int32_t cell_means_avx2(const double* const* rows, int32_t cells, double* out) {
    const __m256d block_size = _mm256_set1_pd(static_cast<double>(kShrink * kShrink));
    int32_t k = 0;
    // Only whole groups of four are done: with 10 cells, k stops at 8 and cells 8 and 9 remain.
    for (; k + 4 <= cells; k += 4) {
        __m256d sum = _mm256_setzero_pd();
        for (int32_t l = 0; l < kShrink; ++l) {
            // Cells k..k+3 of this row, four elements each; transposed so
            // that vector m holds element m of every cell.
            const double* in = rows[l] + static_cast<std::ptrdiff_t>(k) * kShrink;
            const __m256d r0 = _mm256_loadu_pd(in);
            const __m256d r1 = _mm256_loadu_pd(in + 4);
            const __m256d r2 = _mm256_loadu_pd(in + 8);
            const __m256d r3 = _mm256_loadu_pd(in + 12);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
            const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
            const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
            // Selector 0x20 joins the low halves, giving elements 0 and 1; 0x31 joins the high
            // halves, giving 2 and 3. Adding in the order 0 to 3 matters because floating-point
            // rounding depends on it.
            sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t0, t2, 0x20));
            sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t1, t3, 0x20));
            sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t0, t2, 0x31));
            sum = _mm256_add_pd(sum, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
        _mm256_storeu_pd(out + k, _mm256_div_pd(sum, block_size));
    }
    return k;
}

}  // namespace

int32_t cell_means_of_band(const double* const* rows, int32_t shrink, int32_t cells, double* out) {
    // The level check must come before the call, since AVX2 instructions fault on a processor
    // lacking them.
    if (shrink != kShrink || simd_level() < SimdLevel::avx2) return 0;
    return cell_means_avx2(rows, cells, out);
}

}  // namespace zelnor
