#pragma once
// The pieces of level_estimates() and split_bounds() (detector/level_estimates.h)
// for each instruction set, all giving the same planes and bounds: the
// level's cells rounded to single precision with their planes of pair sums,
// each channel's largest magnitude, and the ends of every node's uncertain
// range. The _avx2 and _avx512 forms require simd_level() at least that.
#include <cstddef>
#include <cstdint>

#include "detector/batched_trees.h"

namespace zelnor {

// Above this a channel's cells are not followed by the estimates (the sums
// of either arithmetic could leave the range of single precision).
constexpr double kLargestFollowedCell = 0x1p100;

// The largest magnitude of count cells, or NaN when one of them is not a
// number or above kLargestFollowedCell. When rounded is given, the cells
// rounded to single precision go there on the way.
double largest_magnitude_plain(const double* cells, size_t count, float* rounded);
double largest_magnitude_avx2(const double* cells, size_t count, float* rounded);
double largest_magnitude_avx512(const double* cells, size_t count, float* rounded);

// The planes for one channel of count cells in columns of rows: the cells
// rounded to single precision (out), then each plus the next (below; below
// a column's last row, the next column's first), then each plus the one a
// column on (right; in the last column the cell alone). Returns the
// channel's largest magnitude as largest_magnitude_plain() does.
double fill_estimate_planes_plain(const double* cells, size_t count, size_t rows, float* out, float* below,
                                  float* right);
double fill_estimate_planes_avx2(const double* cells, size_t count, size_t rows, float* out, float* below,
                                 float* right);
double fill_estimate_planes_avx512(const double* cells, size_t count, size_t rows, float* out, float* below,
                                   float* right);

// The pair-sum planes of the rounded cells out (below and right, as
// fill_estimate_planes_plain() makes them) from element below_done and
// right_done on: the part a vector form leaves, and the whole from 0, 0.
void pair_sums_plain(const float* out, size_t count, size_t rows, float* below, float* right, size_t below_done,
                     size_t right_done);

// Every evened-out node's magnitude: the sum over its own terms of |weight|
// times the largest magnitude of the term's channel.
void node_magnitudes(const BatchedTrees& trees, const double* largest, double* magnitudes);

// The ends of the uncertain ranges of nodes [first, nodes) from their
// magnitudes: threshold -/+ (scale * magnitude + 2^-50 |threshold| +
// 2^-120), rounded outwards to single precision; no range for an infinite
// threshold; NaN ends for a magnitude above kLargestFollowedCell or not a
// number.
void node_bounds_plain(const BatchedTrees& trees, const double* magnitudes, float* low, float* high, size_t first = 0);
void node_bounds_avx2(const BatchedTrees& trees, const double* magnitudes, float* low, float* high);
void node_bounds_avx512(const BatchedTrees& trees, const double* magnitudes, float* low, float* high);

}  // namespace zelnor
