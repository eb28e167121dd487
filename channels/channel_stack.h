#pragma once
// Assembly of one level's full-resolution channel stack: colour channels,
// gradient magnitude, orientation bins.
#include "channels/matrix.h"

class PedestrianDetector;
namespace cv { class Mat; }

// channel_count matrices, image height x width, owned by the caller.
MatrixStack* compute_channels(PedestrianDetector& detector, const cv::Mat& image);
