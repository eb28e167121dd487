// The filtered walk's kernel for AVX2 and FMA (detector/batched_walk_avx2.h).
#include <immintrin.h>

#include <cstddef>
#include <utility>

#include "detector/batched_walk_avx2.h"
#include "detector/filtered_walk.h"
#include "detector/leaf_lookup_avx2.h"

#define ZELNOR_AVX2_TARGET __attribute__((target("avx2,fma")))

namespace zelnor {

namespace {

constexpr int32_t kLanes = 8;

// The lanes of four doubles whose bits are set in bits4, as a load mask.
ZELNOR_AVX2_TARGET inline __m256i double_lanes(uint32_t bits4) {
    const __m256i lane_bits = _mm256_set_epi64x(8, 4, 2, 1);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits4), lane_bits), lane_bits);
}

// The eight lanes whose bits are set in bits, as 32-bit masks.
ZELNOR_AVX2_TARGET inline __m256i float_lanes(uint32_t bits) {
    const __m256i lane_bits = _mm256_set_epi32(128, 64, 32, 16, 8, 4, 2, 1);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(bits)), lane_bits), lane_bits);
}

// Which of the lanes' windows lie below evened-out node's threshold by the
// plain arithmetic: each term's weight times its cell plus the value so far,
// in double, rounded to single precision after every term. Only the cells
// of the windows in lanes are read.
ZELNOR_AVX2_TARGET __attribute__((noinline)) uint32_t exact_below(const FilteredWalk& w, const double* windows,
                                                                  size_t node, uint32_t lanes) {
    const BatchedTrees& trees = *w.trees;
    const int32_t terms = trees.even_terms;
    const size_t first = node * static_cast<size_t>(terms);
    const double* weights = trees.term_weights.data() + trees.even_first_term + first;
    const uint8_t* used = trees.even_term_masks.data() + first;
    const __m128 split = _mm_set1_ps(trees.even_thresholds[node]);
    uint32_t below = 0;
    for (int32_t half = 0; half < 2; ++half) {
        const uint32_t read_lanes = lanes >> (4 * half) & 0xfu;
        if (read_lanes == 0) continue;
        const double* cells = windows + static_cast<ptrdiff_t>(4) * half;
        const __m256i read = double_lanes(read_lanes);
        __m128 v = _mm_setzero_ps();
        for (int32_t k = 0; k < terms && used[k] != 0; ++k) {
            const __m256d product =
                _mm256_mul_pd(_mm256_set1_pd(weights[k]), _mm256_maskload_pd(cells + exact_term_offset(w, first + k), read));
            v = _mm256_cvtpd_ps(_mm256_add_pd(product, _mm256_cvtps_pd(v)));
        }
        below |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(split, v))) << (4 * half);
    }
    return below;
}

// Every node of tree t decided by its exact value for the live lanes.
template <int J>
ZELNOR_AVX2_TARGET __attribute__((noinline)) __m256i exact_bits(const FilteredWalk& w, int32_t t,
                                                                const double* exact_windows, uint32_t live) {
    __m256i bits = _mm256_setzero_si256();
    for (int j = 0; j < J; ++j) {
        const uint32_t below = exact_below(w, exact_windows, static_cast<size_t>(t) * J + j, live);
        bits = _mm256_or_si256(bits, _mm256_and_si256(float_lanes(below), _mm256_set1_epi32(1 << j)));
    }
    return bits;
}

