#pragma once
// One detection: a box in pixels (x to the right, y downwards) and the
// classifier's final score. The window classifier emits it in pixels of a
// pyramid level; detect() returns it in pixels of the frame.
#include <cstdint>

namespace zelnor {

struct DetectionBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    double score = 0.0;
};

}  // namespace zelnor
