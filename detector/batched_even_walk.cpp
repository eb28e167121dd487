// The evened-out and the filtered walks' kernels
// (detector/batched_walk_avx512.h), and the bounds of the single-precision
// estimates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "detector/avx512_kernel.h"
#include "detector/batched_walk_avx512.h"
#include "detector/filtered_walk.h"
#include "detector/leaf_lookup_avx2.h"

namespace zelnor {

namespace {

// The evened-out walk (BatchedTrees::even_*): every inner node of a tree
// for 8 * V windows, each with the same number of terms, so that every loop
// runs the same number of times for every tree and its branches are
// foreseen. Terms past a node's own leave the value as it is (masked). The
// first term's product is rounded to single precision without adding the
// zero the value starts at: that addition can only turn a negative zero
// into a positive one, and no comparison tells them apart.
template <int J>
ZELNOR_AVX512_TARGET void even_batches(const BatchedTrees& trees, const int32_t* offsets, const double* column,
                                          int32_t count, double threshold, std::vector<WindowScore>& survivors) {
    constexpr int32_t kLanes = 8;
    const __m512d limit = _mm512_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const int32_t terms = trees.even_terms;
    const float* thresholds = trees.even_thresholds.data();
    const int32_t* term_offsets = offsets + trees.even_first_term;
    const double* weights = trees.term_weights.data() + trees.even_first_term;
    const __mmask8* used = trees.even_term_masks.data();
    const int32_t* first_leaf = trees.first_leaf.data();
    const float* leaves = trees.leaf_values.data();
    const int32_t depth = J == 7 ? trees.even_depth : 0;
    const float* even_leaves = trees.even_leaves.data();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i seven = _mm256_set1_epi32(7);
    alignas(64) double scores[kLanes];
    const int32_t batches = (count + kLanes - 1) / kLanes;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part = window_batch(batch, kLanes, count);
        const int32_t y0 = part.first;
        const double* windows = column + y0;
        __m512d score = _mm512_setzero_pd();
        uint32_t live = part.live;
        for (int32_t t = 0; t < tree_count; ++t) {
            // Term k of node j at (t*J + j)*terms + k.
            const size_t tree_terms = static_cast<size_t>(t) * J * terms;
            __m256 v[J];
#pragma GCC unroll 16
            for (int j = 0; j < J; ++j) {
                const size_t m = tree_terms + static_cast<size_t>(j) * terms;
                v[j] = _mm512_maskz_cvtpd_ps(_load_mask8(const_cast<__mmask8*>(used + m)),
                                             _mm512_mul_pd(_mm512_set1_pd(weights[m]),
                                                           _mm512_loadu_pd(windows + term_offsets[m])));
            }
            for (int32_t k = 1; k < terms; ++k) {
#pragma GCC unroll 16
                for (int j = 0; j < J; ++j) {
                    const size_t m = tree_terms + static_cast<size_t>(j) * terms + k;
                    const __m512d sum = _mm512_add_pd(
                        _mm512_mul_pd(_mm512_set1_pd(weights[m]), _mm512_loadu_pd(windows + term_offsets[m])),
                        _mm512_maskz_cvtps_pd(kEvery, v[j]));
                    v[j] = _mm512_mask_cvtpd_ps(v[j], _load_mask8(const_cast<__mmask8*>(used + m)), sum);
                }
            }
            __m256i bits = _mm256_setzero_si256();
#pragma GCC unroll 16
            for (int j = 0; j < J; ++j) {
                const __m256 split = _mm256_set1_ps(thresholds[static_cast<size_t>(t) * J + j]);
                bits = _mm256_mask_or_epi32(bits, _mm256_cmp_ps_mask(split, v[j], _CMP_GT_OQ), bits,
                                            _mm256_set1_epi32(1 << j));
            }
            __m256 leaf;
            if (depth == 3) {
                // Down the complete tree: from node p to 2p+1 below its
                // threshold, else to 2p+2; leaves are nodes 7 to 14.
                __m256i p = _mm256_setzero_si256();
                for (int d = 0; d < 3; ++d) {
                    const __m256i below = _mm256_and_si256(_mm256_srlv_epi32(bits, p), one);
                    p = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(p, p), two), below);
                }
                leaf = _mm256_permutevar8x32_ps(_mm256_loadu_ps(even_leaves + static_cast<size_t>(t) * kEvenLeafSlots),
                                                _mm256_sub_epi32(p, seven));
            } else {
                const float* table = leaves + first_leaf[t];
                leaf = J <= 3 ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), bits)
                              : _mm256_i32gather_ps(table, bits, 4);
            }
            score = _mm512_add_pd(score, _mm512_maskz_cvtps_pd(kEvery, leaf));
            live &= ~static_cast<uint32_t>(_mm512_cmp_pd_mask(score, limit, _CMP_LE_OQ));
            if (live == 0) break;
        }
        if (live == 0) continue;
        _mm512_store_pd(scores, score);
        append_survivors(scores, live, part, kLanes, threshold, survivors);
    }
}

