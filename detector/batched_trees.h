#pragma once
// BatchedTrees: the trees of a compiled model in the form the batched walk
// reads (detector/batched_walk.h), built with the compiled model.
//
// Every reachable inner node of a tree is listed (root first), so that the
// walk can evaluate all of them for several windows at once; each gives one
// bit per window (its value below its threshold), and the tree's leaf table,
// indexed by those bits, holds the leaf value the plain walk reaches. A
// node's terms are copied out of its feature.
#include <cstdint>
#include <vector>

namespace zelnor {

// Trees with more reachable inner nodes than this leave the model to the
// plain walk (their leaf tables would grow past 2^10 entries).
constexpr int32_t kMaxBatchedInnerNodes = 10;

struct BatchedNode {
    int32_t first_term = 0;   // into BatchedTrees::term_cells / term_weights
    int32_t term_count = 0;
    float threshold = 0.0f;
    int32_t single_cell = 0;  // 1: one term of weight 1, whose value is the cell rounded to float
};

struct BatchedTrees {
    bool usable = false;
    bool needs_doubles = false;          // some node has a feature other than one cell of weight 1
    int32_t tree_count = 0;
    std::vector<int32_t> first_node;     // tree t's inner nodes: [first_node[t], first_node[t+1])
    std::vector<int32_t> first_leaf;     // tree t's leaf table starts here, at least 8 entries
    std::vector<BatchedNode> nodes;
    std::vector<float> leaf_values;
    std::vector<int32_t> term_cells;     // window cell numbers (channel, column, row)
    std::vector<double> term_weights;
};

}  // namespace zelnor
