// The task graph: every task exactly once and never before the tasks it
// waits for, on any number of threads and for graphs of many shapes; ready
// tasks by their chain of work on one thread; a failing task's exception
// reaching the caller with the tasks waiting for it skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/task_graph.h"

using zelnor::TaskGraph;

namespace {

// A random graph: task t waits for up to `fan` earlier tasks.
struct Shape {
    const char* name;
    int32_t tasks;
    int32_t fan;
    uint32_t seed;
};

TEST(TaskGraph, EveryTaskRunsOnceAfterTheTasksItWaitsFor) {
    const Shape shapes[] = {{"empty", 0, 0, 1},      {"one", 1, 0, 2},          {"independent", 300, 0, 3},
                            {"chain", 200, 1, 4},    {"sparse", 500, 2, 5},     {"dense", 400, 12, 6},
                            {"wide join", 64, 64, 7}};
    for (const Shape& shape : shapes) {
        for (const int32_t threads : {1, 2, 4, 15, 64}) {
            std::mt19937 random(shape.seed);
            const auto n = static_cast<size_t>(shape.tasks);
            std::vector<std::vector<int32_t>> before(n);
            std::vector<std::atomic<int32_t>> runs(n);
            std::vector<std::atomic<bool>> done(n);
            std::atomic<int32_t> early{0};
            TaskGraph graph;
            for (int32_t t = 0; t < shape.tasks; ++t) {
                const int32_t id = graph.add(
                    [&, t] {
                        for (const int32_t b : before[static_cast<size_t>(t)]) {
                            if (!done[static_cast<size_t>(b)].load()) ++early;
                        }
                        ++runs[static_cast<size_t>(t)];
                        done[static_cast<size_t>(t)].store(true);
                    },
                    static_cast<double>(random() % 100));
                ASSERT_EQ(id, t);
                for (int32_t k = 0; k < shape.fan && t > 0; ++k) {
                    const auto b = static_cast<int32_t>(shape.fan == 1 ? t - 1 : random() % static_cast<uint32_t>(t));
                    before[static_cast<size_t>(t)].push_back(b);
                    graph.wait_for(t, b);
                }
            }
            graph.run(threads);
            EXPECT_EQ(early.load(), 0) << shape.name << ", " << threads << " threads";
            for (size_t t = 0; t < n; ++t) {
                ASSERT_EQ(runs[t].load(), 1) << shape.name << ", " << threads << " threads, task " << t;
            }
        }
    }
}

TEST(TaskGraph, OnOneThreadTheLongestChainOfWorkGoesFirst) {
    // a (1) -> b (10); c (5); d (3) -> e (1): chains of 11, 5 and 4.
    std::vector<char> order;
    TaskGraph graph;
    const int32_t a = graph.add([&] { order.push_back('a'); }, 1.0);
    const int32_t b = graph.add([&] { order.push_back('b'); }, 10.0);
    graph.add([&] { order.push_back('c'); }, 5.0);
    const int32_t d = graph.add([&] { order.push_back('d'); }, 3.0);
    const int32_t e = graph.add([&] { order.push_back('e'); }, 1.0);
    graph.wait_for(b, a);
    graph.wait_for(e, d);
    graph.run(1);
    EXPECT_EQ(std::string(order.begin(), order.end()), "abcde");
}

TEST(TaskGraph, AFailingTaskStopsTheGraphAndItsExceptionReachesTheCaller) {
    for (const int32_t threads : {1, 4, 15}) {
        std::atomic<int32_t> after_failure{0};
        std::atomic<int32_t> ran{0};
        TaskGraph graph;
        const int32_t failing = graph.add([] { throw std::runtime_error("task failed"); }, 100.0);
        for (int32_t k = 0; k < 50; ++k) {
            const int32_t waiting = graph.add([&] { ++after_failure; }, 1.0);
            graph.wait_for(waiting, failing);
            graph.add([&] { ++ran; }, 1.0);
        }
        try {
            graph.run(threads);
            ADD_FAILURE() << "no exception on " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task failed");
        }
        EXPECT_EQ(after_failure.load(), 0) << threads << " threads";
        EXPECT_LE(ran.load(), 50);
    }
}

}  // namespace
