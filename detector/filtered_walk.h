#pragma once
// What every tree of a filtered batch reads (the filtered walks of
// detector/batched_walk_avx2.h and detector/batched_walk_avx512.h): the
// estimates' terms and weights, the bounds of the estimates' uncertain
// ranges (split_bounds()), and the places of the evened-out terms with the
// level's strides, from which the rare exact values find their cells.
#include <cstdint>

#include "detector/batched_trees.h"
#include "detector/batched_walk.h"

namespace zelnor {

struct FilteredWalk {
    const BatchedTrees* trees;
    const int32_t* term_channels;  // the evened-out terms' places (term 0 the first evened-out one)
    const int32_t* term_columns;
    const int32_t* term_rows;
    int32_t rows;                  // the level's column stride
    int32_t channel_stride;        // and channel stride
    const int32_t* term_offsets;   // those of the estimates' terms
    const float* weights;          // and their weights
    const float* low;
    const float* high;
    int32_t terms;
    int32_t depth;                 // of the complete trees of J inner nodes, or 0
};

// The walk over a level for trees of J inner nodes each.
inline FilteredWalk filtered_walk(const BatchedTrees& trees, const LevelEstimates& estimates, int32_t inner_nodes) {
    const TermPlaces& places = trees.even_term_places;
    return {&trees,
            places.channels.data(),
            places.columns.data(),
            places.rows.data(),
            estimates.rows,
            estimates.channel_stride,
            estimates.offsets.data(),
            trees.estimate_weights.data(),
            estimates.bounds.low.data(),
            estimates.bounds.high.data(),
            trees.even_estimate_terms,
            trees.even_depth > 0 && (1 << trees.even_depth) - 1 == inner_nodes ? trees.even_depth : 0};
}

// The offset in the level of evened-out term k (counted from the first
// evened-out term): these are resolved only for the few nodes whose estimate
// leaves the comparison undecided, not for every term of every level.
inline int32_t exact_term_offset(const FilteredWalk& w, size_t k) {
    return w.term_channels[k] * w.channel_stride + w.term_columns[k] * w.rows + w.term_rows[k];
}

// Term counts of the estimates fixed at compile time (1 to this many); more
// take a kernel with the count given at run time.
constexpr int32_t kFixedEstimateTerms = 4;

}  // namespace zelnor
