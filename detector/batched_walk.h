#pragma once
// The batched tree walk: the trees of eight vertically adjacent windows of
// one window column are evaluated together, one tree at a time, with SIMD
// lanes (AVX2, chosen at run time).
//
// Exactness: every reachable inner node is evaluated for all eight windows
// and the leaf comes from the tree's leaf table (detector/batched_trees.h),
// which holds what the plain walk reaches for each outcome. Feature values
// use the plain walk's arithmetic lane by lane (double product plus double
// sum, rounded to single precision after each term; a lone cell of weight 1
// is that cell rounded to single precision, which compares the same), and
// scores add the leaf values in double in tree order, so every score is bit
// for bit the plain walk's. Windows rejected by the cascade drop out of the
// batch; the last survivor finishes alone.
//
// It serves a scan at a stride of one cell (stride == shrink, so window y
// starts at cell y) and trees of at most kMaxBatchedInnerNodes reachable
// inner nodes; for any other model build_batched_trees()
// (detector/batched_trees.h) returns an unusable set and the plain walk
// runs. The filtered walk's single-precision estimates are in
// detector/level_estimates.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "detector/batched_trees.h"
#include "detector/compiled_model.h"
#include "detector/level_estimates.h"

namespace zelnor {

// Windows evaluated together.
constexpr int32_t kBatchLanes = 8;

// True when this machine runs the vectorised kernel.
bool batched_walk_supported();

// One window column of a level buffer: window y starts at doubles[y] and at
// floats[y] (the cells rounded to single precision). floats may be null;
// doubles may be null when floats is given, !needs_doubles and leaf_tables.
struct ColumnCells {
    const double* doubles = nullptr;
    const float* floats = nullptr;
};

// A window that stays above the threshold after every tree.
struct WindowScore {
    int32_t y = 0;
    double score = 0.0;
};

// The plain walk's value of a node's feature for the window whose cells
// start at window: each term's weight times its cell plus the sum so far,
// in double, rounded to single precision after every term; for one cell of
// weight 1 the cell rounded to single precision (a negative zero aside,
// which compares the same), read from the float copy when there is one.
float node_feature_value(const BatchedTrees& trees, const int32_t* offsets, const BatchedNode& node,
                         ColumnCells window);

// Batch number batch of a column of count windows taken lanes at a time
// (count >= lanes): its first window, and its lanes still to evaluate. When
// count is not a multiple of lanes the last batch overlaps the one before
// it, and the windows already done are left out.
struct WindowBatch {
    int32_t first = 0;
    uint32_t live = 0;
};
WindowBatch window_batch(int32_t batch, int32_t lanes, int32_t count);

// The windows of a batch that lived through every tree, with their scores
// (one per lane) above the threshold, appended in increasing y. A lane that
// lived through every tree may still hold a score that is not above it
// (not a number).
void append_survivors(const double* scores, uint32_t live, const WindowBatch& batch, int32_t lanes,
                      double threshold, std::vector<WindowScore>& survivors);

// requires: trees.usable; offsets from resolve_batched_offsets() for the
// level (null will do where the filtered walk takes the column: estimates
// with cells, column.floats into them and the doubles); the level holds
// every cell of windows 0..count-1; estimates null or from
// level_estimates() for the level, and then column.floats into its cells.
// ensures: the survivors among windows 0..count-1 of the column appended
// in increasing y, with their scores.
void classify_column_batched(const BatchedTrees& trees, const int32_t* offsets, const LevelEstimates* estimates,
                             ColumnCells column, int32_t count, double threshold,
                             std::vector<WindowScore>& survivors);

}  // namespace zelnor