// The exact values of evened-out node j of tree t for 8 * halves windows
// (halves of eight), and which are below its threshold: the plain
// arithmetic, for the rare windows whose estimate is undecided. Only the
// cells of the windows in lanes are read (the others count as 0).
ZELNOR_AVX512_TARGET __attribute__((noinline)) uint32_t exact_below(const FilteredWalk& w, const double* windows,
                                                                    size_t node, int32_t halves, uint32_t lanes) {
    const BatchedTrees& trees = *w.trees;
    const int32_t terms = trees.even_terms;
    const size_t first = node * terms;
    const double* weights = trees.term_weights.data() + trees.even_first_term + first;
    const uint8_t* used = trees.even_term_masks.data() + first;
    const __m256 split = _mm256_set1_ps(trees.even_thresholds[node]);
    uint32_t below = 0;
    for (int32_t half = 0; half < halves; ++half) {
        const double* cells = windows + static_cast<ptrdiff_t>(8) * half;
        const auto read = static_cast<__mmask8>(lanes >> (8 * half));
        __m256 v = _mm256_setzero_ps();
        for (int32_t k = 0; k < terms; ++k) {
            if (used[k] == 0) break;
            const __m512d product =
                _mm512_mul_pd(_mm512_set1_pd(weights[k]), _mm512_maskz_loadu_pd(read, cells + exact_term_offset(w, first + k)));
            v = _mm512_maskz_cvtpd_ps(kEvery, _mm512_add_pd(product, _mm512_maskz_cvtps_pd(kEvery, v)));
        }
        below |= static_cast<uint32_t>(_mm256_cmp_ps_mask(split, v, _CMP_GT_OQ)) << (8 * half);
    }
    return below;
}

// The lanes of the filtered walk: 16 windows in 512-bit vectors of floats,
// or 8 in 256-bit ones, with the operations the walk needs on each.
struct WideLanes {
    using Floats = __m512;
    using Ints = __m512i;
    using Mask = __mmask16;
    static constexpr int32_t kCount = 16;
};
struct NarrowLanes {
    using Floats = __m256;
    using Ints = __m256i;
    using Mask = __mmask8;
    static constexpr int32_t kCount = 8;
};

