#include "base/task_graph.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <utility>

#include "base/parallel_for.h"

namespace zelnor {

int32_t TaskGraph::add(Body body, double cost) {
    tasks_.push_back({std::move(body), cost, {}, 0});
    return size() - 1;
}

void TaskGraph::wait_for(int32_t task, int32_t before) {
    if (before < 0 || task >= size() || before >= task) {
        throw std::invalid_argument("TaskGraph: a task can wait only for a task added before it");
    }
    tasks_[static_cast<size_t>(before)].waiting.push_back(task);
    ++tasks_[static_cast<size_t>(task)].before_count;
}

namespace {

// A ready task by its priority; equal priorities by the order of adding.
struct Ready {
    double rank = 0.0;
    int32_t task = 0;
    bool operator<(const Ready& other) const {
        return rank != other.rank ? rank < other.rank : task > other.task;
    }
};

// Spins until done() or about kSpinTime has passed.
constexpr auto kSpinTime = std::chrono::microseconds(200);

template <typename Done>
void wait_a_while(Done done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    while (!done()) {
        for (int32_t k = 0; k < 64; ++k) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

}  // namespace

void TaskGraph::run(int32_t thread_count) {
    const int32_t n = size();
    if (n == 0) return;
    // Every task waits only for tasks added before it, so the ranks are
    // complete when taken from the last task back.
    std::vector<double> rank(static_cast<size_t>(n));
    for (int32_t t = n - 1; t >= 0; --t) {
        double after = 0.0;
        for (const int32_t w : tasks_[static_cast<size_t>(t)].waiting) after = std::max(after, rank[static_cast<size_t>(w)]);
        rank[static_cast<size_t>(t)] = tasks_[static_cast<size_t>(t)].cost + after;
    }
    std::vector<int32_t> remaining(static_cast<size_t>(n));
    std::priority_queue<Ready> ready;
    for (int32_t t = 0; t < n; ++t) {
        remaining[static_cast<size_t>(t)] = tasks_[static_cast<size_t>(t)].before_count;
        if (remaining[static_cast<size_t>(t)] == 0) ready.push({rank[static_cast<size_t>(t)], t});
    }
    std::mutex mutex;
    std::condition_variable changed;
    int32_t finished = 0;
    int32_t sleeping = 0;  // threads waiting on changed
    std::exception_ptr error;
    // Mirrors of the queue's size and of the end, read without the lock by
    // threads waiting for work.
    std::atomic<size_t> ready_count{ready.size()};
    std::atomic<bool> over{false};
    // Each thread takes ready tasks until all have run or one failed. A
    // thread without work first spins a while (tasks take tens to hundreds
    // of microseconds, waking a thread about as long) and only then sleeps,
    // so that the last task's end does not wait for sleeping threads to wake
    // up only to leave.
    auto work = [&](int32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (ready.empty() && !over.load()) {
                lock.unlock();
                wait_a_while([&] { return ready_count.load(std::memory_order_relaxed) > 0 || over.load(); });
                lock.lock();
                if (ready.empty() && !over.load()) {
                    ++sleeping;
                    changed.wait(lock, [&] { return !ready.empty() || over.load(); });
                    --sleeping;
                }
            }
            if (over.load()) return;
            const int32_t t = ready.top().task;
            ready.pop();
            ready_count.store(ready.size(), std::memory_order_relaxed);
            lock.unlock();
            std::exception_ptr failure;
            try {
                tasks_[static_cast<size_t>(t)].body();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            ++finished;
            if (failure && !error) error = failure;
            for (const int32_t w : tasks_[static_cast<size_t>(t)].waiting) {
                if (--remaining[static_cast<size_t>(w)] == 0) ready.push({rank[static_cast<size_t>(w)], w});
            }
            ready_count.store(ready.size(), std::memory_order_relaxed);
            if (finished == n || error) over.store(true);
            if (sleeping > 0 && (over.load() || ready.size() > 1)) {
                changed.notify_all();
            } else if (sleeping > 0 && !ready.empty()) {
                changed.notify_one();
            }
        }
    };
    parallel_for(std::max(thread_count, 1), thread_count, work);
    if (error) std::rethrow_exception(error);
}

}  // namespace zelnor
