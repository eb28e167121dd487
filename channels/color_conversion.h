#pragma once
// Colour stage: scaled L*u*v* channels of an 8-bit BGR image.
//
// Channel 0 is the scaled lightness L*/270, channel 1 (u* + 88)/270, channel 2
// (v* + 134)/270. Pixels are read through the image's row step, so a
// sub-matrix view gives the same values as its copy; padding bytes at the
// end of a row are never read. Every routine only reads the tables.
#include <cstdint>

#include "channels/channel_tables.h"
#include "channels/matrix.h"

namespace cv { class Mat; }

namespace zelnor {

// requires: image is 8-bit, three channels (BGR).
// ensures: a new stack of three image-sized matrices (lightness, u, v).
// throws: Error when the stack cannot be allocated.
MatrixStackPtr convert_to_luv(const ChannelTables& tables, const cv::Mat& image);

// One row of width pixels (3 bytes each, BGR) into lightness, u and v rows
// of width elements; u_row and v_row may be null when only the lightness is
// wanted.
void convert_row_to_luv(const ChannelTables& tables, const uint8_t* pixels, int32_t width,
                        double* ls_row, double* u_row, double* v_row);

// The same conversion into existing image-sized matrices; u and v may be
// null when only the lightness is wanted. Rows are shared out over up to
// thread_count threads; the values do not depend on the count.
void convert_to_luv_into(const ChannelTables& tables, const cv::Mat& image, Matrix& lightness,
                         Matrix* u, Matrix* v, int32_t thread_count);

}  // namespace zelnor
