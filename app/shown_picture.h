#pragma once
// What the picture control shows of a frame.
//
// The control stretches a frame over its client area, averaging pixels
// where it shrinks. A frame more than four times the area's width or height
// would keep less than half of its 2-pixel box lines there, so it is first
// shrunk (by area averaging) to at most the area's size in each direction,
// and the rectangles of its boxes are drawn again, as wide and in the same
// colour, onto the shrunk copy. So is a frame with a side beyond what the
// display image holds (9999 pixels). Any other frame is shown as it is.
#include <vector>

#include <opencv2/core/mat.hpp>

#include "detector/detection_box.h"

// The image to hand to the display image for a `width` x `height` area;
// `boxes` are the frame's detections in frame pixels.
cv::Mat ShownPicture(const cv::Mat& frame, const std::vector<zelnor::DetectionBox>& boxes, int width, int height);
