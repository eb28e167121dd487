// level_estimates() and split_bounds() (detector/level_estimates.h): the
// estimates' planes and bounds by the instruction set the model was compiled
// for, and the plain forms of their pieces (detector/estimate_planes.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "detector/level_estimates.h"

#include "base/simd_level.h"
#include "detector/batched_walk.h"
#include "detector/estimate_planes.h"

namespace zelnor {

// Returns the largest magnitude of the cells, or NaN as soon as one cell is NaN or lies beyond
// kLargestFollowedCell; zero cells give 0. The loop still runs to the end after such a cell, so
// rounded, when not null, gets all its floats.
double largest_magnitude_plain(const double* cells, size_t count, float* rounded) {
    bool unfollowed = false;
    double result = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const double magnitude = std::fabs(cells[k]);
        // Negated so that a NaN magnitude, which fails every comparison, also sets the flag. The
        // maximum below skips a NaN, so the flag alone carries it into the result.
        if (!(magnitude <= kLargestFollowedCell)) unfollowed = true;
        result = magnitude > result ? magnitude : result;
        if (rounded != nullptr) rounded[k] = static_cast<float>(cells[k]);
    }
    return unfollowed ? std::nan("") : result;
}

// The order matters: the pair sums are made from the rounded floats in out, not from the doubles,
// so out must be complete first.
double fill_estimate_planes_plain(const double* cells, size_t count, size_t rows, float* out, float* below,
                                  float* right) {
    const double largest = largest_magnitude_plain(cells, count, out);
    pair_sums_plain(out, count, rows, below, right, 0, 0);
    return largest;
}

// Adds to each cell the next one in memory (below) and the one a column further on (right).
// Entries before below_done and right_done are taken as already written. With count 6 and rows 3,
// right[0] is out[0] + out[3], while right[3] to right[5] are plain copies because no column
// follows. below[2] is out[2] + out[3], a sum across the end of a column.
void pair_sums_plain(const float* out, size_t count, size_t rows, float* below, float* right, size_t below_done,
                     size_t right_done) {
    for (size_t k = below_done; k + 1 < count; ++k) below[k] = out[k] + out[k + 1];
    if (count > 0) below[count - 1] = out[count - 1];
    // With a single column, count - rows would be 0, and with fewer cells it would wrap around as
    // unsigned; both cases give 0 pairs, so right becomes a copy of out.
    const size_t paired = count > rows ? count - rows : 0;
    for (size_t k = right_done; k < paired; ++k) right[k] = out[k] + out[k + rows];
    for (size_t k = std::max(paired, right_done); k < count; ++k) right[k] = out[k];
}

// Bounds how large the sum of a node's weighted cells can get, given each channel's largest
// magnitude. Weights 0.5 and -2 on channels with largest 4 and 1 give 0.5 * 4 + 2 * 1 = 4. A NaN
// largest makes the magnitude of a node that uses the channel NaN, which node_bounds_plain() turns
// into NaN bounds.
void node_magnitudes(const BatchedTrees& trees, const double* largest, double* magnitudes) {
    const size_t nodes = trees.even_thresholds.size();
    const auto terms = static_cast<size_t>(trees.even_terms);
    const float* weights = trees.even_float_weights.data();
    const int32_t* channels = trees.even_term_channels.data();
    const uint8_t* used = trees.even_term_masks.data();
    for (size_t node = 0; node < nodes; ++node) {
        // The terms of one channel share its largest magnitude: their sum is
        // one product (rounded apart from the term by term sum by far less
        // than the bound's spare 2^-24 of it).
        const int32_t channel = trees.even_node_channels[node];
        if (channel >= 0) {
            magnitudes[node] = trees.even_node_weights[node] * largest[channel];
            continue;
        }
        double magnitude = 0.0;
        for (size_t k = node * terms; k < (node + 1) * terms; ++k) {
            // Unused slots are skipped rather than multiplied by a zero weight, since 0 times a
            // NaN largest would be NaN and spoil the node.
            if (used[k] != 0) magnitude += std::fabs(static_cast<double>(weights[k])) * largest[channels[k]];
        }
        magnitudes[node] = magnitude;
    }
}

