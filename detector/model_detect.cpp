// detect() with a Model and DetectOptions, and the detection with several
// models that it shares with a ModelSet's: the options checked, the memory
// the frame needs held to the budget, the frame prepared, each model's
// compilation for the offset scanned with its threshold (and the boxes
// refined when asked for), and the boxes below the minimum score dropped.
#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/detect_frame.h"
#include "detector/detect_models.h"
#include "detector/frame_preparation.h"
#include "detector/memory_estimate.h"
#include "detector/model_set.h"

namespace zelnor {

std::vector<DetectionBox> detect_models(const std::vector<ScaledModel>& models, const cv::Mat& frame,
                                        const DetectOptions& options, WorkspacePool& workspaces,
                                        bool share_levels) {
    std::vector<std::shared_ptr<const CompiledModel>> compiled;
    std::vector<FrameModel> frame_models;
    // The model with the smallest box (the smallest window, so the most
    // levels) decides the enlargement for min_height and bounds the memory
    // of the shared levels.
    size_t smallest = 0;
    int64_t cell_bytes = 0;
    for (size_t m = 0; m < models.size(); ++m) {
        const Model& model = *models[m].model;
        compiled.push_back(model.compiled(options.offset));
        frame_models.push_back({compiled.back().get(), model.pyramid_settings(options.padding_for(model)),
                                member_threshold(options.threshold, models[m].score_scale), models[m].score_scale});
        cell_bytes += level_cell_bytes(*compiled.back());
        if (compiled.back()->box_height < compiled[smallest]->box_height) smallest = m;
    }
    const int32_t threads = options.thread_count();
    const FramePreparation preparation{options.min_height, options.border};
    const FrameRun run{options.memory_budget(), options.refine, options.stop, share_levels};
    const PreparedBudget budget{run.memory_budget, frame_models[smallest].settings, cell_bytes, threads};
    std::vector<DetectionBox> boxes = detect_prepared(
        static_cast<double>(compiled[smallest]->box_height), frame, preparation,
        [&](const cv::Mat& prepared) {
            return detect_frame_models(prepared, models.front().model->channel_tables(), frame_models,
                                       options.threshold, threads, workspaces, run);
        },
        budget);
    drop_below_min_score(boxes, options.min_score);
    return boxes;
}

std::vector<DetectionBox> detect(const Model& model, const cv::Mat& frame, const DetectOptions& options) {
    const std::string problem = options.check(model);
    if (!problem.empty()) throw Error(ErrorKind::invalid_options, "detect: " + problem);
    return detect_models({{&model, 1.0}}, frame, options, model.workspaces());
}

}  // namespace zelnor
