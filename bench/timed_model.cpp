#include "timed_model.h"

#include <filesystem>

TimedModel::TimedModel(const std::string& path, const std::optional<zelnor::LevelPadding>& padding, double border,
                       bool share_levels)
    : path_(path), set_(zelnor::ModelSet::load(path)), share_levels_(share_levels) {
    options_.padding = padding;
    options_.border = border;
}

std::vector<zelnor::DetectionBox> TimedModel::detect(const cv::Mat& frame) const {
    return share_levels_ ? zelnor::detect(*set_, frame, options_) : zelnor::detect_unshared(*set_, frame, options_);
}

std::string TimedModel::label() const {
    const std::string name = std::filesystem::path(path_).filename().string();
    return share_levels_ ? name : name + " unshared";
}
