#pragma once
// Boxes for suppression tests, and boxes compared bit for bit: the same
// positions, sizes and score bits, in the same order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "detector/detection_box.h"

namespace zelnor_test {

inline zelnor::DetectionBox box(int32_t left, int32_t top, int32_t width, int32_t height, double score) {
    zelnor::DetectionBox b;
    b.left = left;
    b.top = top;
    b.width = width;
    b.height = height;
    b.score = score;
    return b;
}

inline bool same_boxes_bitwise(const std::vector<zelnor::DetectionBox>& a, const std::vector<zelnor::DetectionBox>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].width != b[i].width ||
            a[i].height != b[i].height || std::memcmp(&a[i].score, &b[i].score, sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace zelnor_test
