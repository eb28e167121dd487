#pragma once
// Reads the pixels of training images in batches: still images with
// cv::imread, video frames with cv::VideoCapture (the frame index is the
// number of grab() calls before it), so that a pass over hundreds of frames
// holds only one batch in memory. A source is tried as a still image first,
// then as a video.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "train/training_images.h"

namespace cv { class Mat; }

namespace zelnor {

// Calls visit(first, frames) for consecutive runs of images, frames[i]
// holding image first + i as 8-bit BGR, in list order. The list must be
// sorted by source, then frame (as gather_training_images() sorts it).
// Returns false with a message when a source cannot be read or a video has
// no such frame; batches visited before stay visited.
bool for_each_image_batch(const std::vector<TrainingImage>& images, size_t batch_size,
                          const std::function<void(size_t first, const std::vector<cv::Mat>& frames)>& visit,
                          std::string& error);

}  // namespace zelnor
