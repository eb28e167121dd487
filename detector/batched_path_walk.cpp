// The path walk's kernel (detector/batched_walk_avx512.h). At a stride of
// one cell the copies of a cell for vertically adjacent windows are
// consecutive elements of the level buffer's column, so each term of a
// node is one unaligned load per eight windows.
#include "detector/batched_walk_avx512.h"

#include <algorithm>
#include <cstddef>

#include "base/simd_level.h"
#include "detector/avx512_kernel.h"

namespace zelnor {

namespace {

// One window through every tree along its path; true when it survives them
// all, with its final score.
bool walk_window(const BatchedTrees& trees, const int32_t* offsets, ColumnCells window, double threshold,
                 double& score) {
    score = 0.0;
    for (int32_t t = 0; t < trees.tree_count; ++t) {
        const WalkNode* tree = trees.walk_nodes.data() + trees.first_walk_node[static_cast<size_t>(t)];
        const WalkNode* node = tree;
        while (node->above != 0) {
            node = node->terms.threshold > node_feature_value(trees, offsets, node->terms, window) ? tree + node->below
                                                                                  : tree + node->above;
        }
        score = score + node->value;
        if (score <= threshold) return false;
    }
    return score > threshold;
}

// The cells of window y of a column (the doubles are always there).
ColumnCells advanced(ColumnCells cells, int32_t y) {
    return {cells.doubles + y, cells.floats != nullptr ? cells.floats + y : nullptr};
}

// The feature value of a node for 8 * V adjacent windows, lane by lane the
// plain walk's: each term's weight times its cell plus the value so far, in
// double, rounded to single precision after every term. A lone cell of
// weight 1 is that cell rounded (a negative zero may become a positive one,
// which compares the same), from the float copy when there is one.
template <int V>
ZELNOR_AVX512_TARGET inline void feature_values(const BatchedTrees& trees, const int32_t* offsets,
                                                   const BatchedNode& node, ColumnCells cells, __m256 (&v)[V]) {
    const int32_t first = node.first_term;
    if (node.single_cell != 0) {
        if (cells.floats != nullptr) {
            const float* cell = cells.floats + offsets[first];
            for (ptrdiff_t i = 0; i < V; ++i) v[i] = _mm256_loadu_ps(cell + 8 * i);
        } else {
            const double* cell = cells.doubles + offsets[first];
            for (ptrdiff_t i = 0; i < V; ++i) v[i] = _mm512_maskz_cvtpd_ps(kEvery, _mm512_loadu_pd(cell + 8 * i));
        }
        return;
    }
    for (ptrdiff_t i = 0; i < V; ++i) v[i] = _mm256_setzero_ps();
    const double* weights = trees.term_weights.data();
    for (int32_t m = first; m < first + node.term_count; ++m) {
        const double* cell = cells.doubles + offsets[m];
        const __m512d weight = _mm512_set1_pd(weights[m]);
        for (ptrdiff_t i = 0; i < V; ++i) {
            v[i] = _mm512_maskz_cvtpd_ps(kEvery, 
                _mm512_add_pd(_mm512_mul_pd(weight, _mm512_loadu_pd(cell + 8 * i)), _mm512_maskz_cvtps_pd(kEvery, v[i])));
        }
    }
}

// Windows y of [0, count) in batches of 8 * V; when count is not a multiple
// of the batch the last batch overlaps the one before it and starts with
// the windows already done masked off. Requires count >= 8 * V; reach holds
// trees.max_walk_nodes entries.
template <int V>
ZELNOR_AVX512_TARGET void path_batches(const BatchedTrees& trees, const int32_t* offsets, ColumnCells column,
                                          int32_t count, double threshold, uint32_t* reach,
                                          std::vector<WindowScore>& survivors) {
    constexpr int32_t kLanes = 8 * V;
    const __m512d limit = _mm512_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const WalkNode* nodes = trees.walk_nodes.data();
    const int32_t* first_node = trees.first_walk_node.data();
    alignas(64) double scores[kLanes];
    const int32_t batches = (count + kLanes - 1) / kLanes;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part = window_batch(batch, kLanes, count);
        const int32_t y0 = part.first;
        const ColumnCells windows = advanced(column, y0);
        __m512d score[V];
        __m512d leaf[V];
        for (ptrdiff_t i = 0; i < V; ++i) {
            score[i] = _mm512_setzero_pd();
            leaf[i] = _mm512_setzero_pd();
        }
        uint32_t live = part.live;
        for (int32_t t = 0; t < tree_count; ++t) {
            const WalkNode* tree = nodes + first_node[t];
            const int32_t n = first_node[t + 1] - first_node[t];
            reach[0] = live;
            for (int32_t j = 1; j < n; ++j) reach[j] = 0;
            for (int32_t j = 0; j < n; ++j) {
                const uint32_t lanes = reach[j];
                if (lanes == 0) continue;
                const WalkNode& node = tree[j];
                if (node.above == 0) {
                    const __m512d value = _mm512_set1_pd(node.value);
                    for (ptrdiff_t i = 0; i < V; ++i) {
                        leaf[i] = _mm512_mask_mov_pd(leaf[i], static_cast<__mmask8>(lanes >> (8 * i)), value);
                    }
                    continue;
                }
                __m256 v[V];
                feature_values<V>(trees, offsets, node.terms, windows, v);
                const __m256 split = _mm256_set1_ps(node.terms.threshold);
                uint32_t below = 0;
                for (ptrdiff_t i = 0; i < V; ++i) {
                    below |= static_cast<uint32_t>(_mm256_cmp_ps_mask(split, v[i], _CMP_GT_OQ)) << (8 * i);
                }
                reach[node.below] |= lanes & below;
                reach[node.above] |= lanes & ~below;
            }
            uint32_t rejected = 0;
            for (ptrdiff_t i = 0; i < V; ++i) {
                score[i] = _mm512_add_pd(score[i], leaf[i]);
                rejected |= static_cast<uint32_t>(_mm512_cmp_pd_mask(score[i], limit, _CMP_LE_OQ)) << (8 * i);
            }
            live &= ~rejected;
            if (live == 0) break;
        }
        if (live == 0) continue;
        for (ptrdiff_t i = 0; i < V; ++i) _mm512_store_pd(scores + 8 * i, score[i]);
        append_survivors(scores, live, part, kLanes, threshold, survivors);
    }
}

}  // namespace

bool avx512_walks_supported() { return simd_level() >= SimdLevel::avx512; }

void classify_column_path(const BatchedTrees& trees, const int32_t* offsets, ColumnCells column, int32_t count,
                          double threshold, std::vector<WindowScore>& survivors) {
    std::vector<uint32_t> reach(static_cast<size_t>(trees.max_walk_nodes));
    if (count >= 16) {
        path_batches<2>(trees, offsets, column, count, threshold, reach.data(), survivors);
        return;
    }
    if (count >= 8) {
        path_batches<1>(trees, offsets, column, count, threshold, reach.data(), survivors);
        return;
    }
    for (int32_t y = 0; y < count; ++y) {
        double score = 0.0;
        if (walk_window(trees, offsets, advanced(column, y), threshold, score)) survivors.push_back({y, score});
    }
}

}  // namespace zelnor
