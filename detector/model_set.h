#pragma once
// ModelSet: models that detect together, as one detector: every model scans
// the frame on the scales its own window fits, its scores are multiplied by
// its score scale so that all are on one scale, and one threshold and one
// suppression serve them all. Immutable once built and shared by threads,
// like Model (hold it by std::shared_ptr<const ModelSet>).
//
// A set is named by a small text file beside the model files:
//
//   zelnor-model-set
//   # the 32 x 64 model for people of every height
//   model pedestrian.txt
//   # the 64 x 128 model for tall people, its scores times 0.9
//   model pedestrian-tall.txt
//   score-scale 0.9
//
// "model PATH" names a model file (the rest of the line; relative paths
// start at the set file's folder), "score-scale S" (finite, above 0; 1
// unless given) applies to the model named just before it. Blank lines and
// lines starting with '#' are skipped. A set holds 1 to kMostSetModels
// models.
//
// A single model file loads as a set of that one model with scale 1, and
// detects exactly as the model alone. With several models the channels of
// each pyramid level are computed once for all models whose pyramids differ
// only in the window (the usual case); the boxes are those each model finds
// alone, scaled, put through one suppression.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detector/detect_options.h"
#include "detector/model.h"

namespace zelnor {

inline constexpr const char* kModelSetHeader = "zelnor-model-set";
inline constexpr size_t kMostSetModels = 8;

// One line pair of a set file: the model file as written and its scale.
struct ModelSetEntry {
    std::string path;
    double score_scale = 1.0;
};

// Whether a file's text is a set file (its first line that is not blank is
// the header).
bool is_model_set_text(const std::string& text);

// The entries of a set file's text; name stands for the file in the reasons.
// throws: Error (model_refused, "model set \"<name>\" refused: <reason>").
std::vector<ModelSetEntry> parse_model_set(const std::string& text, const std::string& name);

// Whether the file at path is a set file (a regular file whose text starts
// with the header); false for anything else, such as a model file or a
// file that cannot be read.
bool is_model_set_file(const std::string& path);

// An entry's path as seen from the set file's own path.
std::string model_set_member_path(const std::string& set_path, const std::string& entry_path);

class ModelSet {
    struct Private {};

public:
    struct Member {
        ModelPtr model;
        double score_scale = 1.0;
        std::string path;  // the file it was loaded from; "" when not from a file
    };

    // A set file, or a single model file as a set of one.
    // throws: Error (model_refused) naming the file that is refused, the set
    // file or one of its models; Error (out_of_memory).
    static std::shared_ptr<const ModelSet> load(const std::string& path);

    // One model with scale 1 (loaded from path, if from a file).
    static std::shared_ptr<const ModelSet> of(ModelPtr model, const std::string& path = "");

    // requires: nothing.
    // throws: Error (model_refused) for no models, more than kMostSetModels,
    // a null model or a scale that is not finite and above 0.
    static std::shared_ptr<const ModelSet> from_members(std::vector<Member> members);

    ModelSet(Private, std::vector<Member> members);
    ModelSet(const ModelSet&) = delete;
    ModelSet& operator=(const ModelSet&) = delete;

    const std::vector<Member>& members() const { return members_; }
    // The first model: the whole detector when the set has one model, and
    // the plain detector of a shipped set.
    const Model& first() const { return *members_.front().model; }
    const ModelPtr& first_ptr() const { return members_.front().model; }
    bool single() const { return members_.size() == 1 && members_.front().score_scale == 1.0; }

    // The common-scale thresholds every model was calibrated over (each
    // model's range times its scale, intersected); unset when a model
    // declares none or they do not meet.
    std::optional<ThresholdRange> threshold_range() const;

    // The working memory the set's detections borrow. Thread-safe.
    WorkspacePool& workspaces() const { return workspaces_; }

private:
    std::vector<Member> members_;
    mutable WorkspacePool workspaces_;
};

using ModelSetPtr = std::shared_ptr<const ModelSet>;

// The threshold on a model's own scores that keeps every window whose score
// times scale ends above threshold: a little below threshold / scale, so
// that no rounding drops one; threshold itself for scale 1.
float member_threshold(double threshold, double score_scale);

// Empty when detection can run with these options and every model of the
// set, else the first reason as DetectOptions::check() gives it.
std::string check_options(const DetectOptions& options, const ModelSet& set);

// requires: nothing.
// ensures: the boxes of all models of the set on one 8-bit BGR frame in
// frame pixels, on the common scale, highest score first, no two overlapping
// by more than half of the smaller, each scoring at least
// options.min_score (and above options.threshold). options.threshold is on
// the common scale; options.offset is added to every model's node values;
// an unset padding is each model's own, a set one every model's. The frame
// is enlarged for options.min_height by the smallest box of the set. For a
// set of one model with scale 1: exactly detect(set.first(), frame, options).
// throws: Error (invalid_options) with check_options()'s reason; the rest as
// detect().
std::vector<DetectionBox> detect(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options = {});

// detect() with every model computing its own pyramid even where the models
// could share one: the same boxes, more slowly; for measuring what the
// sharing saves. throws: as detect().
std::vector<DetectionBox> detect_unshared(const ModelSet& set, const cv::Mat& frame,
                                          const DetectOptions& options = {});

}  // namespace zelnor
