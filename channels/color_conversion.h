#pragma once
// Colour stage: scaled L*u*v* channels of an 8-bit BGR image.
#include <cstdint>

#include "channels/matrix.h"

class PedestrianDetector;
namespace cv { class Mat; }

// Fills the detector's lightness table (1064 entries) and sets its flag.
void build_lightness_table(PedestrianDetector& detector);

// Three matrices (L/270, (u+88)/270, (v+134)/270), image height x width,
// owned by the caller. Builds the lightness table on first use. Pixels are
// read through the row step, so a sub-matrix view works.
MatrixStack* convert_to_luv(PedestrianDetector& detector, const cv::Mat& image);

// The same conversion into existing image-sized matrices; u and v may be
// null when only the lightness is wanted. Rows are shared out over up to
// thread_count threads. The lightness table must have been built.
// One row of width pixels (3 bytes each, BGR) into lightness, u and v rows;
// u_row and v_row may be null. The lightness table must have been built.
void convert_row_to_luv(const PedestrianDetector& detector, const uint8_t* pixels, int32_t width,
                        double* ls_row, double* u_row, double* v_row);

void convert_to_luv_into(const PedestrianDetector& detector, const cv::Mat& image, Matrix& lightness,
                         Matrix* u, Matrix* v, int32_t thread_count);
