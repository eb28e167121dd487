#pragma once
// Opens a file that a user gave as an input, for zelnor-detect and the
// desktop application alike, so that both accept and refuse the same files.
//
// Only a regular file is read, through one descriptor, and its first bytes
// decide what it is (media/media_signature.h): a still image is decoded
// from the file's bytes by the image library (as cv::imread would, EXIF
// orientation included); a video is opened by the video library's file
// decoder through the descriptor, so that no name is read as a pattern,
// playlist or protocol; anything else is refused as "neither an image nor a
// video". A file that looks like an image but does not decode is refused as
// such and never retried as a video.
//
// Every exception of the decoder libraries (an image header claiming more
// pixels than the image library decodes, memory running out) becomes the
// input's problem; nothing is thrown. The decoders' own messages are kept off
// standard error; when the image decoder reports corrupt data but still
// gives an image, its words are kept in corrupt_data for the caller to warn
// about.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "media/image_completeness.h"

namespace zelnor {

enum class MediaKind { none, image, video };

struct MediaFile {
    MediaKind kind = MediaKind::none;
    cv::Mat image;                            // the still image, 8-bit BGR
    std::unique_ptr<cv::VideoCapture> video;  // the open video, nothing read yet
    // A JPEG or PNG image cut short (media/image_completeness.h), else other.
    ImageFormat cut_format = ImageFormat::other;
    // The image decoder's first words about corrupt data, "" for none.
    std::string corrupt_data;
    // Why kind is none, in words for the user.
    std::string problem;
};

enum class MediaWanted { image_or_video, image_only };

// With image_only a video is refused (kind none) without being opened.
MediaFile open_media_file(const std::string& path, MediaWanted wanted = MediaWanted::image_or_video);

// Decodes the bytes of one image file (for an image that was not read from
// a local file); kind is image or none.
MediaFile decode_image_bytes(const std::vector<uint8_t>& bytes);

// The first message of the decoders' text that says the data is corrupt
// (libjpeg's warnings, libpng's warnings other than about colour profiles),
// without the library's prefix; "" when there is none.
std::string corrupt_data_message(const std::string& decoder_text);

// The message given when the file is neither.
inline constexpr const char* kNotMedia = "neither an image nor a video";

}  // namespace zelnor