// Writes the range low to high around each node's threshold, wide enough for the rounding the
// magnitude allows. Nodes before first are left untouched.
void node_bounds_plain(const BatchedTrees& trees, const double* magnitudes, float* low, float* high, size_t first) {
    const size_t nodes = trees.even_thresholds.size();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (size_t node = first; node < nodes; ++node) {
        const double split = trees.even_thresholds[node];
        const double magnitude = magnitudes[node];
        // Also true for a NaN magnitude. NaN bounds make every ordered comparison with them false,
        // so no cell sum can count as clearly below or above the threshold.
        if (!(magnitude <= kLargestFollowedCell)) {
            low[node] = std::numeric_limits<float>::quiet_NaN();
            high[node] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        // An infinite threshold would get an infinite bound, and infinity minus infinity is NaN; a
        // bound of 0 keeps both ends at that infinity.
        const double bound = std::isinf(split) ? 0.0
                                               : trees.even_bound_scales[node] * magnitude +
                                                     0x1p-50 * std::fabs(split) + 0x1p-120;
        float l = static_cast<float>(split - bound);
        float h = static_cast<float>(split + bound);
        // The cast rounds to nearest and may land inside the range, so the end then moves one
        // float outward. If split - bound is 0.1, the cast gives about 0.1000000015, which is
        // above it, and l becomes about 0.0999999940.
        if (static_cast<double>(l) > split - bound) l = std::nextafter(l, -kInfinity);
        if (static_cast<double>(h) < split + bound) h = std::nextafter(h, kInfinity);
        low[node] = l;
        high[node] = h;
    }
}

namespace {

double fill_planes(SimdLevel level, const double* cells, size_t count, size_t rows, float* out, float* below,
                   float* right) {
    if (level >= SimdLevel::avx512) return fill_estimate_planes_avx512(cells, count, rows, out, below, right);
    if (level >= SimdLevel::avx2) return fill_estimate_planes_avx2(cells, count, rows, out, below, right);
    return fill_estimate_planes_plain(cells, count, rows, out, below, right);
}

double largest_magnitude(SimdLevel level, const double* cells, size_t count) {
    if (level >= SimdLevel::avx512) return largest_magnitude_avx512(cells, count, nullptr);
    if (level >= SimdLevel::avx2) return largest_magnitude_avx2(cells, count, nullptr);
    return largest_magnitude_plain(cells, count, nullptr);
}

// A largest magnitude rounded up to a power of two (0 and NaN as they are):
// a larger magnitude only widens the bounds, which stay sound.
double rounded_up(double largest) {
    if (!(largest > 0.0)) return largest;
    int exponent = 0;
    // frexp gives a mantissa in [0.5, 1), and exactly 0.5 for a power of two. So 5 = 0.625 * 2^3
    // becomes 8, while 4 = 0.5 * 2^3 stays 4.
    const double mantissa = std::frexp(largest, &exponent);
    return mantissa == 0.5 ? largest : std::ldexp(1.0, exponent);
}

// Rounding also makes nearby levels agree: largest values of 5.1 and 7.9 both become 8 and can
// share bounds.
std::vector<double> rounded_up(const double* largest, size_t channels) {
    std::vector<double> rounded(channels);
    for (size_t c = 0; c < channels; ++c) rounded[c] = rounded_up(largest[c]);
    return rounded;
}

// Whether bounds made from the magnitudes kept serve a level whose largest
// magnitudes, rounded up, are needed: each kept one at least the needed one
// (so the bounds are sound) and at most kBoundsSlack times it (so they stay
// narrow: a wider range leaves a few more nodes to the exact arithmetic),
// NaN where it is NaN. Levels of the next frame of a video mostly fall
// within it.
constexpr double kBoundsSlack = 4.0;
bool bounds_serve(const std::vector<double>& kept, const std::vector<double>& needed) {
    // An empty key means that no bounds are on record, so they must be built.
    if (kept.size() != needed.size() || kept.empty()) return false;
    for (size_t c = 0; c < kept.size(); ++c) {
        if (std::isnan(needed[c]) || std::isnan(kept[c])) {
            if (!(std::isnan(needed[c]) && std::isnan(kept[c]))) return false;
            continue;
        }
        const bool sound = needed[c] <= kept[c];
        // A kept 8 serves a needed 8, 4 or 2, but not 1 (8 > 4 * 1), nor 16, for which it would be
        // too small.
        const bool narrow = kept[c] <= kBoundsSlack * needed[c] || kept[c] == 0.0;
        if (!sound || !narrow) return false;
    }
    return true;
}

// The bounds of every node from the largest magnitudes of the level's
// channels, rounded up.
void bounds_from_largest(const BatchedTrees& trees, const double* rounded, SplitBounds& bounds) {
    const size_t nodes = trees.even_thresholds.size();
    bounds.low.resize(nodes);
    bounds.high.resize(nodes);
    bounds.magnitudes.resize(nodes);
    double* magnitudes = bounds.magnitudes.data();
    node_magnitudes(trees, rounded, magnitudes);
    if (trees.level >= SimdLevel::avx512) {
        node_bounds_avx512(trees, magnitudes, bounds.low.data(), bounds.high.data());
    } else if (trees.level >= SimdLevel::avx2) {
        node_bounds_avx2(trees, magnitudes, bounds.low.data(), bounds.high.data());
    } else {
        node_bounds_plain(trees, magnitudes, bounds.low.data(), bounds.high.data());
    }
}

}  // namespace

// Makes the bounds straight from the double cells, without building any planes.
SplitBounds split_bounds(const BatchedTrees& trees, const double* level_cells, int32_t channel_count,
                         int32_t cols, int32_t rows) {
    const size_t plane = static_cast<size_t>(cols) * rows;
    std::vector<double> largest(static_cast<size_t>(channel_count));
    for (int32_t c = 0; c < channel_count; ++c) {
        largest[static_cast<size_t>(c)] = largest_magnitude(trees.level, level_cells + c * plane, plane);
    }
    SplitBounds bounds;
    bounds_from_largest(trees, rounded_up(largest.data(), largest.size()).data(), bounds);
    return bounds;
}

LevelEstimates level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows) {
    LevelEstimates estimates;
    level_estimates(model, level_cells, cols, rows, estimates);
    return estimates;
}

