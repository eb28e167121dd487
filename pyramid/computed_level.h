#pragma once
// The channels of a computed pyramid level, aggregated by the shrink factor,
// without ever holding the full-resolution stack: the level image is worked
// through in bands of shrink rows, each band's colour and gradient rows are
// computed into a small buffer and summed into their cells at once.
//
// The result is element for element the one of compute_channels() followed
// by aggregate_channels(): the same arithmetic on every element, the same
// border replication, the same order of summation. It serves the default
// channel layout (colour input, L*u*v*, one magnitude channel, shrink > 1);
// for any other layout, or a level smaller than one cell, it returns null
// and the caller takes the two-step path.
#include <cstdint>

#include "channels/matrix.h"

class PedestrianDetector;
namespace cv { class Mat; }

MatrixStack* compute_aggregated_channels(PedestrianDetector& detector, const cv::Mat& image,
                                         int32_t shrink);
