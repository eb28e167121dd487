#include "detector/frame_preparation.h"

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "detector/pedestrian_detector.h"

namespace zelnor {

double preparation_scale(double box_height, const FramePreparation& preparation) {
    return preparation.min_height > 0.0 && preparation.min_height < box_height ? box_height / preparation.min_height
                                                                               : 1.0;
}

double preparation_scale(const PedestrianDetector& detector, const FramePreparation& preparation) {
    return preparation_scale(static_cast<double>(detector.reported_box_height()), preparation);
}

std::vector<DetectionBox> detect_prepared(const PedestrianDetector& detector, const cv::Mat& frame,
                                          const FramePreparation& preparation) {
    return detect_prepared(static_cast<double>(detector.reported_box_height()), frame, preparation,
                           [&detector](const cv::Mat& prepared) { return detector.detect(prepared); });
}

std::vector<DetectionBox> detect_prepared(double box_height, const cv::Mat& frame, const FramePreparation& preparation,
                                          const FrameDetection& detect_frame) {
    const double scale = preparation_scale(box_height, preparation);
    const double border = std::fmin(std::fmax(preparation.border, 0.0), 1.0);
    if (scale == 1.0 && border == 0.0) return detect_frame(frame);
    if (frame.empty()) return {};

    cv::Mat prepared = frame;
    if (scale != 1.0) cv::resize(frame, prepared, cv::Size(), scale, scale, cv::INTER_LINEAR);
    const int rows = static_cast<int>(std::lround(border * prepared.rows));
    const int cols = static_cast<int>(std::lround(border * prepared.cols));
    if (rows > 0 || cols > 0) {
        cv::Mat padded;
        cv::copyMakeBorder(prepared, padded, rows, rows, cols, cols, cv::BORDER_REPLICATE);
        prepared = padded;
    }
    std::vector<DetectionBox> boxes = detect_frame(prepared);
    for (DetectionBox& box : boxes) {
        const double left = (box.left - cols) / scale;
        const double top = (box.top - rows) / scale;
        const double right = (box.left + box.width - cols) / scale;
        const double bottom = (box.top + box.height - rows) / scale;
        box.left = static_cast<int32_t>(std::lround(left));
        box.top = static_cast<int32_t>(std::lround(top));
        box.width = static_cast<int32_t>(std::lround(right)) - box.left;
        box.height = static_cast<int32_t>(std::lround(bottom)) - box.top;
    }
    return boxes;
}

}  // namespace zelnor
