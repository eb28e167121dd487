// The evened-out and the filtered walks' kernels
// (detector/batched_walk_avx512.h), and the bounds of the single-precision
// estimates.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "detector/batched_walk_avx512.h"

// GCC 12's AVX-512 headers start several intrinsics from an undefined
// vector, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zelnor {

namespace {

#define ZELNOR_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

// Conversions through the zero-masking forms with every lane kept: the plain
// forms trip a false uninitialised-value warning in GCC's headers.
constexpr __mmask8 kEvery = 0xff;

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

// The exact values of evened-out node j of tree t for 16 windows (two
// halves of eight), and which are below its threshold: the plain
// arithmetic, for the rare windows whose estimate is undecided.
ZELNOR_AVX512_TARGET __attribute__((noinline)) uint32_t exact_below16(const BatchedTrees& trees,
                                                                         const int32_t* offsets,
                                                                         const double* windows, size_t node) {
    const int32_t terms = trees.even_terms;
    const size_t first = node * terms;
    const int32_t* term_offsets = offsets + trees.even_first_term + first;
    const double* weights = trees.term_weights.data() + trees.even_first_term + first;
    const uint8_t* used = trees.even_term_masks.data() + first;
    const __m256 split = _mm256_set1_ps(trees.even_thresholds[node]);
    uint32_t below = 0;
    for (ptrdiff_t half = 0; half < 2; ++half) {
        const double* cells = windows + 8 * half;
        __m256 v = _mm256_setzero_ps();
        for (int32_t k = 0; k < terms; ++k) {
            if (used[k] == 0) break;
            const __m512d product = _mm512_mul_pd(_mm512_set1_pd(weights[k]), _mm512_loadu_pd(cells + term_offsets[k]));
            v = _mm512_maskz_cvtpd_ps(kEvery, _mm512_add_pd(product, _mm512_maskz_cvtps_pd(kEvery, v)));
        }
        below |= static_cast<uint32_t>(_mm256_cmp_ps_mask(split, v, _CMP_GT_OQ)) << (8 * half);
    }
    return below;
}

// The filtered walk (classify_column_filtered): every evened-out node of a
// tree for 16 windows from the float copy, the estimate's chain of products
// and sums fused; the exact values only where an estimate is undecided.
template <int J>
ZELNOR_AVX512_TARGET void filtered_batches(const BatchedTrees& trees, const int32_t* offsets,
                                              const SplitBounds& bounds, ColumnCells column, int32_t count,
                                              double threshold, std::vector<WindowScore>& survivors) {
    constexpr int32_t kLanes = kFilteredLanes;
    const __m512d limit = _mm512_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const int32_t terms = trees.even_terms;
    const float* low = bounds.low.data();
    const float* high = bounds.high.data();
    const int32_t* term_offsets = offsets + trees.even_first_term;
    const float* weights = trees.even_float_weights.data();
    const int32_t* first_leaf = trees.first_leaf.data();
    const float* leaves = trees.leaf_values.data();
    const int32_t depth = trees.even_depth > 0 && (1 << trees.even_depth) - 1 == J ? trees.even_depth : 0;
    const float* even_leaves = trees.even_leaves.data();
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i two = _mm512_set1_epi32(2);
    const __m512i first_leaf_node = _mm512_set1_epi32(J);
    alignas(64) double scores[kLanes];
    const int32_t batches = (count + kLanes - 1) / kLanes;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part = window_batch(batch, kLanes, count);
        const int32_t y0 = part.first;
        const float* windows = column.floats + y0;
        __m512d score_lo = _mm512_setzero_pd();
        __m512d score_hi = _mm512_setzero_pd();
        uint32_t live = part.live;
        for (int32_t t = 0; t < tree_count; ++t) {
            // Term k of node j at (t*J + j)*terms + k.
            const size_t tree_terms = static_cast<size_t>(t) * J * terms;
            __m512 v[J];
#pragma GCC unroll 16
            for (int j = 0; j < J; ++j) {
                const size_t m = tree_terms + static_cast<size_t>(j) * terms;
                v[j] = _mm512_mul_ps(_mm512_set1_ps(weights[m]), _mm512_loadu_ps(windows + term_offsets[m]));
            }
            for (int32_t k = 1; k < terms; ++k) {
#pragma GCC unroll 16
                for (int j = 0; j < J; ++j) {
                    const size_t m = tree_terms + static_cast<size_t>(j) * terms + k;
                    v[j] = _mm512_fmadd_ps(_mm512_set1_ps(weights[m]), _mm512_loadu_ps(windows + term_offsets[m]), v[j]);
                }
            }
            __m512i bits = _mm512_setzero_si512();
#pragma GCC unroll 16
            for (int j = 0; j < J; ++j) {
                const size_t node = static_cast<size_t>(t) * J + j;
                __mmask16 below = _mm512_cmp_ps_mask(v[j], _mm512_set1_ps(low[node]), _CMP_LT_OQ);
                const __mmask16 sure =
                    static_cast<__mmask16>(below | _mm512_cmp_ps_mask(v[j], _mm512_set1_ps(high[node]), _CMP_GE_OQ));
                if (__builtin_expect((~static_cast<uint32_t>(sure) & live) != 0, 0)) {
                    below = static_cast<__mmask16>(exact_below16(trees, offsets, column.doubles + y0, node));
                }
                bits = _mm512_mask_or_epi32(bits, below, bits, _mm512_set1_epi32(1 << j));
            }
            __m512 leaf;
            if (depth > 0) {
                // Down the complete tree: from node p to 2p+1 below its
                // threshold, else to 2p+2; the leaves follow the J inner nodes.
                __m512i p = _mm512_setzero_si512();
                for (int32_t d = 0; d < depth; ++d) {
                    const __m512i below = _mm512_and_si512(_mm512_srlv_epi32(bits, p), one);
                    p = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(p, p), two), below);
                }
                leaf = _mm512_permutexvar_ps(
                    _mm512_sub_epi32(p, first_leaf_node),
                    _mm512_castps256_ps512(_mm256_loadu_ps(even_leaves + static_cast<size_t>(t) * kEvenLeafSlots)));
            } else {
                leaf = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, bits, leaves + first_leaf[t], 4);
            }
            score_lo = _mm512_add_pd(score_lo, _mm512_maskz_cvtps_pd(kEvery, _mm512_maskz_extractf32x8_ps(kEvery, leaf, 0)));
            score_hi = _mm512_add_pd(score_hi,
                                     _mm512_maskz_cvtps_pd(kEvery, _mm512_maskz_extractf32x8_ps(kEvery, leaf, 1)));
            const uint32_t rejected = static_cast<uint32_t>(_mm512_cmp_pd_mask(score_lo, limit, _CMP_LE_OQ)) |
                                      static_cast<uint32_t>(_mm512_cmp_pd_mask(score_hi, limit, _CMP_LE_OQ)) << 8;
            live &= ~rejected;
            if (live == 0) break;
        }
        if (live == 0) continue;
        _mm512_store_pd(scores, score_lo);
        _mm512_store_pd(scores + 8, score_hi);
        append_survivors(scores, live, part, kLanes, threshold, survivors);
    }
}

