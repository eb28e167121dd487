// detect() with a ModelSet: the options checked against every model, then
// the detection with all its models (detector/detect_models.h).
#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/detect_models.h"
#include "detector/model_set.h"

namespace zelnor {

namespace {

// Common body of detect() and detect_unshared(), which differ in share_levels alone. The options
// must suit every model before any detection starts, so one unsuitable member refuses the whole
// call.
std::vector<DetectionBox> detect_set(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options,
                                     bool share_levels) {
    const std::string problem = check_options(options, set);
    if (!problem.empty()) throw Error(ErrorKind::invalid_options, "detect: " + problem);
    std::vector<ScaledModel> models;
    // The pointers are borrowed: the set owns the models and has to outlive this list, which it
    // does for the length of the call.
    for (const ModelSet::Member& member : set.members()) models.push_back({member.model.get(), member.score_scale});
    // workspaces() lends a mutable pool, so a const set can serve here.
    return detect_models(models, frame, options, set.workspaces(), share_levels);
}

}  // namespace

std::vector<DetectionBox> detect(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options) {
    return detect_set(set, frame, options, true);
}

std::vector<DetectionBox> detect_unshared(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options) {
    return detect_set(set, frame, options, false);
}

}  // namespace zelnor
