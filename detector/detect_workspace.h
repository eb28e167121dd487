#pragma once
// DetectWorkspace: the working memory of a detection that outlives it (a
// batch's level buffers, the walks' offsets, planes and bounds of each
// level), so that the next frame reuses storage whose pages are already
// mapped instead of allocating and first touching it again. Besides
// capacity, only each level's offsets and bounds carry over from one frame
// to the next, and only where they are the very ones the level needs (see
// level_estimates()); every cell a detection reads is written by it first.
//
// WorkspacePool hands workspaces to detections running on any number of
// threads at once (one each) and keeps those returned for the next ones.
// Memory stays bounded: a workspace that grew past the pool's kept bytes
// (kKeptWorkspaceBytes unless given; a huge frame) gives its storage back
// when returned, and at most kKeptWorkspaces idle ones are kept.
//
// Thread safety: borrow() and the return of a lease may be called from any
// thread; a workspace is used by one detection at a time.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "detector/level_buffer.h"
#include "detector/window_classifier.h"

namespace zelnor {

struct DetectWorkspace {
    std::vector<LevelBuffer> buffers;  // the level buffers of a batch of levels
    // The terms of those levels, per model scanned.
    std::vector<std::vector<LevelTerms>> terms;

    // The bytes of storage held.
    size_t bytes() const;
};

constexpr size_t kKeptWorkspaceBytes = size_t{768} << 20;
constexpr size_t kKeptWorkspaces = 16;

class WorkspacePool {
public:
    explicit WorkspacePool(size_t kept_bytes = kKeptWorkspaceBytes) : kept_bytes_(kept_bytes) {}

    // A borrowed workspace, returned to its pool when the lease ends.
    class Lease {
    public:
        Lease(WorkspacePool& pool, std::unique_ptr<DetectWorkspace> workspace)
            : pool_(&pool), workspace_(std::move(workspace)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_->give_back(std::move(workspace_)); }
        DetectWorkspace& operator*() const { return *workspace_; }

    private:
        WorkspacePool* pool_;
        std::unique_ptr<DetectWorkspace> workspace_;
    };

    // An idle workspace, or a new empty one.
    Lease borrow();

private:
    void give_back(std::unique_ptr<DetectWorkspace> workspace);

    size_t kept_bytes_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<DetectWorkspace>> idle_;
};

}  // namespace zelnor
