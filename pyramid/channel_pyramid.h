#pragma once
// ChannelPyramid: the channel stacks of one frame, one per scale, full size
// first. It owns nothing by itself: whoever holds it releases every stack
// with free_channel_pyramid() (or free_matrix_stack() on each).
#include <vector>

#include "channels/matrix.h"

using ChannelPyramid = std::vector<MatrixStack*>;

// Releases every level and empties the pyramid.
void free_channel_pyramid(ChannelPyramid& pyramid);
