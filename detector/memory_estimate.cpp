#include "detector/memory_estimate.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "base/error.h"
#include "detector/batched_trees.h"
#include "detector/level_batches.h"
#include "detector/window_classifier.h"

namespace zelnor {

namespace {

constexpr int64_t kThreadBaseBytes = int64_t{2} << 20;
constexpr int64_t kThreadGrowthBytes = int64_t{3} << 20;

// A matrix of doubles with one row pointer per row.
int64_t matrix_bytes(int64_t rows, int64_t cols) { return rows * cols * 8 + rows * 8; }

int64_t stack_bytes(const PyramidSettings& settings, const PyramidLevel& level) {
    return settings.channels.channel_count * matrix_bytes(level.rows, level.cols);
}

// The resized frame of a computed level, 8-bit BGR.
int64_t resized_frame_bytes(int32_t cols, int32_t rows, const PyramidLevel& level) {
    const auto width = static_cast<int64_t>(static_cast<float>(cols) * level.scale);
    const auto height = static_cast<int64_t>(static_cast<float>(rows) * level.scale);
    return width * height * 3;
}

int64_t buffer_bytes(const PyramidSettings& settings, const PyramidLevel& level, int64_t cell_bytes) {
    return level_cells(level, settings) * cell_bytes;
}

// What computing one level takes besides its stack and resized frame: with
// the usual aggregation a band of shrink rows of full-size channels per
// thread; without it the full-size channels of the level at once.
int64_t channel_work_bytes(const PyramidSettings& settings, int32_t cols, int32_t rows, const PyramidLevel& level,
                           int32_t thread_count) {
    const int64_t width = static_cast<int64_t>(static_cast<float>(cols) * level.scale);
    const int64_t height = static_cast<int64_t>(static_cast<float>(rows) * level.scale);
    const int64_t channels = settings.channels.channel_count;
    if (settings.shrink > 1) {
        const int64_t band = (channels * settings.shrink + settings.shrink + 2) * width * 8;
        return band * std::max<int64_t>(thread_count, 1);
    }
    return 2 * channels * matrix_bytes(height, width);
}

}  // namespace

int64_t level_cell_bytes(const CompiledModel& model) {
    const LevelCells kept = level_cells_for(model);
    int64_t bytes = kept == LevelCells::doubles ? 8 : kept == LevelCells::floats ? 4 : 12;
    if (model.batched.usable && model.batched.filtered != nullptr) bytes += int64_t{4} * kEstimatePlaneCount;
    return bytes;
}

int64_t estimate_scan_memory(const PyramidSettings& settings, int64_t cell_bytes, int32_t cols, int32_t rows,
                             int32_t thread_count) {
    const std::vector<PyramidLevel> levels = plan_pyramid(cols, rows, settings);
    const auto n = static_cast<int32_t>(levels.size());
    std::vector<int32_t> last_use(static_cast<size_t>(n), -1);
    for (int32_t i = 0; i < n; ++i) last_use[static_cast<size_t>(levels[static_cast<size_t>(i)].reference)] = i;
    const int64_t batch_cells = thread_count > 1 ? kBatchCells : 0;
    std::vector<int64_t> held(static_cast<size_t>(n), 0);  // stack bytes of computed levels still kept
    int64_t held_total = 0;
    std::vector<int64_t> slots;  // the buffers of the last batch, each lent to the same slot of the next
    int64_t peak = 0;
    for (int32_t first = 0; first < n;) {
        const int32_t end = level_batch_end(levels, first, settings, batch_cells);
        int64_t images = 0;
        int64_t stacks = 0;
        int64_t work = 0;
        for (int32_t i = first; i < end; ++i) {
            const PyramidLevel& level = levels[static_cast<size_t>(i)];
            if (!level.computed) continue;
            images += resized_frame_bytes(cols, rows, level);
            stacks += stack_bytes(settings, level);
            work = std::max(work, channel_work_bytes(settings, cols, rows, level, thread_count));
            held[static_cast<size_t>(i)] = stack_bytes(settings, level);
        }
        int64_t previous_buffers = 0;
        for (const int64_t bytes : slots) previous_buffers += bytes;
        peak = std::max(peak, held_total + previous_buffers);
        // A batch of one computed level is computed while the last batch's
        // buffers are still there; the others' buffers are sized first, each
        // taking over the storage of its slot or growing it, the old storage
        // freed once the new one is had.
        const auto count = static_cast<size_t>(end - first);
        const bool lone = count == 1 && levels[static_cast<size_t>(first)].computed;
        if (lone) peak = std::max(peak, held_total + previous_buffers + images + stacks + work);
        slots.resize(count, 0);
        int64_t buffers = 0;
        int64_t growing = 0;
        for (size_t k = 0; k < count; ++k) {
            const int64_t bytes = buffer_bytes(settings, levels[static_cast<size_t>(first) + k], cell_bytes);
            if (bytes > slots[k]) growing = std::max(growing, slots[k]);
            slots[k] = std::max(slots[k], bytes);
            buffers += slots[k];
        }
        peak = std::max(peak, held_total + stacks + buffers + growing);
        // Then the other batches' levels are computed while their buffers are
        // filled and scanned.
        if (!lone) peak = std::max(peak, held_total + buffers + images + stacks + work);
        held_total += stacks;
        for (int32_t i = 0; i < end; ++i) {
            const int32_t last = last_use[static_cast<size_t>(i)];
            if (last >= 0 && last < end) {
                held_total -= held[static_cast<size_t>(i)];
                held[static_cast<size_t>(i)] = 0;
            }
        }
        first = end;
    }
    // Allocator overhead and what each thread keeps for itself (its arena,
    // stack, candidate lists, resolved terms): about 2 MiB on small frames,
    // up to 5 MiB on large ones, as measured on frames from 0.4 to 108
    // megapixels.
    const int64_t threads = std::max<int64_t>(thread_count, 1);
    const int64_t level0 = n > 0 ? buffer_bytes(settings, levels[0], cell_bytes) : 0;
    const int64_t per_thread = kThreadBaseBytes + std::min(kThreadGrowthBytes, level0 / threads);
    return peak + peak / 20 + per_thread * threads;
}

namespace {

int64_t half_of_the_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    int64_t memory = pages > 0 && page_size > 0 ? int64_t{pages} * page_size : 0;
    // A container's limit (control groups v2); "max" means none.
    std::ifstream limit_file("/sys/fs/cgroup/memory.max");
    long long limit = 0;
    if (limit_file >> limit && limit > 0 && (memory == 0 || limit < memory)) memory = limit;
    return memory > 0 ? memory / 2 : int64_t{1} << 30;
}

}  // namespace

int64_t default_memory_budget() {
    // The machine's memory does not change while the process runs.
    static const int64_t budget = half_of_the_memory();
    return budget;
}

std::string memory_size_text(int64_t bytes) {
    char text[64];
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (mib < 1024.0) {
        std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(mib));
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024.0);
    }
    return text;
}

void check_memory_budget(int64_t needed, int64_t budget, const std::string& what) {
    if (budget <= 0 || needed <= budget) return;
    throw Error(ErrorKind::over_budget, what + " needs about " + memory_size_text(needed) +
                                            ", more than the memory limit of " + memory_size_text(budget));
}

}  // namespace zelnor
