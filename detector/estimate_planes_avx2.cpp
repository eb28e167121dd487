// The estimates' planes and bounds, and the offsets of terms from their
// places, for AVX2 (detector/estimate_planes.h, detector/batched_walk_avx2.h).
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "detector/batched_walk_avx2.h"
#include "detector/estimate_planes.h"

#define ZELNOR_AVX2_TARGET __attribute__((target("avx2,fma")))

namespace zelnor {

namespace {

// The float next below each of v's (towards minus infinity), for finite or
// infinite v: a positive one's bits less one, a negative one's plus one, and
// below either zero the negative smallest subnormal.
ZELNOR_AVX2_TARGET inline __m128 next_below(__m128 v) {
    const __m128i bits = _mm_castps_si128(v);
    const __m128 zero = _mm_setzero_ps();
    const __m128i step = _mm_blendv_epi8(_mm_set1_epi32(1), _mm_set1_epi32(-1), _mm_castps_si128(_mm_cmpgt_ps(v, zero)));
    const __m128i next = _mm_add_epi32(bits, step);
    return _mm_blendv_ps(_mm_castsi128_ps(next), _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(0x80000001u))),
                         _mm_cmpeq_ps(v, zero));
}

// The float next above each of v's (towards plus infinity).
ZELNOR_AVX2_TARGET inline __m128 next_above(__m128 v) {
    const __m128i bits = _mm_castps_si128(v);
    const __m128 zero = _mm_setzero_ps();
    const __m128i step = _mm_blendv_epi8(_mm_set1_epi32(1), _mm_set1_epi32(-1), _mm_castps_si128(_mm_cmplt_ps(v, zero)));
    const __m128i next = _mm_add_epi32(bits, step);
    return _mm_blendv_ps(_mm_castsi128_ps(next), _mm_castsi128_ps(_mm_set1_epi32(1)), _mm_cmpeq_ps(v, zero));
}

// The four 64-bit lane masks of m as four 32-bit ones.
ZELNOR_AVX2_TARGET inline __m128 narrowed_mask(__m256d m) {
    const __m256i even = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0));
    return _mm_castsi128_ps(_mm256_castsi256_si128(even));
}

}  // namespace

namespace {

// The largest magnitude of the cells seen so far, four lanes of it, and
// the lanes where a cell was not a number or above kLargestFollowedCell.
struct LargestSoFar {
    __m256d most;
    __m256d unfollowed;
};

ZELNOR_AVX2_TARGET inline LargestSoFar no_cells() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }

ZELNOR_AVX2_TARGET inline void take_cells(LargestSoFar& so_far, __m256d cells) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), cells);
    so_far.unfollowed = _mm256_or_pd(so_far.unfollowed,
                                     _mm256_cmp_pd(magnitude, _mm256_set1_pd(kLargestFollowedCell), _CMP_NLE_UQ));
    so_far.most = _mm256_max_pd(so_far.most, magnitude);
}

// The largest magnitude of all the cells: those seen and the rest, whose
// largest magnitude is rest (as largest_magnitude_plain() gives it); NaN
// where any of them is not followed.
ZELNOR_AVX2_TARGET inline double largest_of(const LargestSoFar& so_far, double rest) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, so_far.most);
    double result = 0.0;
    for (const double lane : lanes) result = lane > result ? lane : result;
    if (_mm256_movemask_pd(so_far.unfollowed) != 0 || std::isnan(rest)) return std::nan("");
    return rest > result ? rest : result;
}

// Eight cells from cells on, rounded to single precision.
ZELNOR_AVX2_TARGET inline __m256 rounded8(const double* cells) {
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(cells + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(cells)));
}

}  // namespace

ZELNOR_AVX2_TARGET double largest_magnitude_avx2(const double* cells, size_t count, float* rounded) {
    LargestSoFar so_far = no_cells();
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d d = _mm256_loadu_pd(cells + k);
        take_cells(so_far, d);
        if (rounded != nullptr) _mm_storeu_ps(rounded + k, _mm256_cvtpd_ps(d));
    }
    return largest_of(so_far,
                      largest_magnitude_plain(cells + k, count - k, rounded != nullptr ? rounded + k : nullptr));
}

