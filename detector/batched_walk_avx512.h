#pragma once
// The tree walks for machines with AVX-512 (F, DQ, VL and BW, chosen at run
// time), over vertically adjacent windows of one window column at a stride
// of one cell, with the plain walk's results bit for bit. (Models whose
// features are all single cells of weight 1 compare exactly from the float
// copy and take the AVX2 walk.)
//
// - The path walk: each tree is walked from its root along the paths the
//   windows take; a node is evaluated, for all lanes at once, only when a
//   live window reaches it, and each window's lane moves to the child it
//   takes. Any depth, any terms per feature; the arithmetic per lane is the
//   plain walk's (detector/batched_walk.h).
// - The evened-out walk (BatchedTrees::even_*, models with leaf tables):
//   every inner node of a tree for eight windows, each node with as many
//   terms as the largest, so that every loop runs the same number of times
//   for every tree and its branches are foreseen; terms past a node's own
//   leave its value as it is. Its first term's product is rounded to single
//   precision without adding the zero the value starts at, which could only
//   turn a negative zero into a positive one, and no comparison tells them
//   apart.
// - The filtered walk: the evened-out nodes for 16 windows, each value first
//   estimated in single precision from the float copy of the cells and its
//   planes of pair sums (fused products and sums); where the estimate lies
//   outside the node's uncertain range (split_bounds()) it decides the
//   comparison exactly as the plain value would; where a live window's
//   estimate does not, the tree is decided by the plain values. Once a
//   batch's live windows lie within 8 consecutive ones, those 8 go on alone
//   in 8 lanes; columns of fewer than 16 windows go 8 at a time (the lanes
//   past a column of fewer than 8 dead from the start).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "detector/batched_trees.h"
#include "detector/batched_walk.h"

namespace zelnor {

// True when simd_level() allows these walks.
bool avx512_walks_supported();

// out[k] = channels[k] * channel_stride + columns[k] * rows + cell_rows[k]
// for k < count, 16 at a time: the offsets of terms from their places
// (TermPlaces). requires avx512_walks_supported().
void place_offsets(const int32_t* channels, const int32_t* columns, const int32_t* cell_rows, size_t count,
                   int32_t channel_stride, int32_t rows, int32_t* out);

// All three: requires avx512_walks_supported(); trees.usable; the level
// holds every cell of windows 0..count-1, as doubles at least; the first two
// also offsets from resolve_batched_offsets() for the level. ensures: as
// classify_column_batched().
void classify_column_path(const BatchedTrees& trees, const int32_t* offsets, ColumnCells column, int32_t count,
                          double threshold, std::vector<WindowScore>& survivors);

// requires also: trees.leaf_tables, trees.even_nodes > 0, count >= 8.
void classify_column_even(const BatchedTrees& trees, const int32_t* offsets, const double* column, int32_t count,
                          double threshold, std::vector<WindowScore>& survivors);

// The filtered walk's kernel for trees of inner_nodes evened-out inner
// nodes whose estimates read estimate_terms terms each. The kernel requires
// also: trees.leaf_tables, trees.even_nodes == inner_nodes, count >= 1, the
// doubles, estimates from level_estimates() for this level with cells, and
// column.floats into those cells.
FilteredKernel filtered_kernel_avx512(int32_t inner_nodes, int32_t estimate_terms);

}  // namespace zelnor