using FilteredBatches = void (*)(const BatchedTrees&, const int32_t*, const SplitBounds&, ColumnCells, int32_t,
                                 double, std::vector<WindowScore>&);

template <int... J>
FilteredBatches filtered_kernel(int32_t nodes, std::integer_sequence<int, J...>) {
    FilteredBatches kernel = nullptr;
    ((kernel = nodes == J + 1 ? &filtered_batches<J + 1> : kernel), ...);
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

SplitBounds split_bounds(const BatchedTrees& trees, const double* level_cells, int32_t channel_count,
                         int32_t cols, int32_t rows) {
    // The largest magnitude of each channel, or NaN when the channel holds
    // anything the estimate cannot follow.
    constexpr double kLargest = 0x1p100;
    const size_t plane = static_cast<size_t>(cols) * rows;
    std::vector<double> largest(static_cast<size_t>(channel_count), 0.0);
    for (int32_t c = 0; c < channel_count; ++c) {
        const double* cells = level_cells + c * plane;
        double most = 0.0;
        bool followable = true;
        for (size_t k = 0; k < plane; ++k) {
            const double magnitude = std::fabs(cells[k]);
            most = magnitude > most ? magnitude : most;
            followable = followable && magnitude <= kLargest;
        }
        largest[static_cast<size_t>(c)] = followable ? most : std::nan("");
    }
    SplitBounds bounds;
    const size_t nodes = trees.even_thresholds.size();
    bounds.low.resize(nodes);
    bounds.high.resize(nodes);
    const auto terms = static_cast<size_t>(trees.even_terms);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (size_t node = 0; node < nodes; ++node) {
        const float split = trees.even_thresholds[node];
        if (split == -kInfinity) {
            // Never below: also a node that only fills a tree up.
            bounds.low[node] = -kInfinity;
            bounds.high[node] = -kInfinity;
            continue;
        }
        double magnitude = 0.0;
        int32_t used = 0;
        for (size_t k = 0; k < terms; ++k) {
            const size_t term = node * terms + k;
            if (trees.even_term_masks[term] == 0) continue;
            ++used;
            magnitude += std::fabs(static_cast<double>(trees.even_float_weights[term])) *
                         largest[static_cast<size_t>(trees.even_term_channels[term])];
        }
        const double bound = (2.0 * used + 2.0) * 0x1p-24 * magnitude + 0x1p-120;
        if (!(magnitude <= kLargest)) {
            bounds.low[node] = std::nanf("");
            bounds.high[node] = std::nanf("");
            continue;
        }
        // Rounded outwards to single precision.
        const double low = static_cast<double>(split) - bound;
        const double high = static_cast<double>(split) + bound;
        float low_f = static_cast<float>(low);
        float high_f = static_cast<float>(high);
        if (static_cast<double>(low_f) > low) low_f = std::nextafter(low_f, -kInfinity);
        if (static_cast<double>(high_f) < high) high_f = std::nextafter(high_f, kInfinity);
        bounds.low[node] = low_f;
        bounds.high[node] = high_f;
    }
    return bounds;
}

void classify_column_filtered(const BatchedTrees& trees, const int32_t* offsets, const SplitBounds& bounds,
                              ColumnCells column, int32_t count, double threshold,
                              std::vector<WindowScore>& survivors) {
    filtered_kernel(trees.even_nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{})(
        trees, offsets, bounds, column, count, threshold, survivors);
}

void classify_column_even(const BatchedTrees& trees, const int32_t* offsets, const double* column, int32_t count,
                          double threshold, std::vector<WindowScore>& survivors) {
    even_kernel(trees.even_nodes, std::make_integer_sequence<int, kMaxBatchedInnerNodes>{})(
        trees, offsets, column, count, threshold, survivors);
}

}  // namespace zelnor