// The leaves of a complete tree of depth 3 from its seven nodes' estimates
// (below low; not at or above high): each lane follows its own path by
// blends (node p to 2p+1 where below, else 2p+2), and only the nodes on the
// lanes' paths need to be decided, since where they are the exact
// arithmetic takes the same path. A node on the path is undecided where the
// path leaves it to the right (not below low) and its estimate is not at or
// above high. Where a live lane's path holds an undecided node the exact
// values decide the tree.
ZELNOR_AVX2_TARGET __attribute__((always_inline)) inline __m256 complete_tree_leaves(const FilteredWalk& w, int32_t t,
                                                                                    const __m256 (&below)[7],
                                                                                    const __m256 (&not_above)[7],
                                                                                    const double* exact_windows,
                                                                                    uint32_t live) {
    const float* leaves = w.trees->even_leaves.data() + static_cast<size_t>(t) * kEvenLeafSlots;
    const __m256 c0 = below[0];
    const __m256 c1 = _mm256_blendv_ps(below[2], below[1], c0);
    const __m256 c2 = _mm256_blendv_ps(_mm256_blendv_ps(below[6], below[5], c1),
                                       _mm256_blendv_ps(below[4], below[3], c1), c0);
    const __m256 n1 = _mm256_blendv_ps(not_above[2], not_above[1], c0);
    const __m256 n2 = _mm256_blendv_ps(_mm256_blendv_ps(not_above[6], not_above[5], c1),
                                       _mm256_blendv_ps(not_above[4], not_above[3], c1), c0);
    const __m256 unsure = _mm256_or_ps(_mm256_andnot_ps(c0, not_above[0]),
                                       _mm256_or_ps(_mm256_andnot_ps(c1, n1), _mm256_andnot_ps(c2, n2)));
    if (__builtin_expect((static_cast<uint32_t>(_mm256_movemask_ps(unsure)) & live) != 0, 0)) {
        return complete_leaf8(exact_bits<7>(w, t, exact_windows, live), 3, leaves);
    }
    // Leaf 4 (not below at the root) + 2 (not below at depth 1) + 1 (not
    // below at depth 2): 7 + 4 c0 + 2 c1 + c2 of the masks (-1 where below),
    // in additions alone.
    const __m256i m0 = _mm256_castps_si256(c0);
    const __m256i m1 = _mm256_castps_si256(c1);
    const __m256i m2 = _mm256_castps_si256(c2);
    const __m256i twice = _mm256_add_epi32(_mm256_add_epi32(m0, m0), m1);
    const __m256i leaf =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(twice, twice), m2), _mm256_set1_epi32(7));
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(leaves), leaf);
}

// The leaf values that tree t gives the eight windows from the first one's
// cells in the estimates' planes (windows) and in doubles (exact_windows).
// Only the live lanes' values matter.
template <int J, int T>
ZELNOR_AVX2_TARGET __attribute__((always_inline)) inline __m256 tree_leaves(const FilteredWalk& w, int32_t t,
                                                                           const float* windows,
                                                                           const double* exact_windows, uint32_t live) {
    // Term k of node j at (t*J + j)*terms + k; T terms per node when T > 0,
    // so that the loops unroll and every term is at a fixed place.
    const int32_t terms = T > 0 ? T : w.terms;
    const size_t tree_terms = static_cast<size_t>(t) * J * terms;
    const int32_t* term_offsets = w.term_offsets + tree_terms;
    const float* weights = w.weights + tree_terms;
    __m256 v[J];
#pragma GCC unroll 16
    for (int j = 0; j < J; ++j) {
        const size_t m = static_cast<size_t>(j) * terms;
        v[j] = _mm256_mul_ps(_mm256_set1_ps(weights[m]), _mm256_loadu_ps(windows + term_offsets[m]));
    }
#pragma GCC unroll 4
    for (int32_t k = 1; k < terms; ++k) {
#pragma GCC unroll 16
        for (int j = 0; j < J; ++j) {
            const size_t m = static_cast<size_t>(j) * terms + k;
            v[j] = _mm256_fmadd_ps(_mm256_set1_ps(weights[m]), _mm256_loadu_ps(windows + term_offsets[m]), v[j]);
        }
    }
    const float* low = w.low + static_cast<size_t>(t) * J;
    const float* high = w.high + static_cast<size_t>(t) * J;
    __m256 below[J];
    __m256 not_above[J];  // not at or above high, also where a value or bound is not a number
#pragma GCC unroll 16
    for (int j = 0; j < J; ++j) {
        below[j] = _mm256_cmp_ps(v[j], _mm256_set1_ps(low[j]), _CMP_LT_OQ);
        not_above[j] = _mm256_cmp_ps(v[j], _mm256_set1_ps(high[j]), _CMP_NGE_UQ);
    }
    if constexpr (J == 7) {
        if (w.depth > 0) return complete_tree_leaves(w, t, below, not_above, exact_windows, live);
    }
    // Every node's comparison from its estimate, and one test for the whole
    // tree of whether a live lane's estimate left a node undecided (not
    // below low, the complement of below also for NaN, and not at or above
    // high); if so the exact values decide every node of the tree.
    __m256i bits = _mm256_setzero_si256();
    __m256 unsure = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (int j = 0; j < J; ++j) {
        bits = _mm256_or_si256(bits, _mm256_and_si256(_mm256_castps_si256(below[j]), _mm256_set1_epi32(1 << j)));
        unsure = _mm256_or_ps(unsure, _mm256_andnot_ps(below[j], not_above[j]));
    }
    if (__builtin_expect((static_cast<uint32_t>(_mm256_movemask_ps(unsure)) & live) != 0, 0)) {
        bits = exact_bits<J>(w, t, exact_windows, live);
    }
    return table_leaf8<J>(bits, w.trees->leaf_values.data() + w.trees->first_leaf[static_cast<size_t>(t)]);
}

