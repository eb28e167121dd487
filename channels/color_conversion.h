#pragma once
// Colour stage: scaled L*u*v* channels of an 8-bit BGR image.
#include "channels/matrix.h"

class PedestrianDetector;
namespace cv { class Mat; }

// Fills the detector's lightness table (1064 entries) and sets its flag.
void build_lightness_table(PedestrianDetector& detector);

// Three matrices (L/270, (u+88)/270, (v+134)/270), image height x width,
// owned by the caller. Builds the lightness table on first use. Pixels are
// read through the row step, so a sub-matrix view works.
MatrixStack* convert_to_luv(PedestrianDetector& detector, const cv::Mat& image);
