#pragma once
// Geometry shared by every training sample: where a detection window sits in
// a frame, and the inverse of the mapping detect() uses to turn a window of a
// pyramid level into a box in frame pixels. detect() reports the window whose
// top-left corner is at (x, y) on a level of scale g as the box
//   left = (x + 6k) / g + 1, top = (y + 7k) / g + 1,
//   width = k box_width / g, height = k box_height / g
// for the detector's box scale k (1 for the 32 x 64 window);
// window_for_box() inverts this exactly (without the final rounding), so a
// positive sample is cut where the detector would have to fire for the box.
#include <cstdint>

#include "eval/eval_box.h"

namespace zelnor {

class PedestrianDetector;

// The fixed scan parameters a window depends on, taken from a detector.
struct WindowShape {
    int32_t window_width = 32;
    int32_t window_height = 64;
    int32_t shrink = 4;
    int32_t stride = 4;
    double box_width = 20.5;   // the reported box, box scale applied
    double box_height = 50.0;
    double box_left_offset = 6.0;  // window_box.h, box scale applied
    double box_top_offset = 7.0;
    int32_t cell_columns() const { return window_width / shrink; }
    int32_t cell_rows() const { return window_height / shrink; }
};

WindowShape window_shape_of(const PedestrianDetector& detector);

// One window: the scale g of its pyramid level (level size / frame size), the
// top-left corner in level pixels, whether the sample is mirrored left to
// right, and the factor its pixels are multiplied by (1: as they are).
struct WindowPlacement {
    double scale = 1.0;
    double left = 0.0;
    double top = 0.0;
    bool mirrored = false;
    double brightness = 1.0;
};

// The box detect() reports for the window, before rounding to pixels.
EvalBox frame_box_of_window(const WindowPlacement& window, const WindowShape& shape);

// The window whose reported box has the height and horizontal centre of box
// (its width follows from the detector's box proportions).
WindowPlacement window_for_box(const EvalBox& box, const WindowShape& shape);

}  // namespace zelnor
