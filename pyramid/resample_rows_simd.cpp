#include "pyramid/resample_rows_simd.h"
#include "base/simd_level.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace zelnor {

namespace {

// Eight target columns at a time: their source columns lie within 16
// consecutive source elements (checked per group), which two loads and a
// two-register permute per operand bring into the lanes. The last group may
// be partial: its lanes past the row's end, and source elements past the
// source row's end, are masked off.
__attribute__((target("avx512f,avx512vl"))) int32_t resample_avx512(const double* row0, const double* row1,
                                                                    const int32_t* x0, const int32_t* x1,
                                                                    const double* fx, double fy, double factor,
                                                                    int32_t count, int32_t source_cols, double* out) {
    const __m512d vfy = _mm512_set1_pd(fy);
    const __m512d vf = _mm512_set1_pd(factor);
    int32_t i = 0;
    for (; i < count; i += 8) {
        const int32_t lanes = std::min(8, count - i);
        const auto lane_mask = static_cast<__mmask8>((1U << lanes) - 1U);
        const int32_t base = x0[i];
        if (x1[i + lanes - 1] - base >= 16) break;
        // Source elements base .. base + 15 that exist.
        const int32_t available = source_cols - base;
        const auto lo_mask = static_cast<__mmask8>(available >= 8 ? 0xFFU : (1U << available) - 1U);
        const auto hi_mask = static_cast<__mmask8>(available >= 16 ? 0xFFU : available <= 8 ? 0U : (1U << (available - 8)) - 1U);
        const __m256i first = _mm256_set1_epi32(base);
        const __m512i i0 = _mm512_maskz_cvtepi32_epi64(
            0xFF, _mm256_sub_epi32(_mm256_maskz_loadu_epi32(lane_mask, x0 + i), first));
        const __m512i i1 = _mm512_maskz_cvtepi32_epi64(
            0xFF, _mm256_sub_epi32(_mm256_maskz_loadu_epi32(lane_mask, x1 + i), first));
        const __m512d r0lo = _mm512_maskz_loadu_pd(lo_mask, row0 + base);
        const __m512d r0hi = _mm512_maskz_loadu_pd(hi_mask, row0 + base + 8);
        const __m512d r1lo = _mm512_maskz_loadu_pd(lo_mask, row1 + base);
        const __m512d r1hi = _mm512_maskz_loadu_pd(hi_mask, row1 + base + 8);
        const __m512d a = _mm512_permutex2var_pd(r0lo, i0, r0hi);
        const __m512d b = _mm512_permutex2var_pd(r0lo, i1, r0hi);
        const __m512d c = _mm512_permutex2var_pd(r1lo, i0, r1hi);
        const __m512d d = _mm512_permutex2var_pd(r1lo, i1, r1hi);
        const __m512d u = _mm512_maskz_loadu_pd(lane_mask, fx + i);
        __m512d p = _mm512_add_pd(_mm512_sub_pd(_mm512_sub_pd(d, c), b), a);
        p = _mm512_mul_pd(p, _mm512_mul_pd(u, vfy));
        p = _mm512_add_pd(p, _mm512_mul_pd(_mm512_sub_pd(b, a), u));
        p = _mm512_add_pd(p, _mm512_mul_pd(_mm512_sub_pd(c, a), vfy));
        p = _mm512_add_pd(p, a);
        _mm512_mask_storeu_pd(out + i, lane_mask, _mm512_mul_pd(p, vf));
    }
    return std::min(i, count);
}

// Four doubles of row at the columns in i (the masked form: the plain one
// starts from an undefined vector, which GCC's -Wmaybe-uninitialized reports).
__attribute__((target("avx2,fma"))) inline __m256d gathered(const double* row, __m128i i) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), row, i, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// How picked() takes four doubles out of eight for four 64-bit indices j
// from 0 to 7: the 32-bit halves 2i and 2i + 1 of element i = j's low two
// bits, and j's third bit (in the sign) naming the half it comes from.
struct PickIndex {
    __m256i halves;
    __m256d from_hi;
};

__attribute__((target("avx2,fma"))) inline PickIndex pick_index(__m256i j) {
    const __m256i low = _mm256_and_si256(j, _mm256_set1_epi64x(3));
    const __m256i twice = _mm256_add_epi64(low, low);
    return {_mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32)),
            _mm256_castsi256_pd(_mm256_slli_epi64(j, 61))};
}

// The doubles of lo (elements 0-3) and hi (4-7) at the indices of p: both
// permuted by the index's low two bits, then the one its third bit names.
__attribute__((target("avx2,fma"))) inline __m256d picked(__m256d lo, __m256d hi, PickIndex p) {
    const __m256d from_lo = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(lo), p.halves));
    const __m256d from_hi = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(hi), p.halves));
    return _mm256_blendv_pd(from_lo, from_hi, p.from_hi);
}

