#include "pyramid/resample_rows_simd.h"

#include <immintrin.h>

namespace zelnor {

namespace {

// Eight target columns at a time: their source columns lie within 16
// consecutive source elements (checked per group), which two loads and a
// two-register permute per operand bring into the lanes.
__attribute__((target("avx512f"))) int32_t resample_avx512(const double* row0, const double* row1,
                                                           const int32_t* x0, const int32_t* x1, const double* fx,
                                                           double fy, double factor, int32_t count,
                                                           int32_t source_cols, double* out) {
    const __m512d vfy = _mm512_set1_pd(fy);
    const __m512d vf = _mm512_set1_pd(factor);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const int32_t base = x0[i];
        if (x1[i + 7] - base >= 16 || base + 16 > source_cols) break;
        const __m256i first = _mm256_set1_epi32(base);
        const __m512i i0 = _mm512_maskz_cvtepi32_epi64(0xFF, 
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x0 + i)), first));
        const __m512i i1 = _mm512_maskz_cvtepi32_epi64(0xFF, 
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x1 + i)), first));
        const __m512d r0lo = _mm512_loadu_pd(row0 + base);
        const __m512d r0hi = _mm512_loadu_pd(row0 + base + 8);
        const __m512d r1lo = _mm512_loadu_pd(row1 + base);
        const __m512d r1hi = _mm512_loadu_pd(row1 + base + 8);
        const __m512d a = _mm512_permutex2var_pd(r0lo, i0, r0hi);
        const __m512d b = _mm512_permutex2var_pd(r0lo, i1, r0hi);
        const __m512d c = _mm512_permutex2var_pd(r1lo, i0, r1hi);
        const __m512d d = _mm512_permutex2var_pd(r1lo, i1, r1hi);
        const __m512d u = _mm512_loadu_pd(fx + i);
        __m512d p = _mm512_add_pd(_mm512_sub_pd(_mm512_sub_pd(d, c), b), a);
        p = _mm512_mul_pd(p, _mm512_mul_pd(u, vfy));
        p = _mm512_add_pd(p, _mm512_mul_pd(_mm512_sub_pd(b, a), u));
        p = _mm512_add_pd(p, _mm512_mul_pd(_mm512_sub_pd(c, a), vfy));
        p = _mm512_add_pd(p, a);
        _mm512_storeu_pd(out + i, _mm512_mul_pd(p, vf));
    }
    return i;
}

}  // namespace

int32_t resample_row_columns(const double* row0, const double* row1, const int32_t* x0, const int32_t* x1,
                             const double* fx, double fy, double factor, int32_t count, int32_t source_cols,
                             double* out) {
    if (__builtin_cpu_supports("avx512f") == 0) return 0;
    return resample_avx512(row0, row1, x0, x1, fx, fy, factor, count, source_cols, out);
}

}  // namespace zelnor
