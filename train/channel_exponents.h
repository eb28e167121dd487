#pragma once
// Estimation of the power-law exponents the pyramid uses for approximated
// levels. A level between two computed scales takes the channels of the
// larger computed level, resampled, times (t)^-lambda for the scale ratio t,
// with one lambda per channel group (colour, gradient magnitude,
// orientation). lambda is measured, not guessed: every image is resized as
// the pyramid resizes it (bilinear) to the scales 2^(-i/8), i = 1..8, its
// channels are computed, and per group the mean over all pixels and group
// channels is divided by the mean at full size. Those ratios, averaged over
// the images, are fitted by ln(ratio) = -lambda * ln(scale) in least squares
// (through the origin: the ratio is 1 at full size by definition).
#include <cstdint>
#include <vector>

#include "train/model_writer.h"

namespace cv { class Mat; }

namespace zelnor {

// A group whose mean is not positive in some image leaves that image out of
// that group's fit; a group with no usable image gets the exponent 0.
ChannelExponents estimate_channel_exponents(const std::vector<cv::Mat>& images, int32_t thread_count);

}  // namespace zelnor