ZELNOR_AVX512_TARGET inline __m512 scaled(WideLanes, float w, const float* p) {
    return _mm512_mul_ps(_mm512_set1_ps(w), _mm512_loadu_ps(p));
}
ZELNOR_AVX512_TARGET inline __m256 scaled(NarrowLanes, float w, const float* p) {
    return _mm256_mul_ps(_mm256_set1_ps(w), _mm256_loadu_ps(p));
}
ZELNOR_AVX512_TARGET inline __m512 scaled_add(WideLanes, float w, const float* p, __m512 v) {
    return _mm512_fmadd_ps(_mm512_set1_ps(w), _mm512_loadu_ps(p), v);
}
ZELNOR_AVX512_TARGET inline __m256 scaled_add(NarrowLanes, float w, const float* p, __m256 v) {
    return _mm256_fmadd_ps(_mm256_set1_ps(w), _mm256_loadu_ps(p), v);
}
ZELNOR_AVX512_TARGET inline uint32_t below_mask(__m512 v, float bound) {
    return _mm512_cmp_ps_mask(v, _mm512_set1_ps(bound), _CMP_LT_OQ);
}
ZELNOR_AVX512_TARGET inline uint32_t below_mask(__m256 v, float bound) {
    return _mm256_cmp_ps_mask(v, _mm256_set1_ps(bound), _CMP_LT_OQ);
}
// The lanes whose estimate v neither lies below low nor at or above high
// (also where v or a bound is not a number).
ZELNOR_AVX512_TARGET inline __mmask16 undecided_mask(__m512 v, float low, float high) {
    return _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(v, _mm512_set1_ps(low), _CMP_NLT_UQ), v, _mm512_set1_ps(high),
                                   _CMP_NGE_UQ);
}
ZELNOR_AVX512_TARGET inline __mmask8 undecided_mask(__m256 v, float low, float high) {
    return _mm256_mask_cmp_ps_mask(_mm256_cmp_ps_mask(v, _mm256_set1_ps(low), _CMP_NLT_UQ), v, _mm256_set1_ps(high),
                                   _CMP_NGE_UQ);
}
ZELNOR_AVX512_TARGET inline __m512i zero_ints(WideLanes) { return _mm512_setzero_si512(); }
ZELNOR_AVX512_TARGET inline __m256i zero_ints(NarrowLanes) { return _mm256_setzero_si256(); }
ZELNOR_AVX512_TARGET inline __m512i with_bit(__m512i bits, uint32_t lanes, int32_t j) {
    return _mm512_mask_or_epi32(bits, static_cast<__mmask16>(lanes), bits, _mm512_set1_epi32(1 << j));
}
ZELNOR_AVX512_TARGET inline __m256i with_bit(__m256i bits, uint32_t lanes, int32_t j) {
    return _mm256_mask_or_epi32(bits, static_cast<__mmask8>(lanes), bits, _mm256_set1_epi32(1 << j));
}
// Down a complete tree of the given depth: from node p to 2p+1 where its
// bit is set (below its threshold), else to 2p+2; then the leaf's value
// from the tree's leaves, which follow its (1 << depth) - 1 inner nodes.
ZELNOR_AVX512_TARGET inline __m512 complete_leaf(__m512i bits, int32_t depth, const float* tree_leaves) {
    __m512i p = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (int32_t d = 0; d < depth; ++d) {
        const __m512i below = _mm512_and_si512(_mm512_srlv_epi32(bits, p), _mm512_set1_epi32(1));
        p = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(p, p), _mm512_set1_epi32(2)), below);
    }
    return _mm512_permutexvar_ps(_mm512_sub_epi32(p, _mm512_set1_epi32((1 << depth) - 1)),
                                 _mm512_castps256_ps512(_mm256_loadu_ps(tree_leaves)));
}
ZELNOR_AVX512_TARGET inline __m256 complete_leaf(__m256i bits, int32_t depth, const float* tree_leaves) {
    return complete_leaf8(bits, depth, tree_leaves);
}
// The leaf from the tree's table of every outcome: a permutation of one
// vector for trees of up to three inner nodes (their tables hold at least
// eight entries), else a gather.
template <int J>
ZELNOR_AVX512_TARGET inline __m512 table_leaf(__m512i bits, const float* table) {
    if (J <= 3) return _mm512_permutexvar_ps(bits, _mm512_castps256_ps512(_mm256_loadu_ps(table)));
    return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, bits, table, 4);
}
template <int J>
ZELNOR_AVX512_TARGET inline __m256 table_leaf(__m256i bits, const float* table) {
    return table_leaf8<J>(bits, table);
}
// The running scores of the lanes, in double.
struct WideScores {
    __m512d lo;
    __m512d hi;
};
ZELNOR_AVX512_TARGET inline uint32_t add_and_reject(WideScores& s, __m512 leaf, __m512d limit) {
    s.lo = _mm512_add_pd(s.lo, _mm512_maskz_cvtps_pd(kEvery, _mm512_maskz_extractf32x8_ps(kEvery, leaf, 0)));
    s.hi = _mm512_add_pd(s.hi, _mm512_maskz_cvtps_pd(kEvery, _mm512_maskz_extractf32x8_ps(kEvery, leaf, 1)));
    return static_cast<uint32_t>(_mm512_cmp_pd_mask(s.lo, limit, _CMP_LE_OQ)) |
           static_cast<uint32_t>(_mm512_cmp_pd_mask(s.hi, limit, _CMP_LE_OQ)) << 8;
}
ZELNOR_AVX512_TARGET inline uint32_t add_and_reject(__m512d& s, __m256 leaf, __m512d limit) {
    s = _mm512_add_pd(s, _mm512_maskz_cvtps_pd(kEvery, leaf));
    return _mm512_cmp_pd_mask(s, limit, _CMP_LE_OQ);
}


// Every node of tree t decided by its exact value, for the live lanes of
// the windows whose double cells start at exact_windows: the bits of
// tree_leaves() when an estimate was undecided.
template <int J, class Lanes>
ZELNOR_AVX512_TARGET __attribute__((noinline)) typename Lanes::Ints exact_bits(const FilteredWalk& w, int32_t t,
                                                                              const double* exact_windows,
                                                                              uint32_t live) {
    typename Lanes::Ints bits = zero_ints(Lanes{});
    for (int j = 0; j < J; ++j) {
        const uint32_t below = exact_below(w, exact_windows, static_cast<size_t>(t) * J + j,
                                           Lanes::kCount > 8 ? 2 : 1, live);
        bits = with_bit(bits, below, j);
    }
    return bits;
}