ZELNOR_AVX2_TARGET double fill_estimate_planes_avx2(const double* cells, size_t count, size_t rows, float* out,
                                                    float* below, float* right) {
    // One pass over all but the last column: each step rounds its eight
    // cells, the eight from the next one on and the eight a column on
    // afresh (the same floats the rounded plane holds), so that no plane is
    // read back after it left the cache.
    LargestSoFar so_far = no_cells();
    size_t k = 0;
    for (; k + rows + 8 <= count && k + 9 <= count; k += 8) {
        take_cells(so_far, _mm256_loadu_pd(cells + k));
        take_cells(so_far, _mm256_loadu_pd(cells + k + 4));
        const __m256 f = rounded8(cells + k);
        _mm256_storeu_ps(out + k, f);
        _mm256_storeu_ps(below + k, _mm256_add_ps(f, rounded8(cells + k + 1)));
        _mm256_storeu_ps(right + k, _mm256_add_ps(f, rounded8(cells + k + rows)));
    }
    const size_t fused = k;
    const double largest = largest_of(so_far, largest_magnitude_avx2(cells + fused, count - fused, out + fused));
    for (k = fused; k + 9 <= count; k += 8) {
        _mm256_storeu_ps(below + k, _mm256_add_ps(_mm256_loadu_ps(out + k), _mm256_loadu_ps(out + k + 1)));
    }
    const size_t below_done = k;
    const size_t paired = count > rows ? count - rows : 0;
    for (k = fused; k + 8 <= paired; k += 8) {
        _mm256_storeu_ps(right + k, _mm256_add_ps(_mm256_loadu_ps(out + k), _mm256_loadu_ps(out + k + rows)));
    }
    pair_sums_plain(out, count, rows, below, right, below_done, k);
    return largest;
}

ZELNOR_AVX2_TARGET void node_bounds_avx2(const BatchedTrees& trees, const double* magnitudes, float* low,
                                         float* high) {
    const size_t nodes = trees.even_thresholds.size();
    const __m256d limit = _mm256_set1_pd(kLargestFollowedCell);
    const __m256d tiny = _mm256_set1_pd(0x1p-120);
    const __m256d relative = _mm256_set1_pd(0x1p-50);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m128 not_a_number = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
    size_t node = 0;
    for (; node + 4 <= nodes; node += 4) {
        const __m256d split = _mm256_cvtps_pd(_mm_loadu_ps(trees.even_thresholds.data() + node));
        const __m256d magnitude = _mm256_loadu_pd(magnitudes + node);
        const __m256d size = _mm256_andnot_pd(sign, split);
        __m256d bound = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(trees.even_bound_scales.data() + node), magnitude),
                          _mm256_mul_pd(relative, size)),
            tiny);
        // An infinite threshold needs no bound (and a node filling a tree
        // up, at minus infinity, must stay decided).
        bound = _mm256_and_pd(bound, _mm256_cmp_pd(size, infinity, _CMP_LT_OQ));
        const __m256d below = _mm256_sub_pd(split, bound);
        const __m256d above = _mm256_add_pd(split, bound);
        // Rounded to nearest, then one step outwards where that went inwards.
        __m128 l = _mm256_cvtpd_ps(below);
        __m128 h = _mm256_cvtpd_ps(above);
        const __m128 l_inwards = narrowed_mask(_mm256_cmp_pd(_mm256_cvtps_pd(l), below, _CMP_GT_OQ));
        const __m128 h_inwards = narrowed_mask(_mm256_cmp_pd(_mm256_cvtps_pd(h), above, _CMP_LT_OQ));
        l = _mm_blendv_ps(l, next_below(l), l_inwards);
        h = _mm_blendv_ps(h, next_above(h), h_inwards);
        const __m128 unfollowed = narrowed_mask(_mm256_cmp_pd(magnitude, limit, _CMP_NLE_UQ));
        _mm_storeu_ps(low + node, _mm_blendv_ps(l, not_a_number, unfollowed));
        _mm_storeu_ps(high + node, _mm_blendv_ps(h, not_a_number, unfollowed));
    }
    node_bounds_plain(trees, magnitudes, low, high, node);
}

ZELNOR_AVX2_TARGET void place_offsets_avx2(const int32_t* channels, const int32_t* columns, const int32_t* cell_rows,
                                           size_t count, int32_t channel_stride, int32_t rows, int32_t* out) {
    const __m256i stride = _mm256_set1_epi32(channel_stride);
    const __m256i column = _mm256_set1_epi32(rows);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i offset = _mm256_add_epi32(
            _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(channels + k)), stride),
                _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + k)), column)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell_rows + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), offset);
    }
    for (; k < count; ++k) out[k] = channels[k] * channel_stride + columns[k] * rows + cell_rows[k];
}

}  // namespace zelnor
