// detect() with a ModelSet: the options checked against every model, each
// model's compilation for the offset scanned with its own threshold on the
// one prepared frame, the scores put on the common scale, one suppression,
// and the boxes below the minimum score dropped.
#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/detect_frame.h"
#include "detector/frame_preparation.h"
#include "detector/memory_estimate.h"
#include "detector/model_set.h"

namespace zelnor {

namespace {

std::vector<DetectionBox> detect_set(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options,
                                     bool share_levels) {
    if (set.single()) return detect(set.first(), frame, options);
    const std::string problem = check_options(options, set);
    if (!problem.empty()) throw Error(ErrorKind::invalid_options, "detect: " + problem);
    std::vector<std::shared_ptr<const CompiledModel>> compiled;
    std::vector<FrameModel> models;
    // The model with the smallest window has the most levels and the
    // smallest box: it decides the enlargement for min_height and bounds the
    // memory of the shared levels.
    size_t smallest = 0;
    int64_t cell_bytes = 0;
    for (size_t m = 0; m < set.members().size(); ++m) {
        const ModelSet::Member& member = set.members()[m];
        compiled.push_back(member.model->compiled(options.offset));
        models.push_back({compiled.back().get(), member.model->pyramid_settings(options.padding_for(*member.model)),
                          member_threshold(options.threshold, member.score_scale), member.score_scale});
        cell_bytes += level_cell_bytes(*compiled.back());
        if (compiled.back()->box_height < compiled[smallest]->box_height) smallest = m;
    }
    const int32_t threads = options.thread_count();
    const FramePreparation preparation{options.min_height, options.border};
    const FrameRun run{options.memory_budget(), options.refine, options.stop, share_levels};
    const PreparedBudget budget{run.memory_budget, models[smallest].settings, cell_bytes, threads};
    std::vector<DetectionBox> boxes = detect_prepared(
        static_cast<double>(compiled[smallest]->box_height), frame, preparation,
        [&](const cv::Mat& prepared) {
            return detect_frame_models(prepared, set.first().channel_tables(), models, options.threshold, threads,
                                       set.workspaces(), run);
        },
        budget);
    drop_below_min_score(boxes, options.min_score);
    return boxes;
}

}  // namespace

std::vector<DetectionBox> detect(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options) {
    return detect_set(set, frame, options, true);
}

std::vector<DetectionBox> detect_unshared(const ModelSet& set, const cv::Mat& frame, const DetectOptions& options) {
    return detect_set(set, frame, options, false);
}

}  // namespace zelnor