// The leaf values that tree t gives the lanes of windows (the estimates'
// cells of the first lane's window, and the double cells of the same window
// in exact_windows). Only the live lanes' values matter.
template <int J, int T, class Lanes>
ZELNOR_AVX512_TARGET __attribute__((always_inline)) inline typename Lanes::Floats tree_leaves(const FilteredWalk& w, int32_t t,
                                                               const float* windows, const double* exact_windows,
                                                               uint32_t live) {
    // Term k of node j at (t*J + j)*terms + k; T terms per node when T > 0,
    // so that the loops unroll and every term is at a fixed place.
    const int32_t terms = T > 0 ? T : w.terms;
    const size_t tree_terms = static_cast<size_t>(t) * J * terms;
    const int32_t* term_offsets = w.term_offsets + tree_terms;
    const float* weights = w.weights + tree_terms;
    typename Lanes::Floats v[J];
#pragma GCC unroll 16
    for (int j = 0; j < J; ++j) {
        const size_t m = static_cast<size_t>(j) * terms;
        v[j] = scaled(Lanes{}, weights[m], windows + term_offsets[m]);
    }
#pragma GCC unroll 4
    for (int32_t k = 1; k < terms; ++k) {
#pragma GCC unroll 16
        for (int j = 0; j < J; ++j) {
            const size_t m = static_cast<size_t>(j) * terms + k;
            v[j] = scaled_add(Lanes{}, weights[m], windows + term_offsets[m], v[j]);
        }
    }
    // Every node's comparison from its estimate, and one test for the whole
    // tree of whether a live lane's estimate left any node undecided; if so
    // the tree's exact values decide every node.
    const float* low = w.low + static_cast<size_t>(t) * J;
    const float* high = w.high + static_cast<size_t>(t) * J;
    typename Lanes::Ints bits = zero_ints(Lanes{});
    typename Lanes::Mask unsure = 0;
#pragma GCC unroll 16
    for (int j = 0; j < J; ++j) {
        bits = with_bit(bits, below_mask(v[j], low[j]), j);
        unsure = unsure | undecided_mask(v[j], low[j], high[j]);
    }
    if (__builtin_expect((unsure & live) != 0, 0)) bits = exact_bits<J, Lanes>(w, t, exact_windows, live);
    // Complete trees of J inner nodes have depth log2(J + 1).
    constexpr int32_t kDepth = J == 7 ? 3 : J == 3 ? 2 : 1;
    if (J > 3 && w.depth > 0) {
        return complete_leaf(bits, kDepth, w.trees->even_leaves.data() + static_cast<size_t>(t) * kEvenLeafSlots);
    }
    return table_leaf<J>(bits, w.trees->leaf_values.data() + w.trees->first_leaf[static_cast<size_t>(t)]);
}

// Eight windows from tree t on: the float and double cells of the first,
// its lanes still live and their scores so far; returns the lanes that live
// through every tree, with their scores in score.
template <int J, int T>
ZELNOR_AVX512_TARGET uint32_t narrow_walk(const FilteredWalk& walk, int32_t t, int32_t tree_count,
                                          const float* windows, const double* exact_windows, uint32_t live,
                                          __m512d& score, __m512d limit) {
    for (; t < tree_count && live != 0; ++t) {
        live &= ~add_and_reject(score, tree_leaves<J, T, NarrowLanes>(walk, t, windows, exact_windows, live), limit);
    }
    return live;
}