// Batches of eight windows of the column (fewer than eight: the lanes past
// the column dead from the start, what they read lies in the planes' spare
// cells or is not read); scores add in double in tree order.
template <int J, int T>
ZELNOR_AVX2_TARGET void filtered_batches(const BatchedTrees& trees, const LevelEstimates& estimates,
                                         ColumnCells column, int32_t count, double threshold,
                                         std::vector<WindowScore>& survivors) {
    const __m256d limit = _mm256_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const FilteredWalk walk = filtered_walk(trees, estimates, J);
    alignas(32) double scores[kLanes];
    const int32_t batches = (count + kLanes - 1) / kLanes;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part =
            count >= kLanes ? window_batch(batch, kLanes, count) : WindowBatch{0, (1u << count) - 1};
        const float* windows = column.floats + part.first;
        const double* exact_windows = column.doubles + part.first;
        __m256d lo = _mm256_setzero_pd();
        __m256d hi = _mm256_setzero_pd();
        uint32_t live = part.live;
        for (int32_t t = 0; t < tree_count && live != 0; ++t) {
            const __m256 leaf = tree_leaves<J, T>(walk, t, windows, exact_windows, live);
            lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(leaf)));
            hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(leaf, 1)));
            const auto rejected = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(lo, limit, _CMP_LE_OQ)) |
                                                        _mm256_movemask_pd(_mm256_cmp_pd(hi, limit, _CMP_LE_OQ)) << 4);
            live &= ~rejected;
        }
        if (live == 0) continue;
        _mm256_store_pd(scores, lo);
        _mm256_store_pd(scores + 4, hi);
        append_survivors(scores, live, part, kLanes, threshold, survivors);
    }
}

template <int T, int... J>
FilteredKernel kernel_for_nodes(int32_t nodes, std::integer_sequence<int, J...>) {
    FilteredKernel kernel = nullptr;
    ((kernel = nodes == J + 1 ? &filtered_batches<J + 1, T> : kernel), ...);
    return kernel;
}

template <int... T>
FilteredKernel kernel_for(int32_t nodes, int32_t terms, std::integer_sequence<int, T...>) {
    FilteredKernel kernel = kernel_for_nodes<0>(nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{});
    ((kernel = terms == T + 1
                   ? kernel_for_nodes<T + 1>(nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{})
                   : kernel),
     ...);
    return kernel;
}

}  // namespace

FilteredKernel filtered_kernel_avx2(int32_t inner_nodes, int32_t estimate_terms) {
    return kernel_for(inner_nodes, estimate_terms, std::make_integer_sequence<int, kFixedEstimateTerms>{});
}

}  // namespace zelnor
