#pragma once
// Drawing of detections onto a frame, shared by the command line and the
// desktop application: a yellow rectangle of thickness 2 per box with its
// score ("%.4f", red, small font) above it; for videos the frame label
// ("# %05d") and for videos and the camera the detection time ("%.4f s"),
// both red in the large font.
#include "detector/detection_box.h"

namespace cv { class Mat; }

namespace zelnor {

void draw_box_overlay(cv::Mat& frame, const DetectionBox& box);
// The rectangle of the overlay alone, without the score.
void draw_box_outline(cv::Mat& frame, const DetectionBox& box);
void draw_frame_label(cv::Mat& frame, int frame_number);
void draw_elapsed_time(cv::Mat& frame, double seconds);

}  // namespace zelnor
