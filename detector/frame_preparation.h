#pragma once
// Detection on a prepared copy of the frame, for people the plain scan
// cannot reach, with the boxes mapped back to the frame:
//  - min_height below the window's box height (50 px for the default
//    window) enlarges the frame by box_height / min_height first, so people
//    down to min_height pixels tall are found; it costs about the square of
//    that factor in time and memory;
//  - border adds that share of the frame's height above and below it, and
//    of its width left and right, by repeating the edge pixels, so people
//    who fill the frame's height or are cut by its edges can be found; it
//    costs (1 + 2 * border)^2 in time.
// The default settings prepare nothing: detect_prepared then returns
// exactly detector.detect(frame). Boxes keep their scores; their corners
// are rounded to the nearest frame pixel and may lie outside the frame (a
// person cut by an edge).
//
// With a memory budget, the memory the whole detection needs (the frame,
// its prepared copies and the scan) is estimated first and a frame over
// the budget is refused before anything is allocated for it.
#include <cstdint>
#include <functional>
#include <vector>

#include "detector/detection_box.h"
#include "pyramid/channel_pyramid.h"

namespace cv { class Mat; }

namespace zelnor {

class PedestrianDetector;

struct FramePreparation {
    double min_height = 0.0;  // 0 or at least the box height: no enlarging
    double border = 0.0;      // 0: none; at most 1
};

// The factor the frame is enlarged by (1 when not enlarged), for a window
// whose box is box_height pixels tall at scale 1.
double preparation_scale(double box_height, const FramePreparation& preparation);
double preparation_scale(const PedestrianDetector& detector, const FramePreparation& preparation);

// What the scan of the prepared frame takes, for its memory estimate, and
// the budget it is held to (0: none). Without settings (shrink 0) nothing
// is estimated.
struct PreparedBudget {
    int64_t bytes = 0;
    PyramidSettings settings;
    int64_t cell_bytes = 0;  // level_cell_bytes() of the compiled model (detector/memory_estimate.h)
    int32_t thread_count = 1;
};

// Bytes a cols x rows frame needs for detection with this preparation: the
// frame itself (8-bit BGR), its prepared copies and the scan of the prepared
// frame (detector/memory_estimate.h). INT64_MAX for a frame too large to
// scan.
int64_t estimate_prepared_memory(double box_height, int32_t cols, int32_t rows, const FramePreparation& preparation,
                                 const PreparedBudget& scan);
int64_t estimate_prepared_memory(const PedestrianDetector& detector, int32_t cols, int32_t rows,
                                 const FramePreparation& preparation);

// The preparation around any detection of a frame: detect_frame runs on the
// prepared copy (on the frame itself when nothing is prepared).
// throws: what detect_frame throws; with the scan's settings given, before
// anything is allocated, Error (frame_too_large) for a prepared frame too
// large to scan and Error (over_budget) when estimate_prepared_memory()
// exceeds a budget; Error (out_of_memory) when the copy cannot be had.
using FrameDetection = std::function<std::vector<DetectionBox>(const cv::Mat&)>;
std::vector<DetectionBox> detect_prepared(double box_height, const cv::Mat& frame, const FramePreparation& preparation,
                                          const FrameDetection& detect_frame, const PreparedBudget& budget = {});

// With the detector's fields, memory_budget included.
std::vector<DetectionBox> detect_prepared(const PedestrianDetector& detector, const cv::Mat& frame,
                                          const FramePreparation& preparation);

}  // namespace zelnor
