#pragma once
// A model or set file as zelnor-bench times it: zelnor::detect(ModelSet)
// at zelnor-detect's defaults (threshold 0, offset 0, each model's declared
// padding unless one is given), optionally with every model of the set
// computing its own pyramid (detect_unshared()).
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detector/model_set.h"

class TimedModel {
public:
    // throws: zelnor::Error (model_refused) as ModelSet::load().
    TimedModel(const std::string& path, const std::optional<zelnor::LevelPadding>& padding, double border,
               bool share_levels = true);

    // The boxes of one frame on options().threads threads.
    // throws: zelnor::Error as zelnor::detect().
    std::vector<zelnor::DetectionBox> detect(const cv::Mat& frame) const;

    // The file name, with " unshared" for a set timed without shared levels.
    std::string label() const;
    // The file names of the set's models, in its order.
    const std::vector<std::string>& member_names() const { return member_names_; }
    const std::string& path() const { return path_; }
    const zelnor::ModelSet& set() const { return *set_; }
    zelnor::DetectOptions& options() { return options_; }
    const zelnor::DetectOptions& options() const { return options_; }

private:
    std::string path_;
    zelnor::ModelSetPtr set_;
    std::vector<std::string> member_names_;
    zelnor::DetectOptions options_;
    bool share_levels_;
};
