#pragma once
// The detection behind both detect(model) and detect(set): options already
// checked, every model's compilation for the offset, one prepared frame for
// all, each model scanned with its own threshold, and the boxes below the
// minimum score dropped.
#include <vector>

#include "detector/detect_options.h"
#include "detector/detect_workspace.h"
#include "detector/detection_box.h"
#include "detector/model.h"

namespace cv { class Mat; }

namespace zelnor {

// A model of a detection and the factor that puts its scores on the common
// scale.
struct ScaledModel {
    const Model* model = nullptr;
    double score_scale = 1.0;
};

// requires: models not empty; options.check() empty for every model.
// ensures: as detect(set, frame, options) for a set of these models; for one
// model of scale 1, exactly detect(*model, frame, options). share_levels as
// FrameRun's.
std::vector<DetectionBox> detect_models(const std::vector<ScaledModel>& models, const cv::Mat& frame,
                                        const DetectOptions& options, WorkspacePool& workspaces,
                                        bool share_levels = true);

}  // namespace zelnor
