#pragma once
// The benchmark's input frame: a deterministic synthetic 8-bit BGR street-like
// image (smooth colour gradients, a few solid shapes, pixel noise from a
// fixed seed), so that every run and machine times the same work.
#include <cstdint>

#include <opencv2/core.hpp>

cv::Mat synthetic_frame(int width, int height, uint64_t seed);
