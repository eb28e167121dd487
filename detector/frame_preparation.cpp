/*
 * Wraps a detection in three stages: a size and memory check, the making of an enlarged and
 * bordered copy, and the mapping of the found boxes back to the frame. The forms taking a detector
 * read its box height, settings and budget and hand over to the general forms. The scale and the
 * clamped border share come from the same two helpers in the estimate and in the preparation, and
 * the estimate repeats the rounding of the real copy. A change to how the copy is sized must
 * therefore be made in both places.
 */
#include "detector/frame_preparation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "base/error.h"
#include "detector/memory_estimate.h"
#include "detector/pedestrian_detector.h"

namespace zelnor {

// The result is never below 1, so frames are not shrunk. A zero, negative or NaN min_height fails
// the comparisons and gives 1. A box height of 50 with min_height 25 gives 2.
double preparation_scale(double box_height, const FramePreparation& preparation) {
    return preparation.min_height > 0.0 && preparation.min_height < box_height ? box_height / preparation.min_height
                                                                               : 1.0;
}

double preparation_scale(const PedestrianDetector& detector, const FramePreparation& preparation) {
    return preparation_scale(static_cast<double>(detector.reported_box_height()), preparation);
}

namespace {

// Clamps to 0..1. The order also deals with NaN: fmax returns its other operand, so a NaN border
// counts as 0.
double border_share(const FramePreparation& preparation) {
    return std::fmin(std::fmax(preparation.border, 0.0), 1.0);
}

// The side of the prepared copy: enlarged as cv::resize rounds it (to
// nearest, ties to even), then the border, rounded as detect_prepared()
// rounds it, added on both ends.
double prepared_side(int32_t side, double scale, double border) {
    // Worked in double, so an oversized side can still be compared with the int32 limit later.
    // Side 101 at scale 1.5 gives 151.5, rounded to 152; a border of 0.1 adds 15 at each end,
    // making 182.
    const double enlarged = std::nearbyint(side * scale);
    return enlarged + 2.0 * std::round(border * enlarged);
}

PreparedBudget budget_of(const PedestrianDetector& detector) {
    return {detector.memory_budget, detector.pyramid_settings(), level_cell_bytes(*detector.compiled_model()),
            detector.thread_count};
}

}  // namespace

int64_t estimate_prepared_memory(double box_height, int32_t cols, int32_t rows, const FramePreparation& preparation,
                                 const PreparedBudget& scan) {
    const double scale = preparation_scale(box_height, preparation);
    const double border = border_share(preparation);
    const double width = prepared_side(cols, scale, border);
    const double height = prepared_side(rows, scale, border);
    // At least 1, so unset settings cannot cause a division by zero below.
    const double shrink = std::max(scan.settings.shrink, 1);
    const double level0_cells = static_cast<double>(scan.settings.channels.channel_count) *
                                (std::floor(height / shrink) + 1 + 2.0 * scan.settings.padding.cells_y) *
                                (std::floor(width / shrink) + 1 + 2.0 * scan.settings.padding.cells_x);
    // Must come before the casts of width and height to int32_t below, which would be undefined
    // for larger values.
    if (width > INT32_MAX || height > INT32_MAX || level0_cells > INT32_MAX) return INT64_MAX;
    // The frame, and the enlarged copy and the bordered one, which exist
    // together for a moment; the scan then runs on the last of them.
    const double frame = static_cast<double>(cols) * rows * 3.0;
    const double enlarged = scale != 1.0 ? std::nearbyint(cols * scale) * std::nearbyint(rows * scale) * 3.0 : 0.0;
    const double bordered = border > 0.0 ? width * height * 3.0 : 0.0;
    return static_cast<int64_t>(frame + enlarged + bordered) +
           estimate_scan_memory(scan.settings, scan.cell_bytes, static_cast<int32_t>(width),
                                static_cast<int32_t>(height), scan.thread_count);
}

int64_t estimate_prepared_memory(const PedestrianDetector& detector, int32_t cols, int32_t rows,
                                 const FramePreparation& preparation) {
    return estimate_prepared_memory(static_cast<double>(detector.reported_box_height()), cols, rows, preparation,
                                    budget_of(detector));
}

std::vector<DetectionBox> detect_prepared(const PedestrianDetector& detector, const cv::Mat& frame,
                                          const FramePreparation& preparation) {
    return detect_prepared(
        static_cast<double>(detector.reported_box_height()), frame, preparation,
        [&detector](const cv::Mat& prepared) { return detector.detect(prepared); }, budget_of(detector));
}

std::vector<DetectionBox> detect_prepared(double box_height, const cv::Mat& frame, const FramePreparation& preparation,
                                          const FrameDetection& detect_frame, const PreparedBudget& budget) {
    const double scale = preparation_scale(box_height, preparation);
    const double border = border_share(preparation);
    // Exact comparison works here because an unused scale is the literal 1.0 and an unused border
    // is clamped to 0.
    const bool plain = scale == 1.0 && border == 0.0;
    // With the scan's settings given, a frame too large to scan or over the
    // budget is refused before it is prepared.
    if (budget.settings.shrink > 0 && !frame.empty() && frame.type() == CV_8UC3) {
        const double width = prepared_side(frame.cols, scale, border);
        const double height = prepared_side(frame.rows, scale, border);
        std::string what =
            "detection in a " + std::to_string(frame.cols) + "x" + std::to_string(frame.rows) + " frame";
        if (!plain) {
            what += std::string(scale == 1.0 ? " bordered" : border == 0.0 ? " enlarged" : " enlarged and bordered") +
                    " to " + std::to_string(static_cast<int64_t>(width)) + "x" +
                    std::to_string(static_cast<int64_t>(height));
        }
        // The frame's own pixels count too, as they do for a caller that
        // reads a file to detect in it.
        const int64_t needed = estimate_prepared_memory(box_height, frame.cols, frame.rows, preparation, budget);
        // INT64_MAX marks an unscannable frame, so it is tested ahead of the budget and refused
        // even when no budget is set.
        if (needed == INT64_MAX) throw Error(ErrorKind::frame_too_large, what + " is too large to scan");
        check_memory_budget(needed, budget.bytes, what);
    }
    // Placed after the check, so an unprepared frame is held to the budget too.
    if (plain) return detect_frame(frame);
    if (frame.empty()) return {};

    // Shares the caller's pixels until a step below replaces it. A border that rounds to 0 pixels
    // at scale 1 thus passes the frame on uncopied.
    cv::Mat prepared = frame;
    int rows = 0;
    int cols = 0;
    try {
        if (scale != 1.0) cv::resize(frame, prepared, cv::Size(), scale, scale, cv::INTER_LINEAR);
        // Taken from the enlarged size, since prepared may have been replaced just above; lround
        // rounds halves away from zero, as std::round does in prepared_side().
        rows = static_cast<int>(std::lround(border * prepared.rows));
        cols = static_cast<int>(std::lround(border * prepared.cols));
        if (rows > 0 || cols > 0) {
            cv::Mat padded;
            cv::copyMakeBorder(prepared, padded, rows, rows, cols, cols, cv::BORDER_REPLICATE);
            prepared = padded;
        }
    } catch (const cv::Exception&) {
        // OpenCV reports a copy it cannot allocate as its own exception.
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
    // Outside the try block, so exceptions from the detection itself reach the caller unchanged.
    std::vector<DetectionBox> boxes = detect_frame(prepared);
    for (DetectionBox& box : boxes) {
        // The border is subtracted before dividing because it was added after enlarging.
        const double left = (box.left - cols) / scale;
        const double top = (box.top - rows) / scale;
        const double right = (box.left + box.width - cols) / scale;
        const double bottom = (box.top + box.height - rows) / scale;
        box.left = static_cast<int32_t>(std::lround(left));
        box.top = static_cast<int32_t>(std::lround(top));
        // Taken from the rounded corners, not from the scaled width, so that the right edge stays
        // at its nearest pixel. With scale 2, cols 20, left 31 and width 41, the edges are 5.5 and
        // 26, giving left 6 and width 20; rounding 20.5 by itself would give 21 and move the edge
        // to 27.
        box.width = static_cast<int32_t>(std::lround(right)) - box.left;
        box.height = static_cast<int32_t>(std::lround(bottom)) - box.top;
    }
    return boxes;
}

}  // namespace zelnor
