#include "timed_model.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The file names of the models a set file names (the file itself when it
// is a model file), once ModelSet::load() has read it.
std::vector<std::string> names_in_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!zelnor::is_model_set_text(text.str())) return {file_name(path)};
    std::vector<std::string> names;
    for (const zelnor::ModelSetEntry& entry : zelnor::parse_model_set(text.str(), path)) {
        names.push_back(file_name(entry.path));
    }
    return names;
}

}  // namespace

TimedModel::TimedModel(const std::string& path, const std::optional<zelnor::LevelPadding>& padding, double border,
                       bool share_levels)
    : path_(path), set_(zelnor::ModelSet::load(path)), member_names_(names_in_file(path)), share_levels_(share_levels) {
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
