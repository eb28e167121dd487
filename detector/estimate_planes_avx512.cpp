// The estimates' planes and bounds for AVX-512 (detector/estimate_planes.h).
#include <cmath>
#include <cstddef>
#include <limits>

#include "detector/avx512_kernel.h"
#include "detector/estimate_planes.h"

namespace zelnor {

// The largest magnitude of count cells, or NaN when one of them is not a
// number or above kLargestFollowedCell.
// When rounded is given, the cells rounded to single precision go there on
// the way.
ZELNOR_AVX512_TARGET double largest_magnitude_avx512(const double* cells, size_t count, float* rounded) {
    const __m512d limit = _mm512_set1_pd(kLargestFollowedCell);
    __m512d most = _mm512_setzero_pd();
    __mmask8 unfollowed = 0;
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512d d = _mm512_loadu_pd(cells + k);
        const __m512d magnitude = _mm512_abs_pd(d);
        unfollowed |= _mm512_cmp_pd_mask(magnitude, limit, _CMP_NLE_UQ);
        most = _mm512_max_pd(most, magnitude);
        if (rounded != nullptr) _mm256_storeu_ps(rounded + k, _mm512_cvtpd_ps(d));
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, most);
    double result = 0.0;
    for (const double lane : lanes) result = lane > result ? lane : result;
    const double rest = largest_magnitude_plain(cells + k, count - k, rounded != nullptr ? rounded + k : nullptr);
    if (unfollowed != 0 || std::isnan(rest)) return std::nan("");
    return rest > result ? rest : result;
}

// The bounds of every node (see split_bounds()), low and high written out:
// the node's magnitude sum_k |weight_k| * largest[channel_k] over its own
// terms, times its scale (2k + 2) * 2^-24, plus 2^-50 |threshold| for the
// rounding of the threshold's own sums and 2^-120 for values below single
// precision's normal range; rounded outwards to single precision. A
// magnitude above kLargestFollowedCell or not a number gives NaN bounds.
ZELNOR_AVX512_TARGET void node_bounds_avx512(const BatchedTrees& trees, const double* magnitudes, float* low,
                                             float* high) {
    const size_t nodes = trees.even_thresholds.size();
    const __m512d limit = _mm512_set1_pd(kLargestFollowedCell);
    const __m512d tiny = _mm512_set1_pd(0x1p-120);
    const __m512d relative = _mm512_set1_pd(0x1p-50);
    const __m256 not_a_number = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    const __m512d infinity = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    size_t node = 0;
    for (; node + 8 <= nodes; node += 8) {
        const __m512d split = _mm512_maskz_cvtps_pd(kEvery, _mm256_loadu_ps(trees.even_thresholds.data() + node));
        const __m512d magnitude = _mm512_loadu_pd(magnitudes + node);
        __m512d bound = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(trees.even_bound_scales.data() + node), magnitude),
                          _mm512_mul_pd(relative, _mm512_abs_pd(split))),
            tiny);
        const __mmask8 unfollowed = _mm512_cmp_pd_mask(magnitude, limit, _CMP_NLE_UQ);
        // An infinite threshold needs no bound (and a node filling a tree
        // up, at minus infinity, must stay decided).
        const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(split), infinity, _CMP_LT_OQ);
        bound = _mm512_maskz_mov_pd(finite, bound);
        const __m256 l = _mm512_cvt_roundpd_ps(_mm512_sub_pd(split, bound), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256 h = _mm512_cvt_roundpd_ps(_mm512_add_pd(split, bound), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        _mm256_storeu_ps(low + node, _mm256_mask_mov_ps(l, unfollowed, not_a_number));
        _mm256_storeu_ps(high + node, _mm256_mask_mov_ps(h, unfollowed, not_a_number));
    }
    node_bounds_plain(trees, magnitudes, low, high, node);
}

// The planes of level_estimates() for one channel of count cells in columns
// of rows: the cells rounded to single precision, then each plus the next
// (the cell below; below a column's last row, the next column's first),
// then each plus the one a column on (to its right; in the last column the
// cell alone). Returns the channel's largest magnitude as
// largest_magnitude() does, from the same pass over the cells.
ZELNOR_AVX512_TARGET double fill_estimate_planes_avx512(const double* cells, size_t count, size_t rows, float* out,
                                                 float* below, float* right) {
    const double largest = largest_magnitude_avx512(cells, count, out);
    size_t k = 0;
    for (; k + 17 <= count; k += 16) {
        _mm512_storeu_ps(below + k, _mm512_add_ps(_mm512_loadu_ps(out + k), _mm512_loadu_ps(out + k + 1)));
    }
    const size_t below_done = k;
    const size_t paired = count > rows ? count - rows : 0;
    k = 0;
    for (; k + 16 <= paired; k += 16) {
        _mm512_storeu_ps(right + k, _mm512_add_ps(_mm512_loadu_ps(out + k), _mm512_loadu_ps(out + k + rows)));
    }
    pair_sums_plain(out, count, rows, below, right, below_done, k);
    return largest;
}

}  // namespace zelnor
