// The dense gradient row kernel in AVX-512, in a file of its own because
// of the warning switch below.
#include "channels/gradient_row_avx512.h"

#include <immintrin.h>

#include <algorithm>

// GCC 12's AVX-512 headers start several intrinsics from an undefined
// vector, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zelnor {

namespace {

// (a[j] - b[j]) * 0.5 rounded to single precision for the lanes j = 0..15
// of k (0 in the others).
__attribute__((target("avx512f"))) inline __m512 half_difference16(const double* a, const double* b, __mmask16 k) {
    const __m512d half = _mm512_set1_pd(0.5);
    const auto lo = static_cast<__mmask8>(k & 0xFFU);
    const auto hi = static_cast<__mmask8>(k >> 8U);
    const __m256 l =
        _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_loadu_pd(lo, a), _mm512_maskz_loadu_pd(lo, b)), half));
    const __m256 h = _mm512_cvtpd_ps(
        _mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_loadu_pd(hi, a + 8), _mm512_maskz_loadu_pd(hi, b + 8)), half));
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(l)), _mm256_castps_pd(h), 1));
}

// Writes m (as a double) where keep is set and +0 elsewhere into the lanes
// of the sixteen doubles at out that `lanes` selects.
__attribute__((target("avx512f"))) inline void store_dense16(double* out, __m512 m, __mmask16 keep, __mmask16 lanes) {
    const __m512 kept = _mm512_maskz_mov_ps(keep, m);
    const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(kept), 1));
    _mm512_mask_storeu_pd(out, static_cast<__mmask8>(lanes & 0xFFU), _mm512_cvtps_pd(_mm512_castps512_ps256(kept)));
    _mm512_mask_storeu_pd(out + 8, static_cast<__mmask8>(lanes >> 8U), _mm512_cvtps_pd(high));
}

}  // namespace

__attribute__((target("avx512f"))) void gradient_columns_avx512_dense(const OrientationBinning& binning,
                                                                      const double* above, const double* row,
                                                                      const double* below, int32_t cols,
                                                                      double* magnitude_row, double* const* bin_rows) {
    const int32_t n = binning.count;
    __m512i start[kMaxBinnedOrientations];
    for (int32_t b = 0; b < n; ++b) start[b] = _mm512_set1_epi32(binning.start[static_cast<size_t>(b)]);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 scale = _mm512_set1_ps(10000.0f);
    const __m512i sign = _mm512_set1_epi32(static_cast<int32_t>(0x80000000U));
    const __m512i one = _mm512_set1_epi32(1);
    for (int32_t j = 1; j <= cols - 2; j += 16) {
        const int32_t lanes = std::min(16, cols - 1 - j);
        const auto k = static_cast<__mmask16>(lanes == 16 ? 0xFFFFU : (1U << lanes) - 1U);
        const __m512 gx = half_difference16(row + j + 1, row + j - 1, k);
        const __m512 gy = half_difference16(below + j, above + j, k);
        const __m512 m = _mm512_sqrt_ps(_mm512_add_ps(_mm512_mul_ps(gx, gx), _mm512_mul_ps(gy, gy)));
        const __mmask16 nonzero = _mm512_cmp_ps_mask(m, zero, _CMP_NEQ_UQ);
        const __m512i t = _mm512_castps_si512(_mm512_div_ps(_mm512_mul_ps(gx, scale), m));
        const __mmask16 negative = _mm512_cmp_ps_mask(gy, zero, _CMP_LT_OQ);
        const __m512i index = _mm512_cvttps_epi32(_mm512_castsi512_ps(_mm512_mask_xor_epi32(t, negative, t, sign)));
        if (magnitude_row != nullptr) store_dense16(magnitude_row + j, m, 0xFFFF, k);
        __m512i u = _mm512_setzero_si512();
        for (int32_t b = 0; b < n; ++b) u = _mm512_mask_add_epi32(u, _mm512_cmpgt_epi32_mask(start[b], index), u, one);
        for (int32_t b = 0; b < n; ++b) {
            __mmask16 in_bin = _mm512_cmpeq_epi32_mask(u, _mm512_set1_epi32(b));
            if (b == 0) in_bin = in_bin | _mm512_cmpeq_epi32_mask(u, _mm512_set1_epi32(n));
            store_dense16(bin_rows[b] + j, m, in_bin & nonzero, k);
        }
    }
}

}  // namespace zelnor
