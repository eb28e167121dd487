#pragma once
// Synthetic training material: grey noise, with or without an easy
// "person" (a dark upright bar with a lighter head), drawn from a seed so
// every test sees the same pixels.
#include <cstdint>

#include <opencv2/core.hpp>

#include "eval/eval_box.h"

namespace zelnor_test {

// width x height 8-bit BGR noise around mid grey.
cv::Mat noise_frame(int width, int height, uint64_t seed);

// Draws the pattern filling box (same proportions as a person box).
void draw_person(cv::Mat& frame, const zelnor::EvalBox& box);

}  // namespace zelnor_test
