#pragma once
// Runs fn(i) for every i in [0, count) on up to thread_count threads: the
// calling thread and workers of the process's thread pool (at most one per
// hardware thread in all). Each index runs exactly once; callers write
// results into per-index slots, so the outcome does not depend on the
// number of threads or on the order in which indices are taken.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "base/thread_pool.h"

namespace zelnor {

// The most threads a caller may ask one detection for.
inline constexpr int32_t kMaxThreadCount = 1024;

// Threads a detection uses unless told otherwise: one per hardware thread
// (1 when unknown, at most kMaxThreadCount). The tools, the desktop
// application and the Python module all start from it.
inline int32_t default_thread_count() {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware == 0) return 1;
    return hardware > static_cast<unsigned>(kMaxThreadCount) ? kMaxThreadCount : static_cast<int32_t>(hardware);
}

template <typename Fn>
void parallel_for(int32_t count, int32_t thread_count, Fn&& fn) {
    const int32_t threads = std::max<int32_t>(1, std::min(thread_count, count));
    if (threads == 1) {
        for (int32_t i = 0; i < count; ++i) fn(i);
        return;
    }
    auto call = [](void* context, int32_t i) { (*static_cast<std::remove_reference_t<Fn>*>(context))(i); };
    ThreadPool::shared().run(count, threads, call, const_cast<void*>(static_cast<const void*>(&fn)));
}

// Shares rows [0, rows) out in contiguous bands: fn(first_row, end_row) for
// each band, on up to thread_count threads.
template <typename Fn>
void parallel_for_rows(int32_t rows, int32_t thread_count, Fn&& fn) {
    const int32_t bands = std::max<int32_t>(1, std::min(std::min(thread_count, 256) * 4, rows));
    parallel_for(bands, thread_count, [&](int32_t band) {
        const auto first = static_cast<int32_t>(static_cast<int64_t>(rows) * band / bands);
        const auto end = static_cast<int32_t>(static_cast<int64_t>(rows) * (band + 1) / bands);
        fn(first, end);
    });
}

}  // namespace zelnor
