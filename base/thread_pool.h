#pragma once
// ThreadPool: worker threads started once and kept for the life of the
// process, so that a parallel loop costs a wake-up instead of a thread start.
//
// run(count, threads, body) calls body(i) for every i in [0, count) exactly
// once, on the calling thread and up to threads - 1 workers, and returns
// when every call has returned. Indices are taken in increasing order by
// whichever thread is free, so callers write results into per-index slots.
// Any number of threads may call run() at once, also from inside a body
// (the caller always works on its own loop, so nothing waits for a worker
// that is busy elsewhere). The first exception a body throws is rethrown by
// run() after every started call has returned.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelnor {

class ThreadPool {
public:
    using Body = void (*)(void* context, int32_t index);

    explicit ThreadPool(int32_t workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void run(int32_t count, int32_t threads, Body body, void* context);

    int32_t worker_count() const { return static_cast<int32_t>(workers_.size()); }

    // The process's pool, with one worker less than the hardware threads
    // (the caller is the other one); started on first use, kept until the
    // process ends.
    static ThreadPool& shared();

private:
    struct Loop;
    void work();
    static void take_indices(Loop& loop);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Loop*> tickets_;  // one entry per worker asked to join a loop
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zelnor
