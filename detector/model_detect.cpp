// detect() with a Model and DetectOptions: the options checked, the memory
// the frame needs held to the budget, the frame prepared, the model's
// compilation for the offset scanned with the threshold (and the boxes
// refined when asked for), and the boxes below the minimum score dropped.
#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/detect_frame.h"
#include "detector/detect_options.h"
#include "detector/frame_preparation.h"
#include "detector/memory_estimate.h"

namespace zelnor {

std::vector<DetectionBox> detect(const Model& model, const cv::Mat& frame, const DetectOptions& options) {
    const std::string problem = options.check(model);
    if (!problem.empty()) throw Error(ErrorKind::invalid_options, "detect: " + problem);
    const std::shared_ptr<const CompiledModel> compiled = model.compiled(options.offset);
    const PyramidSettings settings = model.pyramid_settings(options.padding_for(model));
    const int32_t threads = options.thread_count();
    const FramePreparation preparation{options.min_height, options.border};
    const FrameRun run{options.memory_budget(), options.refine, options.stop};
    const PreparedBudget budget{run.memory_budget, settings, level_cell_bytes(*compiled), threads};
    std::vector<DetectionBox> boxes = detect_prepared(
        static_cast<double>(compiled->box_height), frame, preparation,
        [&](const cv::Mat& prepared) {
            return detect_frame(prepared, settings, model.channel_tables(), *compiled, options.threshold, threads,
                                model.workspaces(), run);
        },
        budget);
    drop_below_min_score(boxes, options.min_score);
    return boxes;
}

}  // namespace zelnor
