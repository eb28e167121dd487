// The stage entry points called with a detector (declared with the detector).
#include "channels/channel_stack.h"
#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "detector/level_scan.h"
#include "detector/pedestrian_detector.h"
#include "detector/window_classifier.h"
#include "pyramid/computed_level.h"

namespace zelnor {

// Hands the detector's tables to the overload that takes tables; the type of the first argument
// selects it, so this is no recursion. The other functions here forward in the same way.
MatrixStackPtr convert_to_luv(const PedestrianDetector& detector, const cv::Mat& image) {
    return convert_to_luv(detector.channel_tables(), image);
}

MatrixStackPtr compute_gradient_channels(const PedestrianDetector& detector, const Matrix& source,
                                         int32_t orientation_count) {
    // Only whether the detector has magnitude channels is passed on, not how many: counts of 1 and
    // 3 both give true.
    return compute_gradient_channels(detector.channel_tables(), source, orientation_count,
                                     detector.magnitude_channel_count > 0);
}

MatrixStackPtr compute_channels(const PedestrianDetector& detector, const cv::Mat& image) {
    return compute_channels(detector.channel_layout(), detector.channel_tables(), image, detector.thread_count);
}

MatrixStackPtr compute_aggregated_channels(const PedestrianDetector& detector, const cv::Mat& image,
                                           int32_t shrink) {
    // shrink comes from the caller, while layout, tables and thread count are the detector's at
    // the time of the call.
    return compute_aggregated_channels(detector.channel_layout(), detector.channel_tables(), image, shrink,
                                       detector.thread_count);
}

std::vector<DetectionBox> classify_windows(const PedestrianDetector& detector, const double* level_buffer,
                                           int32_t cols, int32_t rows) {
    // The compiled model is dereferenced here, so the detector must have one before windows are
    // classified, counted or scanned.
    return classify_windows(*detector.compiled_model(), level_buffer, cols, rows, detector.cascade_threshold);
}

int32_t window_column_count(const PedestrianDetector& detector, int32_t cols) {
    return window_column_count(*detector.compiled_model(), cols);
}

std::vector<DetectionBox> scan_levels(const PedestrianDetector& detector,
                                      const std::vector<LevelBuffer>& levels, int32_t image_rows) {
    // The same cascade threshold goes to the whole set of levels, and image_rows is passed through
    // unchanged.
    return scan_levels(*detector.compiled_model(), levels, image_rows, detector.cascade_threshold,
                       detector.thread_count);
}

}  // namespace zelnor
