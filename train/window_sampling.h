#pragma once
// Feature vectors of many windows of a batch of frames, computed in
// parallel with one detector (it is only read) and appended in job order, so
// the result does not depend on the thread count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "train/sample_set.h"
#include "train/window_geometry.h"

namespace cv { class Mat; }

namespace zelnor {

class PedestrianDetector;

struct WindowJob {
    size_t frame = 0;  // index into the batch
    WindowPlacement window;
};

void sample_windows(const std::vector<cv::Mat>& frames, const std::vector<WindowJob>& jobs,
                    const PedestrianDetector& detector, int32_t thread_count, SampleSet& samples);

}  // namespace zelnor
