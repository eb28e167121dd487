#include "base/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <unistd.h>

#include "base/parallel_for.h"

namespace zelnor {

struct ThreadPool::Loop {
    int32_t count = 0;
    Body body = nullptr;
    void* context = nullptr;
    std::atomic<int32_t> next{0};
    int32_t running = 0;  // workers inside the loop, under the pool's mutex
    std::condition_variable finished;
    std::exception_ptr error;
    std::mutex error_mutex;
};

ThreadPool::ThreadPool(int32_t workers) {
    workers_.reserve(static_cast<size_t>(std::max(workers, 0)));
    for (int32_t w = 0; w < workers; ++w) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // no more threads can start (memory or thread limit): fewer workers
        }
    }
}

ThreadPool::~ThreadPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

ThreadPool& ThreadPool::shared() {
    // Never destroyed: a worker must not be joined while the process ends
    // (possibly from inside a loop). A child process made by fork() has none
    // of the parent's workers, so it starts a pool of its own.
    static std::mutex creation;
    static std::atomic<ThreadPool*> pool{nullptr};
    static std::atomic<pid_t> owner{0};
    ThreadPool* current = pool.load();
    if (current != nullptr && owner.load() == getpid()) return *current;
    const std::lock_guard<std::mutex> lock(creation);
    if (pool.load() == nullptr || owner.load() != getpid()) {
        pool.store(new ThreadPool(default_thread_count() - 1));
        owner.store(getpid());
    }
    return *pool.load();
}

void ThreadPool::take_indices(Loop& loop) {
    for (int32_t i = loop.next.fetch_add(1); i < loop.count; i = loop.next.fetch_add(1)) {
        try {
            loop.body(loop.context, i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(loop.error_mutex);
            if (!loop.error) loop.error = std::current_exception();
            // The remaining indices are skipped.
            loop.next.store(loop.count);
        }
    }
}

void ThreadPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tickets_.empty(); });
        if (tickets_.empty()) return;  // stopping with nothing left
        Loop* loop = tickets_.front();
        tickets_.pop_front();
        ++loop->running;
        lock.unlock();
        take_indices(*loop);
        lock.lock();
        if (--loop->running == 0) loop->finished.notify_all();
    }
}

void ThreadPool::run(int32_t count, int32_t threads, Body body, void* context) {
    const int32_t helpers = std::min({threads - 1, count - 1, worker_count()});
    if (helpers <= 0) {
        for (int32_t i = 0; i < count; ++i) body(context, i);
        return;
    }
    Loop loop;
    loop.count = count;
    loop.body = body;
    loop.context = context;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (int32_t h = 0; h < helpers; ++h) tickets_.push_back(&loop);
    }
    if (helpers == 1) {
        wake_.notify_one();
    } else {
        wake_.notify_all();
    }
    take_indices(loop);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Tickets no worker took are withdrawn; the loop waits only for the
        // workers already in it.
        tickets_.erase(std::remove(tickets_.begin(), tickets_.end(), &loop), tickets_.end());
        loop.finished.wait(lock, [&loop] { return loop.running == 0; });
    }
    if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace zelnor
