#pragma once
// The file chosen with "Load Data", opened for a run or a preview exactly as
// zelnor-detect opens its inputs (media/media_file.h): by its content a
// still image or a video, anything else refused with the reason; no decoder
// failure escapes as an exception.
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "media/media_file.h"
#include "platform/capture.h"

struct FileInput {
    cv::Mat image;                     // the still image, or empty
    std::unique_ptr<Capture> capture;  // the video, or null
    std::string problem;               // why both are empty
};

FileInput OpenFileInput(const char* path, zelnor::MediaWanted wanted = zelnor::MediaWanted::image_or_video);

// The dialog's loading-error message, with the reason on a second line when
// a chosen file was refused ("" for none).
std::string LoadingErrorText(const std::string& problem);
