/*
 * Converts between windows on a pyramid level and boxes in frame pixels, using one shape read from
 * the detector so both directions share the same sizes and offsets.
 */
#include "train/window_geometry.h"

#include "detector/pedestrian_detector.h"
#include "detector/window_box.h"

namespace zelnor {

namespace {
// detect()'s window-to-box mapping, in double precision.
constexpr double kFrameOffset = kBoxFrameOffset;
}  // namespace

WindowShape window_shape_of(const PedestrianDetector& detector) {
    WindowShape shape;
    shape.window_width = detector.window_width;
    shape.window_height = detector.window_height;
    shape.shrink = detector.shrink;
    shape.stride = detector.stride;
    shape.box_width = detector.reported_box_width();
    shape.box_height = detector.reported_box_height();
    shape.box_left_offset = static_cast<double>(kBoxLeftOffset * detector.box_scale);
    shape.box_top_offset = static_cast<double>(kBoxTopOffset * detector.box_scale);
    return shape;
}

EvalBox frame_box_of_window(const WindowPlacement& window, const WindowShape& shape) {
    EvalBox box;
    // The box offset is in level pixels, so it is added before dividing by the scale; the frame
    // offset is added after.
    box.left = (window.left + shape.box_left_offset) / window.scale + kFrameOffset;
    box.top = (window.top + shape.box_top_offset) / window.scale + kFrameOffset;
    box.width = shape.box_width / window.scale;
    box.height = shape.box_height / window.scale;
    return box;
}

// The box height must not be zero, because the scale divides by it.
WindowPlacement window_for_box(const EvalBox& box, const WindowShape& shape) {
    WindowPlacement window;
    window.scale = shape.box_height / box.height;
    const double centre = box.left + box.width / 2.0;
    // The box's own width only locates its centre; the left edge comes from the reported width.
    const double left = centre - shape.box_width / window.scale / 2.0;
    // At scale 0.5 with offsets 6 and 1, left 50 gives 49 * 0.5 - 6 = 18.5.
    window.left = (left - kFrameOffset) * window.scale - shape.box_left_offset;
    window.top = (box.top - kFrameOffset) * window.scale - shape.box_top_offset;
    return window;
}

}  // namespace zelnor
