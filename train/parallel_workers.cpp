/*
 * Spreads indices over a fixed number of workers, which claim them one at a time from a shared
 * counter so that uneven items balance out.
 */
#include "train/parallel_workers.h"

#include <algorithm>
#include <atomic>

#include "base/parallel_for.h"

namespace zelnor {

int32_t parallel_worker_count(size_t count, int32_t thread_count) {
    const size_t threads = static_cast<size_t>(std::max<int32_t>(thread_count, 1));
    // With count 0 one worker still starts, finds nothing to claim and ends.
    return static_cast<int32_t>(std::max<size_t>(std::min(threads, count), 1));
}

void parallel_for_workers(size_t count, int32_t thread_count,
                          const std::function<void(size_t index, int32_t worker)>& body) {
    const int32_t workers = parallel_worker_count(count, thread_count);
    std::atomic<size_t> next{0};
    parallel_for(workers, workers, [&](int32_t worker) {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i, worker);
    });
}

}  // namespace zelnor
