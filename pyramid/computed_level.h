#pragma once
// The channels of a computed pyramid level, aggregated by the shrink factor,
// without ever holding the full-resolution stack: the level image is worked
// through in bands of shrink rows, each band's colour and gradient rows are
// computed into a small buffer and summed into their cells at once.
#include <cstdint>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "channels/matrix.h"

namespace cv { class Mat; }

namespace zelnor {

// requires: image 8-bit BGR.
// ensures: element for element the result of compute_channels() followed by
// aggregate_channels(): the same arithmetic on every element, the same
// border replication, the same order of summation. It serves the default
// channel layout (colour input, L*u*v*, one magnitude channel, shrink > 1);
// for any other layout, or a level smaller than one cell, it returns null
// and the caller takes the two-step path. Bands are shared out over up to
// thread_count threads.
// throws: Error when memory runs out.
MatrixStackPtr compute_aggregated_channels(const ChannelLayout& layout, const ChannelTables& tables,
                                           const cv::Mat& image, int32_t shrink, int32_t thread_count);

// The same in pieces, so that the bands of several levels can share one
// parallel pass: whether the band-wise path serves this layout, image and
// shrink; the result stack (its cells unset); and bands [first_band,
// end_band) of it (band k = cell row k), which any threads may compute at
// once for disjoint ranges.
bool aggregated_channels_serve(const ChannelLayout& layout, const cv::Mat& image, int32_t shrink);
MatrixStackPtr allocate_aggregated_channels(const ChannelLayout& layout, const cv::Mat& image, int32_t shrink);
void compute_aggregated_bands(const ChannelLayout& layout, const ChannelTables& tables, const cv::Mat& image,
                              int32_t shrink, int32_t first_band, int32_t end_band, MatrixStack& result);

}  // namespace zelnor
