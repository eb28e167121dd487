// The batched tree walk's kernel. At a stride of one cell the eight
// windows' copies of a cell are eight consecutive elements of the level
// buffer's column.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "detector/batched_walk.h"

#include "base/simd_level.h"
#include "detector/batched_walk_avx512.h"

namespace zelnor {

namespace {

// One window from tree first_tree on, with the running score so far; true
// when it survives every tree, with its final score in score.
bool finish_window(const BatchedTrees& trees, const int32_t* offsets, ColumnCells window, int32_t first_tree,
                   double threshold, double& score) {
    for (int32_t t = first_tree; t < trees.tree_count; ++t) {
        uint32_t bits = 0;
        const int32_t first = trees.first_node[static_cast<size_t>(t)];
        const int32_t end = trees.first_node[static_cast<size_t>(t) + 1];
        for (int32_t j = first; j < end; ++j) {
            const BatchedNode& node = trees.nodes[static_cast<size_t>(j)];
            if (node.threshold > node_feature_value(trees, offsets, node, window)) bits |= 1u << (j - first);
        }
        score = score + static_cast<double>(trees.leaf_values[static_cast<size_t>(trees.first_leaf[t]) + bits]);
        if (score <= threshold) return false;
    }
    return score > threshold;
}

ColumnCells advanced(ColumnCells cells, int32_t y) {
    return {cells.doubles != nullptr ? cells.doubles + y : nullptr, cells.floats != nullptr ? cells.floats + y : nullptr};
}

// The same feature value for eight windows at once, lane by lane.
__attribute__((target("avx2"))) inline __m256 feature_value8(const BatchedTrees& trees, const int32_t* offsets,
                                                             const BatchedNode& node, ColumnCells cells) {
    if (node.single_cell != 0 && cells.floats != nullptr) return _mm256_loadu_ps(cells.floats + offsets[node.first_term]);
    const double* window = cells.doubles;
    if (node.single_cell != 0) {
        // weight 1 times the cell plus 0 is the cell itself (a negative zero
        // becomes a positive one, which compares the same).
        const double* cell = window + offsets[node.first_term];
        const __m128 lo = _mm256_cvtpd_ps(_mm256_loadu_pd(cell));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_loadu_pd(cell + 4));
        return _mm256_set_m128(hi, lo);
    }
    __m128 lo = _mm_setzero_ps();
    __m128 hi = _mm_setzero_ps();
    for (int32_t m = node.first_term; m < node.first_term + node.term_count; ++m) {
        const double* cell = window + offsets[m];
        const __m256d weight = _mm256_set1_pd(trees.term_weights[static_cast<size_t>(m)]);
        lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(weight, _mm256_loadu_pd(cell)), _mm256_cvtps_pd(lo)));
        hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(weight, _mm256_loadu_pd(cell + 4)), _mm256_cvtps_pd(hi)));
    }
    return _mm256_set_m128(hi, lo);
}

