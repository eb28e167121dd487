#pragma once
// Runs fn(i) for every i in [0, count) on up to thread_count threads (the
// calling thread included). Each index runs exactly once; callers write
// results into per-index slots, so the outcome does not depend on the
// number of threads or on the order in which indices are taken.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zelnor {

template <typename Fn>
void parallel_for(int32_t count, int32_t thread_count, Fn&& fn) {
    const int32_t threads = std::max<int32_t>(1, std::min(thread_count, count));
    if (threads == 1) {
        for (int32_t i = 0; i < count; ++i) fn(i);
        return;
    }
    std::atomic<int32_t> next{0};
    auto worker = [&] {
        for (int32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) fn(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int32_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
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
