#pragma once
// Real frames for the benchmark: still images and evenly spaced frames of
// videos, decoded before any timing starts.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct RealFrames {
    std::vector<cv::Mat> frames;  // 8-bit BGR
    std::string description;      // what they are, for the report
};

// Every input is tried as a still image, then as a video; a video gives
// video_frames frames spread evenly over its length. Inputs that cannot be
// read are named in error and the result is empty.
RealFrames load_real_frames(const std::vector<std::string>& inputs, int video_frames, std::string& error);

// The frames resized (bilinear) to width x height.
std::vector<cv::Mat> resized_frames(const std::vector<cv::Mat>& frames, int width, int height);

// The frames' distinct sizes, "640x480" or "640x480,768x576", for the tables.
std::string size_label(const std::vector<cv::Mat>& frames);