// Windows y of [0, count) in batches of eight; when count is not a multiple
// of eight the last batch overlaps the one before it and starts with the
// windows already done masked off. Requires count >= kBatchLanes.
__attribute__((target("avx2"))) void classify_batches_avx2(const BatchedTrees& trees, const int32_t* offsets,
                                                           ColumnCells column, int32_t count,
                                                           double threshold, std::vector<WindowScore>& survivors) {
    const __m256d limit = _mm256_set1_pd(threshold);
    const int32_t tree_count = trees.tree_count;
    const BatchedNode* nodes = trees.nodes.data();
    const int32_t* first_node = trees.first_node.data();
    const float* leaves = trees.leaf_values.data();
    alignas(32) double scores[kBatchLanes];
    const int32_t batches = (count + kBatchLanes - 1) / kBatchLanes;
    for (int32_t batch = 0; batch < batches; ++batch) {
        const WindowBatch part = window_batch(batch, kBatchLanes, count);
        const int32_t y0 = part.first;
        const ColumnCells windows = advanced(column, y0);
        __m256d score_lo = _mm256_setzero_pd();
        __m256d score_hi = _mm256_setzero_pd();
        uint32_t live = part.live;
        for (int32_t t = 0; t < tree_count; ++t) {
            const int32_t first = first_node[t];
            const int32_t end = first_node[t + 1];
            __m256i bits = _mm256_setzero_si256();
            for (int32_t j = first; j < end; ++j) {
                const __m256 v = feature_value8(trees, offsets, nodes[j], windows);
                const __m256 below = _mm256_cmp_ps(_mm256_set1_ps(nodes[j].threshold), v, _CMP_GT_OQ);
                bits = _mm256_or_si256(bits, _mm256_and_si256(_mm256_castps_si256(below),
                                                              _mm256_set1_epi32(1 << (j - first))));
            }
            const float* table = leaves + trees.first_leaf[static_cast<size_t>(t)];
            const __m256 leaf = end - first <= 3 ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), bits)
                                                 : _mm256_i32gather_ps(table, bits, 4);
            score_lo = _mm256_add_pd(score_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(leaf)));
            score_hi = _mm256_add_pd(score_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(leaf, 1)));
            const auto rejected =
                static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(score_lo, limit, _CMP_LE_OQ)) |
                                      _mm256_movemask_pd(_mm256_cmp_pd(score_hi, limit, _CMP_LE_OQ)) << 4);
            live &= ~rejected;
            // The batch runs on while any window lives: one lane costs about
            // what eight do, and less than walking it alone.
            if (live == 0) break;
        }
        if (live == 0) continue;
        _mm256_store_pd(scores, score_lo);
        _mm256_store_pd(scores + 4, score_hi);
        append_survivors(scores, live, part, kBatchLanes, threshold, survivors);
    }
}

}  // namespace

float node_feature_value(const BatchedTrees& trees, const int32_t* offsets, const BatchedNode& node,
                         ColumnCells window) {
    if (node.single_cell != 0 && window.floats != nullptr) return window.floats[offsets[node.first_term]];
    float v = 0.0f;
    for (int32_t m = node.first_term; m < node.first_term + node.term_count; ++m) {
        v = static_cast<float>(trees.term_weights[static_cast<size_t>(m)] * window.doubles[offsets[m]] +
                               static_cast<double>(v));
    }
    return v;
}

WindowBatch window_batch(int32_t batch, int32_t lanes, int32_t count) {
    WindowBatch b;
    b.first = std::min(batch * lanes, count - lanes);
    const uint32_t all = lanes >= 32 ? ~0u : (1u << lanes) - 1;
    b.live = all & ~((1u << (batch * lanes - b.first)) - 1);
    return b;
}

void append_survivors(const double* scores, uint32_t live, const WindowBatch& batch, int32_t lanes,
                      double threshold, std::vector<WindowScore>& survivors) {
    for (int32_t lane = 0; lane < lanes; ++lane) {
        if ((live >> lane & 1u) != 0 && scores[lane] > threshold) survivors.push_back({batch.first + lane, scores[lane]});
    }
}

bool batched_walk_supported() { return simd_level() >= SimdLevel::avx2; }

void classify_column_batched(const BatchedTrees& trees, const int32_t* offsets, const LevelEstimates* estimates,
                             ColumnCells column, int32_t count, double threshold,
                             std::vector<WindowScore>& survivors) {
    if (trees.filtered != nullptr && estimates != nullptr && estimates->cells() != nullptr && column.floats != nullptr &&
        column.doubles != nullptr) {
        trees.filtered(trees, *estimates, column, count, threshold, survivors);
        return;
    }
    // Single cells of weight 1 alone compare exactly from the float copy:
    // the AVX2 walk takes them.
    const bool floats_suffice = trees.leaf_tables && !trees.needs_doubles && column.floats != nullptr;
    if (!floats_suffice && trees.level >= SimdLevel::avx512 && column.doubles != nullptr) {
        const bool even = trees.leaf_tables && trees.even_nodes > 0;
        if (even && count >= 8) {
            classify_column_even(trees, offsets, column.doubles, count, threshold, survivors);
        } else {
            classify_column_path(trees, offsets, column, count, threshold, survivors);
        }
        return;
    }
    if (count >= kBatchLanes) {
        classify_batches_avx2(trees, offsets, column, count, threshold, survivors);
        return;
    }
    for (int32_t y = 0; y < count; ++y) {
        double score = 0.0;
        if (finish_window(trees, offsets, advanced(column, y), 0, threshold, score)) survivors.push_back({y, score});
    }
}

}  // namespace zelnor
