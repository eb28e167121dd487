#include "base/task_graph.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>
#include <utility>

#include "base/parallel_for.h"

namespace zelnor {

int32_t TaskGraph::add(Body body, double cost) {
    tasks_.push_back({std::move(body), cost, {}, 0});
    return size() - 1;
}

void TaskGraph::wait_for(int32_t task, int32_t before) {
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
    int32_t running = 0;
    std::exception_ptr error;
    // Each thread takes ready tasks until all have run, or until a task
    // failed and no task is left running.
    auto work = [&](int32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !ready.empty() || finished == n || (error && running == 0); });
            if (finished == n || error) {
                if (running == 0) changed.notify_all();
                return;
            }
            const int32_t t = ready.top().task;
            ready.pop();
            ++running;
            lock.unlock();
            std::exception_ptr failure;
            try {
                tasks_[static_cast<size_t>(t)].body();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            --running;
            ++finished;
            if (failure && !error) error = failure;
            size_t released = 0;
            for (const int32_t w : tasks_[static_cast<size_t>(t)].waiting) {
                if (--remaining[static_cast<size_t>(w)] == 0) {
                    ready.push({rank[static_cast<size_t>(w)], w});
                    ++released;
                }
            }
            if (finished == n || error) {
                changed.notify_all();
            } else if (released > 1) {
                changed.notify_all();
            } else if (released == 1) {
                changed.notify_one();
            }
        }
    };
    parallel_for(std::max(thread_count, 1), thread_count, work);
    if (error) std::rethrow_exception(error);
}

}  // namespace zelnor
