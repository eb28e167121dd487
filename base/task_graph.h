#pragma once
// TaskGraph: pieces of work that wait for one another, run on the process's
// thread pool in one pass, with no barrier between stages: a task starts as
// soon as every task it waits for has finished, so a thread that runs out of
// one stage's work takes up the next stage of whatever is ready. Among ready
// tasks the one with the longest chain of work after it (its own cost plus
// the most costly path of the tasks waiting for it) goes first, so that the
// work the end of the pass waits for starts early and the small pieces come
// last.
//
// Each task runs exactly once (in no fixed order between tasks that do not
// wait for one another): tasks write their results into slots of their own,
// so the outcome does not depend on the number of threads. The first
// exception a task throws is rethrown by run() once the running tasks have
// returned; the tasks not yet started are skipped.
#include <cstdint>
#include <functional>
#include <vector>

namespace zelnor {

class TaskGraph {
public:
    using Body = std::function<void()>;

    // A new task of the given cost (any unit, the same for all tasks); its id.
    int32_t add(Body body, double cost);

    // task does not start before `before` has finished.
    // throws: std::invalid_argument unless both are ids of this graph and
    // before was added first (so that the graph has no cycle).
    void wait_for(int32_t task, int32_t before);

    int32_t size() const { return static_cast<int32_t>(tasks_.size()); }

    // Runs every task on up to thread_count threads (the caller's and the
    // pool's workers); on one thread in the same order of priority.
    void run(int32_t thread_count);

private:
    struct Task {
        Body body;
        double cost = 0.0;
        std::vector<int32_t> waiting;  // the tasks that wait for this one
        int32_t before_count = 0;      // the tasks this one waits for
    };
    std::vector<Task> tasks_;
};

}  // namespace zelnor
