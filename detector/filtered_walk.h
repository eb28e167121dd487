#pragma once
// What every tree of a filtered batch reads (the filtered walks of
// detector/batched_walk_avx2.h and detector/batched_walk_avx512.h): the
// level's offsets, the estimates' terms and weights, and the bounds of the
// estimates' uncertain ranges (split_bounds()).
#include <cstdint>

#include "detector/batched_trees.h"
#include "detector/batched_walk.h"

namespace zelnor {

struct FilteredWalk {
    const BatchedTrees* trees;
    const int32_t* offsets;        // the level's offsets of every term
    const int32_t* term_offsets;   // those of the estimates' terms
    const float* weights;          // and their weights
    const float* low;
    const float* high;
    int32_t terms;
    int32_t depth;                 // of the complete trees of J inner nodes, or 0
};

// The walk over a level for trees of J inner nodes each.
inline FilteredWalk filtered_walk(const BatchedTrees& trees, const int32_t* offsets, const LevelEstimates& estimates,
                                  int32_t inner_nodes) {
    return {&trees,
            offsets,
            estimates.offsets.data(),
            trees.estimate_weights.data(),
            estimates.bounds.low.data(),
            estimates.bounds.high.data(),
            trees.even_estimate_terms,
            trees.even_depth > 0 && (1 << trees.even_depth) - 1 == inner_nodes ? trees.even_depth : 0};
}

// Term counts of the estimates fixed at compile time (1 to this many); more
// take a kernel with the count given at run time.
constexpr int32_t kFixedEstimateTerms = 4;

}  // namespace zelnor
