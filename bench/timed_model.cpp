/*
 * Binds a loaded model set to its detection options and sends each frame either through detection
 * with shared pyramid levels or through the unshared variant, as fixed at construction.
 */
#include "timed_model.h"

#include <filesystem>

namespace {

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

TimedModel::TimedModel(const std::string& path, const std::optional<zelnor::LevelPadding>& padding, double border,
                       bool share_levels)
    : path_(path), set_(zelnor::ModelSet::load(path)), share_levels_(share_levels) {
    // Names are stored in member order, so index k here matches members()[k].
    for (const zelnor::ModelSet::Member& member : set_->members()) member_names_.push_back(file_name(member.path));
    options_.padding = padding;
    options_.border = border;
}

std::vector<zelnor::DetectionBox> TimedModel::detect(const cv::Mat& frame) const {
    return share_levels_ ? zelnor::detect(*set_, frame, options_) : zelnor::detect_unshared(*set_, frame, options_);
}

std::string TimedModel::label() const {
    const std::string name = file_name(path_);
    return share_levels_ ? name : name + " unshared";
}
