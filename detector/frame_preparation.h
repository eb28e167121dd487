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
#include <cstdint>
#include <vector>

#include "detector/detection_box.h"

namespace cv { class Mat; }

namespace zelnor {

class PedestrianDetector;

struct FramePreparation {
    double min_height = 0.0;  // 0 or at least the box height: no enlarging
    double border = 0.0;      // 0: none; at most 1
};

// The factor the frame is enlarged by (1 when not enlarged).
double preparation_scale(const PedestrianDetector& detector, const FramePreparation& preparation);

// Bytes a cols x rows frame needs for detection with this preparation: the
// frame itself (8-bit BGR), its prepared copies and the scan of the prepared
// frame (detector/memory_estimate.h). INT64_MAX for a frame too large to
// scan.
int64_t estimate_prepared_memory(const PedestrianDetector& detector, int32_t cols, int32_t rows,
                                 const FramePreparation& preparation);

// throws: as detector.detect(); Error (over_budget) before anything is
// allocated when estimate_prepared_memory() exceeds detector.memory_budget,
// Error (frame_too_large) for a prepared copy beyond 2^31 - 1 pixels a side.
std::vector<DetectionBox> detect_prepared(const PedestrianDetector& detector, const cv::Mat& frame,
                                          const FramePreparation& preparation);

}  // namespace zelnor
