#pragma once
// The single-precision estimates the filtered walk decides most nodes with
// (detector/batched_walk.h): for one level, the bounds inside which an
// estimate may fall on either side of a node's threshold, and the level's
// cells in single precision with their planes of pair sums.
#include <cstdint>
#include <vector>

#include "base/uninitialized_allocator.h"
#include "detector/batched_trees.h"
#include "detector/level_buffer.h"

namespace zelnor {

struct CompiledModel;

// For one level and every node of the evened-out trees (node j of tree t at
// t*even_nodes + j), the single-precision range [low, high) inside which an
// estimate of the node's value from the float copy of the cells (products
// and sums in single precision, in any order and fused or not) may fall on
// either side of the threshold. Outside it the estimate decides the
// comparison as the plain arithmetic would: below low the value is below
// the threshold, at or above high it is not. The bound is
// (2k + 2) * 2^-24 * sum |weight| * (largest |cell| of the term's channel
// in the level, rounded up to a power of two so that the bounds change
// less from one level or frame to the next) for k terms, which covers the
// rounding of both computations (at most (2k + 1) * 2^-24 times that sum
// apart), plus 2^-50 |threshold| and 2^-120 for the rounding of the range's
// own ends and for values below single precision's normal range, the ends
// rounded outwards; a node over a channel holding a value that is not a number,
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
    int32_t rows = 0;            // the level's column stride
    int32_t channel_stride = 0;  // and channel stride, in cells
    // What the offsets and bounds were resolved for, so that a level of the
    // same size in the next frame keeps them: the trees' id (0: nothing
    // kept), and the largest magnitudes the bounds came from, rounded up.
    uint64_t trees_id = 0;
    std::vector<double> bounds_key;
    // The planes: the level buffer's when it holds them, else own_cells.
    const float* shared_cells = nullptr;
    UninitializedVector<float> own_cells;

    // The planes, or null when there are none.
    const float* cells() const {
        if (shared_cells != nullptr) return shared_cells;
        return own_cells.empty() ? nullptr : own_cells.data();
    }
};
LevelEstimates level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows);
// The same into estimates, reusing the storage it holds (a workspace's from
// an earlier level or frame).
void level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows,
                     LevelEstimates& estimates);
// The same for a level buffer; when it holds its planes (below) the
// estimates read those and take the bounds from its largest magnitudes, and
// the offsets and bounds already in estimates are kept where they are the
// same (a level of the same size and channels reaching the same powers of
// two, for the same trees): most levels of a video's next frame.
void level_estimates(const CompiledModel& model, const LevelBuffer& level, LevelEstimates& estimates);

// Sizes the buffer's estimate planes for channel_count channels (the spare
// cells 0) when they fit the walks' 32-bit offsets; else leaves them empty.
// Then fill_channel_estimates() writes channel c's planes and largest
// magnitude from its cells, which must be written first; different channels
// on different threads at once.
void prepare_estimate_planes(LevelBuffer& buffer, int32_t channel_count);
void fill_channel_estimates(LevelBuffer& buffer, int32_t c);

}  // namespace zelnor