// The filtered walk (classify_column_filtered): every evened-out node of a
// tree for 16 windows from the estimates' planes, the estimate's chain of
// products and sums fused; the tree's exact values only where a live
// window's estimate is undecided.
// Once the live windows of a batch lie within 8 consecutive ones, those 8
// go on alone in 8 lanes; a column of fewer than 16 windows takes 8 at
// a time from the start (fewer than 8: the lanes past it dead).
template <int J, int T>
ZELNOR_AVX512_TARGET void filtered_batches(const BatchedTrees& trees, const LevelEstimates& estimates,
                                           ColumnCells column, int32_t count, double threshold,
                                           std::vector<WindowScore>& survivors) {
    const __m512d limit = _mm512_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const FilteredWalk walk = filtered_walk(trees, estimates, J);
    alignas(64) double scores[24];
    if (count < 16) {
        for (int32_t batch = 0; batch < (count + 7) / 8; ++batch) {
            // Fewer than 8 windows: 8 lanes, the ones past the column dead
            // from the start (what they read lies in the planes' spare
            // cells or is not read).
            const WindowBatch part =
                count >= 8 ? window_batch(batch, 8, count) : WindowBatch{0, (1u << count) - 1};
            __m512d score = _mm512_setzero_pd();
            const uint32_t live = narrow_walk<J, T>(walk, 0, tree_count, column.floats + part.first,
                                                 column.doubles + part.first, part.live, score, limit);
            if (live == 0) continue;
            _mm512_store_pd(scores, score);
            append_survivors(scores, live, part, 8, threshold, survivors);
        }
        return;
    }
    const int32_t batches = (count + 15) / 16;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part = window_batch(batch, 16, count);
        const float* windows = column.floats + part.first;
        const double* exact_windows = column.doubles + part.first;
        WideScores wide{_mm512_setzero_pd(), _mm512_setzero_pd()};
        uint32_t live = part.live;
        int32_t t = 0;
        // 16 lanes while the live ones span more than 8.
        while (t < tree_count && live != 0 && 32 - __builtin_clz(live) - __builtin_ctz(live) > 8) {
            live &= ~add_and_reject(wide, tree_leaves<J, T, WideLanes>(walk, t, windows, exact_windows, live), limit);
            ++t;
        }
        if (live == 0) continue;
        _mm512_store_pd(scores, wide.lo);
        _mm512_store_pd(scores + 8, wide.hi);
        if (t < tree_count) {
            // The 8 lanes from the first live one (or the last 8), all inside the batch.
            const int32_t first = std::min(__builtin_ctz(live), 8);
            const __m512i lanes = _mm512_add_epi64(_mm512_set1_epi64(first), _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0));
            __m512d score = _mm512_permutex2var_pd(wide.lo, lanes, wide.hi);
            const uint32_t narrow = narrow_walk<J, T>(walk, t, tree_count, windows + first, exact_windows + first,
                                                      live >> first, score, limit);
            if (narrow == 0) continue;
            _mm512_storeu_pd(scores + first, score);
            live = narrow << first;
        }
        append_survivors(scores, live, part, 16, threshold, survivors);
    }
}

using FilteredBatches = FilteredKernel;

// The kernel for trees of nodes inner nodes whose estimates read terms
// terms each: the count of terms fixed for 1 to kFixedEstimateTerms, given
// at run time above.

template <int T, int... J>
FilteredBatches filtered_kernel(int32_t nodes, std::integer_sequence<int, J...>) {
    FilteredBatches kernel = nullptr;
    ((kernel = nodes == J + 1 ? &filtered_batches<J + 1, T> : kernel), ...);
    return kernel;
}

template <int... T>
FilteredBatches filtered_kernel(int32_t nodes, int32_t terms, std::integer_sequence<int, T...>) {
    FilteredBatches kernel = filtered_kernel<0>(nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{});
    ((kernel = terms == T + 1 ? filtered_kernel<T + 1>(nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{})
                              : kernel),
     ...);
    return kernel;
}

using EvenBatches = void (*)(const BatchedTrees&, const int32_t*, const double*, int32_t, double,
                             std::vector<WindowScore>&);

template <int... J>
EvenBatches even_kernel(int32_t nodes, std::integer_sequence<int, J...>) {
    EvenBatches kernel = nullptr;
    ((kernel = nodes == J + 1 ? &even_batches<J + 1> : kernel), ...);
    return kernel;
}

}  // namespace

ZELNOR_AVX512_TARGET void place_offsets(const int32_t* channels, const int32_t* columns, const int32_t* cell_rows,
                                        size_t count, int32_t channel_stride, int32_t rows, int32_t* out) {
    const __m512i stride = _mm512_set1_epi32(channel_stride);
    const __m512i column = _mm512_set1_epi32(rows);
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m512i offset = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_loadu_si512(channels + k), stride),
                             _mm512_mullo_epi32(_mm512_loadu_si512(columns + k), column)),
            _mm512_loadu_si512(cell_rows + k));
        _mm512_storeu_si512(out + k, offset);
    }
    for (; k < count; ++k) out[k] = channels[k] * channel_stride + columns[k] * rows + cell_rows[k];
}

FilteredKernel filtered_kernel_avx512(int32_t inner_nodes, int32_t estimate_terms) {
    return filtered_kernel(inner_nodes, estimate_terms, std::make_integer_sequence<int, kFixedEstimateTerms>{});
}

void classify_column_even(const BatchedTrees& trees, const int32_t* offsets, const double* column, int32_t count,
                          double threshold, std::vector<WindowScore>& survivors) {
    even_kernel(trees.even_nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{})(
        trees, offsets, column, count, threshold, survivors);
}

}  // namespace zelnor