void level_estimates(const CompiledModel& model, const double* level_cells, int32_t cols, int32_t rows,
                     LevelEstimates& estimates) {
    estimates.shared_cells = nullptr;
    estimates.own_cells.clear();
    // This overload replaces offsets and bounds without recording what they were made for, so the
    // marks of the sharing overload are cleared; otherwise a later call there could reuse them for
    // the wrong level.
    estimates.trees_id = 0;
    estimates.bounds_key.clear();
    // On failure both cell sources stay empty, which leaves the estimates without planes.
    if (!resolve_estimate_offsets(model, cols, rows, estimates.offsets)) return;
    const size_t plane = static_cast<size_t>(cols) * rows;
    const size_t count = static_cast<size_t>(model.channel_count) * plane;
    estimates.rows = rows;
    estimates.channel_stride = static_cast<int32_t>(plane);
    estimates.own_cells.resize(count * kEstimatePlaneCount + kEstimatePlaneSpare);
    std::fill_n(estimates.own_cells.data() + count * kEstimatePlaneCount, kEstimatePlaneSpare, 0.0f);
    std::vector<double> largest(static_cast<size_t>(model.channel_count));
    for (int32_t c = 0; c < model.channel_count; ++c) {
        const size_t first = static_cast<size_t>(c) * plane;
        float* out = estimates.own_cells.data() + first;
        // Filling one channel at a time keeps the pair sums from reaching into the next channel.
        // For two channels of 12 cells, count is 24 and channel 1 writes its floats from 12, its
        // below sums from 36 and its right sums from 60.
        largest[static_cast<size_t>(c)] = fill_planes(model.batched.level, level_cells + first, plane,
                                                      static_cast<size_t>(rows), out, out + count, out + 2 * count);
    }
    bounds_from_largest(model.batched, rounded_up(largest.data(), largest.size()).data(), estimates.bounds);
}