// The bilinear blend of four target columns from their four source values,
// in the scalar loop's order of operations.
__attribute__((target("avx2,fma"))) inline __m256d blended(__m256d a, __m256d b, __m256d c, __m256d d, __m256d u,
                                                           __m256d vfy, __m256d vf) {
    __m256d p = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(d, c), b), a);
    p = _mm256_mul_pd(p, _mm256_mul_pd(u, vfy));
    p = _mm256_add_pd(p, _mm256_mul_pd(_mm256_sub_pd(b, a), u));
    p = _mm256_add_pd(p, _mm256_mul_pd(_mm256_sub_pd(c, a), vfy));
    p = _mm256_add_pd(p, a);
    return _mm256_mul_pd(p, vf);
}

// Four target columns at a time, a chunk of columns for every row before
// the next chunk. Where four columns' sources lie within 8 consecutive
// elements of a row (nearly always: neighbouring levels differ by less
// than a factor of two), two loads per row and a permute per operand bring
// them into the lanes, with the permutes' indices worked out once for all
// rows; elsewhere they are gathered. The scalar loop takes the last
// columns of a row.
constexpr int32_t kChunkGroups = 16;

struct ColumnGroup {
    PickIndex p0;
    PickIndex p1;
    int32_t base;  // the first source column read, or -1 where gathered
};

__attribute__((target("avx2,fma"))) int32_t resample_avx2(const double* const* row0, const double* const* row1,
                                                          const double* fy, int32_t rows, const int32_t* x0,
                                                          const int32_t* x1, const double* fx, double factor,
                                                          int32_t count, int32_t source_cols, double* out,
                                                          size_t out_stride) {
    const __m256d vf = _mm256_set1_pd(factor);
    const int32_t whole = count / 4 * 4;
    ColumnGroup groups[kChunkGroups];
    for (int32_t chunk = 0; chunk < whole; chunk += 4 * kChunkGroups) {
        const int32_t chunk_end = std::min(whole, chunk + 4 * kChunkGroups);
        for (int32_t i = chunk; i < chunk_end; i += 4) {
            ColumnGroup& g = groups[(i - chunk) / 4];
            const int32_t base = x0[i];
            g.base = base + 8 <= source_cols && x1[i + 3] - base < 8 && x1[i] >= base ? base : -1;
            if (g.base < 0) continue;
            const __m128i first = _mm_set1_epi32(base);
            g.p0 = pick_index(_mm256_cvtepi32_epi64(
                _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x0 + i)), first)));
            g.p1 = pick_index(_mm256_cvtepi32_epi64(
                _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x1 + i)), first)));
        }
        for (int32_t r = 0; r < rows; ++r) {
            const __m256d vfy = _mm256_set1_pd(fy[r]);
            const double* a_row = row0[r];
            const double* c_row = row1[r];
            double* into = out + r * out_stride;
            for (int32_t i = chunk; i < chunk_end; i += 4) {
                const ColumnGroup& g = groups[(i - chunk) / 4];
                const __m256d u = _mm256_loadu_pd(fx + i);
                if (g.base >= 0) {
                    const __m256d r0lo = _mm256_loadu_pd(a_row + g.base);
                    const __m256d r0hi = _mm256_loadu_pd(a_row + g.base + 4);
                    const __m256d r1lo = _mm256_loadu_pd(c_row + g.base);
                    const __m256d r1hi = _mm256_loadu_pd(c_row + g.base + 4);
                    _mm256_storeu_pd(into + i, blended(picked(r0lo, r0hi, g.p0), picked(r0lo, r0hi, g.p1),
                                                       picked(r1lo, r1hi, g.p0), picked(r1lo, r1hi, g.p1), u, vfy,
                                                       vf));
                } else {
                    const __m128i i0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x0 + i));
                    const __m128i i1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x1 + i));
                    _mm256_storeu_pd(into + i, blended(gathered(a_row, i0), gathered(a_row, i1), gathered(c_row, i0),
                                                       gathered(c_row, i1), u, vfy, vf));
                }
            }
        }
    }
    return whole;
}

}  // namespace

int32_t resample_row_columns(const double* const* row0, const double* const* row1, const double* fy, int32_t rows,
                             const int32_t* x0, const int32_t* x1, const double* fx, double factor, int32_t count,
                             int32_t source_cols, double* out, size_t out_stride) {
    const SimdLevel level = simd_level();
    if (level >= SimdLevel::avx512) {
        int32_t done = count;
        for (int32_t r = 0; r < rows; ++r) {
            done = std::min(done, resample_avx512(row0[r], row1[r], x0, x1, fx, fy[r], factor, count, source_cols,
                                                  out + r * out_stride));
        }
        return rows > 0 ? done : 0;
    }
    if (level >= SimdLevel::avx2) {
        return resample_avx2(row0, row1, fy, rows, x0, x1, fx, factor, count, source_cols, out, out_stride);
    }
    return 0;
}

}  // namespace zelnor
