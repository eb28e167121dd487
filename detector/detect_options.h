#pragma once
// DetectOptions: the values one detection runs with, a plain value with
// defaults, and detect(): a frame's boxes with a model and options.
//
// Every field has a default that gives the boxes the tools give at their
// defaults; unset optional fields take what the model's file declares
// (detector/model_run_settings.h). check() names the first value detection
// cannot run with; detect() refuses such options with that reason.
//
// New options go here with their default and their line in check().
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "detector/detection_box.h"
#include "detector/model.h"
#include "pyramid/level_padding.h"

namespace cv { class Mat; }

namespace zelnor {

// The lowest min_height other than 0: an enlargement of 5 for the 50-pixel
// box, 25 times the memory and time of the frame.
inline constexpr double kLowestMinHeight = 10.0;

struct DetectOptions {
    // Cascade threshold: a window is dropped as soon as its running score
    // is at or below it after any tree. Finite.
    float threshold = 0.0f;
    // Added to every node value of the model (single precision). Finite.
    float offset = 0.0f;
    // Cells of fill around every pyramid level (pyramid/level_padding.h);
    // unset: the padding the model declares (none when it declares none).
    // From 0 up to the model's window cells less one.
    std::optional<LevelPadding> padding;
    // People down to this many pixels tall: frames are enlarged by
    // box height / min_height first when it is below the box height
    // (detector/frame_preparation.h). 0 for none, else kLowestMinHeight to
    // 1000.
    double min_height = 0.0;
    // Share of the frame's height (above and below) and width (left and
    // right) of repeated edge pixels around it. 0 to 1.
    double border = 0.0;
    // Threads one detection may use; 0: default_thread_count(). The boxes
    // are the same for every value. 0 to kMaxThreadCount.
    int32_t threads = 0;
    // Only boxes scoring at least this are kept, after suppression; not a
    // number is refused, minus infinity keeps every box.
    double min_score = -std::numeric_limits<double>::infinity();
    // Bytes one detection may need, the frame and its prepared copies
    // included (detector/memory_estimate.h): a frame whose estimate is
    // higher is refused (Error over_budget) before anything is allocated.
    // Unset: default_memory_budget(), half of the machine's memory; 0: no
    // limit. Not negative.
    std::optional<int64_t> max_memory;
    // Each kept box replaced by the score-weighted mean of itself and the
    // boxes it suppressed, weights being the scores' margins over the
    // threshold (detector/box_refinement.h); off: the plain boxes, bit for
    // bit.
    bool refine = false;
    // Polled while a frame is detected; once it is set, detect() gives up
    // with Error (stopped) within a fraction of a second. Null: never.
    const std::atomic<bool>* stop = nullptr;

    // The padding a run with the model uses.
    LevelPadding padding_for(const Model& model) const { return padding.value_or(model.run_settings().padding); }
    // The thread count a run uses.
    int32_t thread_count() const;
    // The memory budget a run is held to (0: none).
    int64_t memory_budget() const;

    // Empty when detection can run with these options and the model; else
    // what is wrong, starting with the option's name as zelnor-detect
    // spells it after its "--" ("padding 8,2 is more than the model's
    // window takes (at most 7,15 cells)", "min-height nan is ...").
    std::string check(const Model& model) const;
};

// Drops the boxes scoring below min_score (every box scoring not a number).
void drop_below_min_score(std::vector<DetectionBox>& boxes, double min_score);

// requires: nothing.
// ensures: all boxes of one 8-bit BGR frame in frame pixels, highest score
// first, no two overlapping by more than half of the smaller, each scoring
// at least options.min_score; empty for an empty frame or one of another
// type. The same boxes as PedestrianDetector::detect() (through
// detect_prepared()) with the model installed and the same values.
// throws: Error (invalid_options) with check()'s reason; Error
// (frame_too_large, out_of_memory, over_budget, stopped) as
// PedestrianDetector::detect().
std::vector<DetectionBox> detect(const Model& model, const cv::Mat& frame, const DetectOptions& options = {});

}  // namespace zelnor