// Borrows the planes stored in the level instead of copying them, so the level must outlive the
// estimates' use and keep its planes in place. Planes or largest magnitudes of another size than
// the model needs send the call to the overload that builds its own.
void level_estimates(const CompiledModel& model, const LevelBuffer& level, LevelEstimates& estimates) {
    const size_t count = static_cast<size_t>(model.channel_count) * level.rows * level.cols;
    if (level.estimate_planes.size() != count * kEstimatePlaneCount + kEstimatePlaneSpare ||
        level.largest.size() != static_cast<size_t>(model.channel_count)) {
        level_estimates(model, level.cells.data(), level.cols, level.rows, estimates);
        return;
    }
    estimates.shared_cells = nullptr;
    estimates.own_cells.clear();
    const int32_t plane = level.rows * level.cols;
    // Offsets depend on the trees and the level's shape, so they are kept while these stay the
    // same, as for equal-sized levels of successive frames.
    if (estimates.trees_id != model.batched.id || estimates.rows != level.rows || estimates.channel_stride != plane) {
        // Cleared before resolving and set only after success, so a failed call leaves no match
        // behind and the next one tries again.
        estimates.trees_id = 0;
        estimates.bounds_key.clear();
        if (!resolve_estimate_offsets(model, level.cols, level.rows, estimates.offsets)) return;
        estimates.rows = level.rows;
        estimates.channel_stride = plane;
        estimates.trees_id = model.batched.id;
    }
    std::vector<double> rounded = rounded_up(level.largest.data(), level.largest.size());
    if (!bounds_serve(estimates.bounds_key, rounded)) {
        bounds_from_largest(model.batched, rounded.data(), estimates.bounds);
        // Recorded only once the bounds are built, as the move empties rounded.
        estimates.bounds_key = std::move(rounded);
    }
    estimates.shared_cells = level.estimate_planes.data();
}

// Call before fill_channel_estimates(). When the planes do not fit, both vectors stay empty, which
// that function and level_estimates() take as the sign that there are none.
void prepare_estimate_planes(LevelBuffer& buffer, int32_t channel_count) {
    const size_t count = static_cast<size_t>(channel_count) * buffer.rows * buffer.cols;
    buffer.estimate_planes.clear();
    buffer.largest.clear();
    if (!estimate_planes_fit(static_cast<int64_t>(count))) return;
    buffer.estimate_planes.resize(count * kEstimatePlaneCount + kEstimatePlaneSpare);
    std::fill_n(buffer.estimate_planes.data() + count * kEstimatePlaneCount, kEstimatePlaneSpare, 0.0f);
    // The size matters as well as the zeros: fill_channel_estimates() reads the channel count from
    // it.
    buffer.largest.assign(static_cast<size_t>(channel_count), 0.0);
}

// Reads the channel's doubles, so it must run after they are written. Each channel writes only its
// own stretch of the planes and its own entry of largest.
void fill_channel_estimates(LevelBuffer& buffer, int32_t c) {
    if (buffer.estimate_planes.empty()) return;
    const size_t plane = static_cast<size_t>(buffer.rows) * buffer.cols;
    const size_t count = buffer.largest.size() * plane;
    const size_t first = static_cast<size_t>(c) * plane;
    float* out = buffer.estimate_planes.data() + first;
    buffer.largest[static_cast<size_t>(c)] = fill_planes(simd_level(), buffer.cells.data() + first, plane,
                                                         static_cast<size_t>(buffer.rows), out, out + count,
                                                         out + 2 * count);
}

}  // namespace zelnor
