/*
 * Measures the storage a workspace holds and recycles workspaces between detections. borrow()
 * takes an idle one or creates one, and the end of the lease passes it to give_back(), which keeps
 * or frees it. The mutex guards only the idle list; a borrowed workspace belongs to its lease
 * alone.
 */
#include "detector/detect_workspace.h"

#include <utility>

namespace zelnor {

size_t DetectWorkspace::bytes() const {
    size_t total = 0;
    for (const LevelBuffer& b : buffers) {
        // Capacity counts rather than size, since a vector that shrank still holds its memory.
        total += b.cells.capacity() * sizeof(double);
        if (b.cell_floats != nullptr) total += b.cells.size() * sizeof(float);
        total += b.estimate_planes.capacity() * sizeof(float) + b.largest.capacity() * sizeof(double);
    }
    for (const std::vector<LevelTerms>& model_terms : terms) {
        for (const LevelTerms& t : model_terms) {
        total += t.batched.capacity() * sizeof(int32_t) + t.plain.capacity() * sizeof(PackedTerm) +
                 t.estimates.own_cells.capacity() * sizeof(float) + t.estimates.offsets.capacity() * sizeof(int32_t) +
                 (t.estimates.bounds.low.capacity() + t.estimates.bounds.high.capacity()) * sizeof(float) +
                 t.estimates.bounds.magnitudes.capacity() * sizeof(double);
        }
    }
    return total;
}

WorkspacePool::Lease WorkspacePool::borrow() {
    std::unique_ptr<DetectWorkspace> workspace;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            workspace = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // Allocated after the lock is released, so other threads need not wait.
    if (workspace == nullptr) workspace = std::make_unique<DetectWorkspace>();
    return Lease(*this, std::move(workspace));
}

void WorkspacePool::give_back(std::unique_ptr<DetectWorkspace> workspace) {
    if (workspace == nullptr) return;
    // Measured and emptied before locking; an emptied workspace can still join the idle list.
    if (workspace->bytes() > kept_bytes_) *workspace = DetectWorkspace{};
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kKeptWorkspaces) idle_.push_back(std::move(workspace));
}

}  // namespace zelnor
