#pragma once
// Deterministic 8-bit BGR test frames: coarse blocks with noise, so every
// colour and gradient channel varies and every orientation bin is used.
#include <opencv2/core.hpp>

#include <cstdint>
#include <random>

namespace zelnor_test {

inline cv::Mat random_frame(int32_t width, int32_t height, uint32_t seed) {
    cv::Mat frame(height, width, CV_8UC3);
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width * 3; ++j) {
            const int base = ((i / 9) * 41 + (j / 13) * 67) & 255;
            frame.ptr<uint8_t>(i)[j] = static_cast<uint8_t>((base + (rng() % 48)) & 255);
        }
    return frame;
}

}  // namespace zelnor_test
