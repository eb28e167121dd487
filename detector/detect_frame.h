#pragma once
// Detection on one frame from the stages' own inputs: the pyramid settings
// (padding included), the channel tables, a compiled model and the run's
// cascade threshold; the working memory comes from the caller's workspace
// pool, which keeps it for the next frame. Both Model's detect() and
// PedestrianDetector::detect() end here, so they give the same boxes for the
// same inputs.
#include <atomic>
#include <cstdint>
#include <vector>

#include "channels/channel_tables.h"
#include "detector/compiled_model.h"
#include "detector/detect_workspace.h"
#include "detector/detection_box.h"
#include "pyramid/channel_pyramid.h"

namespace cv { class Mat; }

namespace zelnor {

// requires: settings.shrink >= 1.
// throws: Error (frame_too_large) for a frame whose level 0 has more than
// 2^31 - 1 cells (padding included).
void check_frame_fits(const cv::Mat& image, const PyramidSettings& settings);

// What else a frame's detection is held to and how its boxes are finished.
struct FrameRun {
    // Bytes the scan may need (detector/memory_estimate.h); 0: no limit.
    int64_t memory_budget = 0;
    // Survivors refined with the boxes they suppressed (detector/box_refinement.h).
    bool refine = false;
    // Polled while the frame is worked on; once set, the detection ends.
    const std::atomic<bool>* stop = nullptr;
    // Models whose pyramids agree share one (detect_frame_models()); off,
    // each computes its own, which gives the same boxes more slowly.
    bool share_levels = true;
};

// requires: settings.shrink >= 1 (the rest as PedestrianDetector::detect()).
// ensures: all boxes of one 8-bit BGR frame in frame pixels, highest score
// first, suppressed (and refined with run.refine, weights being the scores'
// margins over cascade_threshold); empty for an empty frame, one of another
// type, one smaller than the window, or a model without trees.
// throws: Error (frame_too_large, out_of_memory) as PedestrianDetector::detect();
// Error (over_budget) before anything is allocated when the scan's estimate
// exceeds run.memory_budget; Error (stopped) once *run.stop is set.
std::vector<DetectionBox> detect_frame(const cv::Mat& image, const PyramidSettings& settings,
                                       const ChannelTables& tables, const CompiledModel& model,
                                       float cascade_threshold, int32_t thread_count, WorkspacePool& workspaces,
                                       const FrameRun& run = {});

// One of the models a frame is scanned with: its compiled trees, its
// pyramid (window and padding its own), the cascade threshold on its own
// scores, and the factor that puts its scores on the common scale.
struct FrameModel {
    const CompiledModel* model = nullptr;
    PyramidSettings settings;
    float cascade_threshold = 0.0f;
    double score_scale = 1.0;
};

// requires: models not empty; every settings.shrink >= 1.
// ensures: the boxes of every model on one frame, each model's scores
// multiplied by its score_scale (a box of a model whose scale is not 1 is
// kept when its scaled score is above threshold), each model's boxes
// suppressed (and refined with run.refine, weights being the margins over
// threshold), then the survivors of all models suppressed once more. Models
// whose pyramids differ only in the window share one pyramid: each scans
// the levels of its own plan, which the one with the smallest window holds,
// so every model's boxes are those it finds alone. One model with scale 1
// gives exactly detect_frame()'s boxes.
// throws: as detect_frame().
std::vector<DetectionBox> detect_frame_models(const cv::Mat& image, const ChannelTables& tables,
                                              const std::vector<FrameModel>& models, double threshold,
                                              int32_t thread_count, WorkspacePool& workspaces,
                                              const FrameRun& run = {});

}  // namespace zelnor
