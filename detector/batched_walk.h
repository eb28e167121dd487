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
#include <vector>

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
// (c*cols + x)*rows + y).
std::vector<int32_t> resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows);

// One window column of a level buffer: window y starts at doubles[y] and at
// floats[y] (the cells rounded to single precision). floats may be null;
// doubles may be null when floats is given and !needs_doubles.
struct ColumnCells {
    const double* doubles = nullptr;
    const float* floats = nullptr;
};

// A window that stays above the threshold after every tree.
struct WindowScore {
    int32_t y = 0;
    double score = 0.0;
};

// requires: trees.usable; offsets from resolve_batched_offsets() for the
// level; the level holds every cell of windows 0..count-1.
// ensures: the survivors among windows 0..count-1 of the column appended
// in increasing y, with their scores.
void classify_column_batched(const BatchedTrees& trees, const int32_t* offsets, ColumnCells column,
                             int32_t count, double threshold, std::vector<WindowScore>& survivors);

}  // namespace zelnor
