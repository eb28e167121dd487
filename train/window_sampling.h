#pragma once
// Feature vectors of many windows of a batch of frames, computed in
// parallel and appended in job order, so the result does not depend on the
// thread count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "train/detector_pool.h"
#include "train/sample_set.h"
#include "train/window_geometry.h"

namespace cv { class Mat; }

namespace zelnor {

struct WindowJob {
    size_t frame = 0;  // index into the batch
    WindowPlacement window;
};

void sample_windows(const std::vector<cv::Mat>& frames, const std::vector<WindowJob>& jobs,
                    DetectorPool& pool, int32_t thread_count, SampleSet& samples);

}  // namespace zelnor
