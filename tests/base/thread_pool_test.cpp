// The thread pool behind parallel_for: every index exactly once, also with
// several callers at once and loops started from inside a loop, and a
// body's exception reaching the caller after the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/parallel_for.h"
#include "base/thread_pool.h"

using zelnor::parallel_for;

namespace {

TEST(ThreadPool, EveryIndexRunsOnceForEveryThreadCount) {
    for (const int32_t threads : {1, 2, 3, 8, 64}) {
        for (const int32_t count : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(count));
            parallel_for(count, threads, [&](int32_t i) { ++runs[static_cast<size_t>(i)]; });
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << threads << " threads, index " << i;
        }
    }
}

TEST(ThreadPool, ConcurrentCallersAndNestedLoopsAllFinish) {
    constexpr int32_t kOuter = 24;
    constexpr int32_t kInner = 50;
    std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(4 * kOuter * kInner));
    std::vector<std::thread> callers;
    for (int32_t c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            parallel_for(kOuter, 8, [&](int32_t o) {
                parallel_for(kInner, 8, [&](int32_t i) { ++runs[static_cast<size_t>((c * kOuter + o) * kInner + i)]; });
            });
        });
    }
    for (std::thread& t : callers) t.join();
    for (const std::atomic<int32_t>& r : runs) ASSERT_EQ(r.load(), 1);
}

TEST(ThreadPool, AnExceptionReachesTheCallerAfterTheLoop) {
    std::atomic<int32_t> inside{0};
    EXPECT_THROW(parallel_for(200, 8,
                              [&](int32_t i) {
                                  ++inside;
                                  if (i == 3) throw std::runtime_error("body failed");
                                  --inside;
                              }),
                 std::runtime_error);
    // Only the throwing call is left counted: every other call returned
    // before the loop did.
    EXPECT_EQ(inside.load(), 1);
    // The pool still works afterwards.
    std::atomic<int32_t> sum{0};
    parallel_for(100, 8, [&](int32_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
