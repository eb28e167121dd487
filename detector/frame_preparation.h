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
#include <functional>
#include <vector>

#include "detector/detection_box.h"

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

// The preparation around any detection of a frame: detect_frame runs on the
// prepared copy (on the frame itself when nothing is prepared).
using FrameDetection = std::function<std::vector<DetectionBox>(const cv::Mat&)>;
std::vector<DetectionBox> detect_prepared(double box_height, const cv::Mat& frame, const FramePreparation& preparation,
                                          const FrameDetection& detect_frame);

std::vector<DetectionBox> detect_prepared(const PedestrianDetector& detector, const cv::Mat& frame,
                                          const FramePreparation& preparation);

}  // namespace zelnor
