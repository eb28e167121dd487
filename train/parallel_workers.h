#pragma once
// parallel_for_workers: like the core's parallel_for, but each call of
// body(index, worker) also names the worker running it, so that a body can
// use per-worker state that is expensive to make (a loaded detector, whose
// lookup tables must not be shared between threads). worker is in
// [0, parallel_worker_count()) and no two bodies with the same worker run at
// once. Which worker takes which index varies from run to run: results must
// go to per-index slots, never depend on the worker.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zelnor {

// The number of workers parallel_for_workers uses for count items.
int32_t parallel_worker_count(size_t count, int32_t thread_count);

void parallel_for_workers(size_t count, int32_t thread_count,
                          const std::function<void(size_t index, int32_t worker)>& body);

}  // namespace zelnor
