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
// inner nodes; for any other model build_batched_trees() returns an
// unusable set and the plain walk runs.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/uninitialized_allocator.h"
#include "detector/batched_trees.h"
#include "detector/compiled_model.h"

namespace zelnor {

// Windows evaluated together.
constexpr int32_t kBatchLanes = 8;

// True when this machine runs the vectorised kernel.
bool batched_walk_supported();

// The model's trees for the batched walk; unusable when the walk does not
// apply (stride other than shrink, a tree too large or malformed, no
// trees, no AVX2).
BatchedTrees build_batched_trees(const CompiledModel& model);

// Every node term's cell as an offset from a window's first cell in a level
// buffer of cols x rows cells (element of channel c, row y, column x at
// (c*cols + x)*rows + y); the terms before first_term left 0.
std::vector<int32_t> resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows,
                                             int32_t first_term = 0);
// The same into offsets, reusing its storage.
void resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows, int32_t first_term,
                             std::vector<int32_t>& offsets);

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

// For one level and every node of the evened-out trees (node j of tree t at
// t*even_nodes + j), the single-precision range [low, high) inside which an
// estimate of the node's value from the float copy of the cells (products
// and sums in single precision, in any order and fused or not) may fall on
// either side of the threshold. Outside it the estimate decides the
// comparison as the plain arithmetic would: below low the value is below
// the threshold, at or above high it is not. The bound is
// (2k + 2) * 2^-24 * sum |weight| * (largest |cell| of the term's channel
// in the level) for k terms, which covers the rounding of both
// computations (at most (2k + 1) * 2^-24 times that sum apart), plus
// 2^-50 |threshold| and 2^-120 for the rounding of the range's own ends
// and for values below single precision's normal range, the ends rounded
// outwards; a node over a channel holding a value that is not a number,
// infinite or above 2^100 gets NaN ends, so that every estimate is
// undecided. A node at a threshold of minus infinity (also one filling a
// tree up) is never below it: both ends are minus infinity.
struct SplitBounds {
    std::vector<float> low;
    std::vector<float> high;
    std::vector<double> magnitudes;  // of the nodes, which the bounds came from
};
SplitBounds split_bounds(const BatchedTrees& trees, const double* level_cells, int32_t channel_count,
                         int32_t cols, int32_t rows);

// The offsets of the estimates' terms (BatchedTrees::estimate_*) from a
// window's first cell in the planes of level_estimates() for a level of
// cols x rows cells: plane p of the level starts p * channel_count * cols *
// rows cells after the first. False when the planes do not fit 32-bit
// offsets.
bool resolve_estimate_offsets(const CompiledModel& model, int32_t cols, int32_t rows, std::vector<int32_t>& offsets);

// What the single-precision estimates of the filtered walk read for one
// level: the bounds, the offsets of their terms, and the level's cells in
// single precision as kEstimatePlaneCount planes in the level buffer's
// layout, one after the other: the cells rounded (the float copy), each cell
// plus the one below it, each cell plus the one to its right (single
// precision sums of the rounded cells; no window reads the sums below a
// column's last row or right of the last column), then kEstimatePlaneSpare
// cells of 0 that the lanes past a column of fewer than 8 windows may read.
// Empty (no cells) when the model's walk takes no estimates or the planes
// do not fit 32-bit offsets.
constexpr int32_t kEstimatePlaneSpare = 8;
struct LevelEstimates {
    SplitBounds bounds;
    std::vector<int32_t> offsets;
    UninitializedVector<float> cells;
};
LevelEstimates level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows);
// The same into estimates, reusing the storage it holds (a workspace's from
// an earlier level or frame).
void level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows,
                     LevelEstimates& estimates);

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
// level; the level holds every cell of windows 0..count-1; estimates null
// or from level_estimates() for the level, and then column.floats into its
// cells.
// ensures: the survivors among windows 0..count-1 of the column appended
// in increasing y, with their scores.
void classify_column_batched(const BatchedTrees& trees, const int32_t* offsets, const LevelEstimates* estimates,
                             ColumnCells column, int32_t count, double threshold,
                             std::vector<WindowScore>& survivors);

}  // namespace zelnor
