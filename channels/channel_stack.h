#pragma once
// Assembly of one level's full-resolution channel stack in the layout's
// order: colour channels, gradient magnitude, orientation bins.
#include <cstdint>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "channels/matrix.h"

namespace cv { class Mat; }

namespace zelnor {

// requires: image is 8-bit, three channels (BGR); layout.channel_count >= 1.
// ensures: a new stack of layout.channel_count image-sized matrices. For an
// input kind or colour space that is not implemented
// the fixed message is written to standard output and the channels stay
// zero. Rows are shared out over up to thread_count threads; the values do
// not depend on the count.
// throws: Error when memory runs out.
MatrixStackPtr compute_channels(const ChannelLayout& layout, const ChannelTables& tables,
                                const cv::Mat& image, int32_t thread_count);

}  // namespace zelnor
