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

#include "base/simd_level.h"

namespace zelnor {

struct BatchedTrees;
struct ColumnCells;
struct LevelEstimates;
struct WindowScore;

// A filtered walk's kernel over one window column (classify_column_batched()
// in detector/batched_walk.h), chosen once per compiled model.
using FilteredKernel = void (*)(const BatchedTrees& trees, const LevelEstimates& estimates, ColumnCells column,
                                int32_t count, double threshold, std::vector<WindowScore>& survivors);

// Trees with more reachable inner nodes than this leave the model to the
// plain walk (their leaf tables would grow past 2^10 entries).
constexpr int32_t kMaxBatchedInnerNodes = 10;

struct BatchedNode {
    int32_t first_term = 0;   // into BatchedTrees::term_cells / term_weights
    int32_t term_count = 0;
    float threshold = 0.0f;
    int32_t single_cell = 0;  // 1: one term of weight 1, whose value is the cell rounded to float
};

// One reachable node of a tree for the path walk, inner or leaf; the nodes
// of a tree are listed root first, every node before its children.
struct WalkNode {
    BatchedNode terms;        // inner: its feature and threshold
    int32_t below = 0;        // inner: the child taken below the threshold, as a position in the tree's list
    int32_t above = 0;        // inner: the other child; 0 (never a child) marks a leaf
    double value = 0.0;       // leaf: its value, widened as the score adds it
};

// Leaf slots per tree in BatchedTrees::even_leaves: one vector of eight
// values, enough for complete trees of depth 3, the deepest with leaf
// tables.
constexpr int32_t kEvenLeafSlots = 8;

// Where the cells of a list of terms lie in a window, so that their offsets
// in a level follow for all at once: the channel (for an estimate's term
// plane * channel_count + channel, see EstimatePlane), column and row.
struct TermPlaces {
    std::vector<int32_t> channels;
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
};

struct BatchedTrees {
    bool usable = false;
    // The instruction set the walks were chosen for (simd_level() when the
    // model was compiled), and the filtered walk's kernel when the model
    // takes it: trees with leaf tables over features other than single cells
    // of weight 1, on AVX2 or higher.
    SimdLevel level = SimdLevel::scalar;
    FilteredKernel filtered = nullptr;
    bool needs_doubles = false;          // some node has a feature other than one cell of weight 1
    bool leaf_tables = false;            // first_node, first_leaf, nodes and leaf_values are filled
    int32_t tree_count = 0;
    int32_t max_walk_nodes = 0;          // the most nodes any tree lists in walk_nodes
    std::vector<int32_t> first_walk_node;  // tree t's nodes: [first_walk_node[t], first_walk_node[t+1])
    std::vector<WalkNode> walk_nodes;
    std::vector<int32_t> first_node;     // tree t's inner nodes: [first_node[t], first_node[t+1])
    std::vector<int32_t> first_leaf;     // tree t's leaf table starts here, at least 8 entries
    std::vector<BatchedNode> nodes;
    std::vector<float> leaf_values;
    std::vector<int32_t> term_cells;     // window cell numbers (channel, column, row)
    std::vector<double> term_weights;
    // With leaf tables, the same inner nodes evened out for a walk whose
    // loops all run the same number of times: every tree has even_nodes
    // inner nodes (the missing ones never below their threshold of minus
    // infinity) and every node even_terms terms, term k of node j of tree t
    // at term_cells / term_weights index even_first_term + (t*even_nodes +
    // j)*even_terms + k; even_term_masks says which are the node's own (the
    // others read the window's first cell and count for nothing).
    int32_t even_nodes = 0;
    int32_t even_terms = 0;
    int32_t even_first_term = 0;
    std::vector<float> even_thresholds;  // node j of tree t at t*even_nodes + j
    // When every tree is complete to depth even_depth (inner node p's
    // children at 2p+1 below and 2p+2 otherwise, in walk_nodes order), the
    // leaves of tree t in order at even_leaves[t * kEvenLeafSlots] (the
    // slots past them 0): a lane's leaf follows from its path's bits
    // without a table of every outcome.
    int32_t even_depth = 0;
    std::vector<float> even_leaves;
    // Per evened-out term, from index 0 for even_first_term: 0xff for the
    // node's own terms, 0 for the others; the weight as loaded; the channel
    // of its cell (0 for the others).
    std::vector<uint8_t> even_term_masks;
    std::vector<float> even_float_weights;
    std::vector<int32_t> even_term_channels;
    // Per evened-out node: (2k + 2) * 2^-24 for its k terms, the scale of
    // the single-precision estimates' bound (split_bounds()).
    std::vector<double> even_bound_scales;
    // Per evened-out node: the channel every one of its own terms reads, or
    // -1 when they read several or it has none; and the sum of its terms'
    // |weight| (as loaded), so that its bound's magnitude is one product.
    std::vector<int32_t> even_node_channels;
    std::vector<double> even_node_weights;
    // The terms the single-precision estimates read, evened out as above
    // (term k of node j of tree t at (t*even_nodes + j)*even_estimate_terms
    // + k): a node's terms with every two of equal weight on neighbouring
    // cells (one above the other, or side by side) merged into one term on
    // a plane of pair sums (see level_estimates()), so that box and edge
    // features read about half as many cells. Terms filling a node up have
    // weight 0 on cell 0 of plane 0.
    int32_t even_estimate_terms = 0;
    std::vector<int32_t> estimate_cells;   // window cell numbers
    std::vector<uint8_t> estimate_planes;  // EstimatePlane
    std::vector<float> estimate_weights;
    // The places of the evened-out terms (from even_first_term on) and of
    // the estimates' terms.
    TermPlaces even_term_places;
    TermPlaces estimate_places;
    // Different for every set of trees built in the process (copies share
    // it), so that what was resolved for one set is never taken for another.
    uint64_t id = 0;
};

// The planes of single-precision cells the estimates read: the cell, the
// sum of it and the cell below it, the sum of it and the cell to its right.
enum EstimatePlane : uint8_t { kCellPlane = 0, kBelowPairPlane = 1, kRightPairPlane = 2 };
constexpr int32_t kEstimatePlaneCount = 3;

// Whether the planes of a level of cells cells (all channels) fit the walks'
// 32-bit offsets.
inline bool estimate_planes_fit(int64_t cells) { return cells * kEstimatePlaneCount <= INT32_MAX; }

// Whether every evened-out term has its place (TermPlaces), from which its
// offset in any level follows.
inline bool even_terms_placed(const BatchedTrees& b) {
    return b.even_term_places.channels.size() == b.term_cells.size() - static_cast<size_t>(b.even_first_term);
}

struct CompiledModel;

// The model's trees for the batched walk; unusable when the walk does not
// apply (stride other than shrink, a tree too large or malformed, no
// trees, no AVX2).
BatchedTrees build_batched_trees(const CompiledModel& model);

// Every node term's cell as an offset from a window's first cell in a level
// buffer of cols x rows cells (element of channel c, row y, column x at
// (c*cols + x)*rows + y).
std::vector<int32_t> resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows);
// The same into offsets, reusing its storage.
void resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows, std::vector<int32_t>& offsets);

// The offsets of the estimates' terms (BatchedTrees::estimate_*) from a
// window's first cell in the planes of level_estimates() for a level of
// cols x rows cells: plane p of the level starts p * channel_count * cols *
// rows cells after the first. False when the planes do not fit 32-bit
// offsets.
bool resolve_estimate_offsets(const CompiledModel& model, int32_t cols, int32_t rows, std::vector<int32_t>& offsets);

}  // namespace zelnor
