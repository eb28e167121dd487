#pragma once
// The image library's named image windows: ShowImage shows an 8-bit image
// (1, 3 or 4 channels, blue-green-red order) in a top-level window of that
// name, creating the window on first use and replacing its picture later.
// Windows live until the program ends.
#include <opencv2/core/mat.hpp>

void ShowImage(const char* window_name, const cv::Mat& image);
