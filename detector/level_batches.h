#pragma once
// How detect() groups pyramid levels into batches that are built and
// scanned together: consecutive levels holding at most kBatchCells cells
// together (256 MB of doubles), a batch holding at least one level. Frames
// up to several megapixels fit in one batch, so all their levels are
// scanned in one parallel pass; a huge frame is worked through a level or a
// few at a time, which bounds the memory of a call. The memory estimate
// follows the same grouping.
#include <cstdint>
#include <vector>

#include "pyramid/channel_pyramid.h"

namespace zelnor {

inline constexpr int64_t kBatchCells = int64_t{32} << 20;

// The cells of a level's buffer, padding included.
inline int64_t level_cells(const PyramidLevel& level, const PyramidSettings& settings) {
    return int64_t{settings.channels.channel_count} * (level.rows + 2 * int64_t{settings.padding.cells_y}) *
           (level.cols + 2 * int64_t{settings.padding.cells_x});
}

// The end of the batch that starts at level first: on one thread each level
// is a batch of its own (batch_cells 0), so that a buffer reuses the last
// one's storage while it is still in the cache.
inline int32_t level_batch_end(const std::vector<PyramidLevel>& levels, int32_t first,
                               const PyramidSettings& settings, int64_t batch_cells) {
    const auto n = static_cast<int32_t>(levels.size());
    int32_t end = first + 1;
    int64_t cells = level_cells(levels[static_cast<size_t>(first)], settings);
    while (end < n && cells + level_cells(levels[static_cast<size_t>(end)], settings) <= batch_cells) {
        cells += level_cells(levels[static_cast<size_t>(end)], settings);
        ++end;
    }
    return end;
}

}  // namespace zelnor
