#pragma once
// The filtered walk for machines with AVX2 and FMA
// (simd_level() avx2 or higher), over vertically adjacent windows of one
// window column at a stride of one cell, with the plain walk's results bit
// for bit.
//
// The filtered walk evaluates every evened-out node of a tree for 8 windows,
// each value first estimated in single precision from the estimates' planes
// (fused products and sums); where the estimate lies outside the node's
// uncertain range (split_bounds()) it decides the comparison exactly as the
// plain value would; where a live window's estimate does not, the tree's
// nodes are decided by their plain double-precision values (read only for
// the live windows). Columns of fewer than 8 windows run with the lanes past
// them dead from the start.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "detector/batched_trees.h"
#include "detector/batched_walk.h"

namespace zelnor {

// The filtered walk's kernel for trees of inner_nodes evened-out inner
// nodes whose estimates read estimate_terms terms each (null when there is
// none). The kernel requires: simd_level() >= avx2; trees.leaf_tables,
// trees.even_nodes == inner_nodes, count >= 1; the doubles of the level;
// estimates from level_estimates() for it, with cells, and column.floats
// into those cells. It ensures what classify_column_batched() does.
FilteredKernel filtered_kernel_avx2(int32_t inner_nodes, int32_t estimate_terms);

// out[k] = channels[k] * channel_stride + columns[k] * rows + cell_rows[k].
void place_offsets_avx2(const int32_t* channels, const int32_t* columns, const int32_t* cell_rows, size_t count,
                        int32_t channel_stride, int32_t rows, int32_t* out);

}  // namespace zelnor
