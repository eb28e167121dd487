#pragma once
// What the picture control shows of a frame.
//
// The control stretches a frame over its client area. A frame at least
// twice the area's width or height is first shrunk (by area averaging) to
// at most the area's size in each direction: the boxes drawn into the frame,
// 2 pixels wide, would otherwise fade below a pixel on screen, so they are
// drawn again, with the same overlay, onto the shrunk copy. The shrunk copy
// also keeps frames whose sides exceed what the display image holds (9999
// pixels) on screen. Any other frame is shown as it is.
#include <vector>

#include <opencv2/core/mat.hpp>

#include "detector/detection_box.h"

// The image to hand to the display image for a `width` x `height` area;
// `boxes` are the frame's detections in frame pixels.
cv::Mat ShownPicture(const cv::Mat& frame, const std::vector<zelnor::DetectionBox>& boxes, int width, int height);
