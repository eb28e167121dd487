/*
 * Feeds training images to a visitor in bounded batches. One source stays open across consecutive
 * list entries, so frames of the same video are reached by grabbing forward instead of reopening
 * the file. This is why the list should be sorted by source and frame: going back in a video
 * restarts it from the beginning.
 */
#include "train/image_batches.h"

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <system_error>
#include <opencv2/videoio.hpp>

namespace zelnor {

namespace {

// The source being read: a still image, or a video with the number of
// frames grabbed so far.
struct OpenSource {
    std::string path;
    bool is_video = false;
    cv::Mat still;
    cv::VideoCapture video;
    // Also the index of the next frame grab() will deliver: after frame 4 has been read it is 5.
    int grabbed = 0;
};

bool open_source(const std::string& path, OpenSource& source, std::string& error) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed)) {
        error = path + ": no such file";
        return false;
    }
    source.path = path;
    source.grabbed = 0;
    source.video.release();
    source.still = cv::imread(path, cv::IMREAD_COLOR);
    // imread returns an empty matrix for anything it cannot decode as an image, which is the cue
    // to try the path as a video.
    source.is_video = source.still.empty();
    if (source.is_video && !source.video.open(path)) {
        error = path + ": cannot be read as an image or a video";
        return false;
    }
    return true;
}

bool read_frame(OpenSource& source, int frame, cv::Mat& pixels, std::string& error) {
    if (!source.is_video) {
        if (frame != 0) {
            error = source.path + ": a still image has only frame 0, not frame " + std::to_string(frame);
            return false;
        }
        pixels = source.still;
        return true;
    }
    // A frame already passed can only be reached by starting again. This includes asking for the
    // same frame twice, since grabbed is then already one past it.
    if (frame < source.grabbed && !open_source(source.path, source, error)) return false;
    // With 3 frames grabbed and frame 5 wanted, this grabs frames 3, 4 and 5; only the last one is
    // retrieved below.
    while (source.grabbed <= frame) {
        if (!source.video.grab()) {
            error = source.path + ": the video ends before frame " + std::to_string(frame);
            return false;
        }
        ++source.grabbed;
    }
    cv::Mat decoded;
    if (!source.video.retrieve(decoded) || decoded.empty() || decoded.type() != CV_8UC3) {
        error = source.path + ": frame " + std::to_string(frame) + " cannot be decoded";
        return false;
    }
    // The batch outlives this call, so it gets pixels of its own rather than a view of a decoding
    // buffer.
    pixels = decoded.clone();
    return true;
}

}  // namespace

bool for_each_image_batch(const std::vector<TrainingImage>& images, size_t batch_size,
                          const std::function<void(size_t first, const std::vector<cv::Mat>& frames)>& visit,
                          std::string& error) {
    OpenSource source;
    std::vector<cv::Mat> batch;
    size_t first = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        if (source.path != images[i].source && !open_source(images[i].source, source, error)) return false;
        cv::Mat pixels;
        if (!read_frame(source, images[i].frame, pixels, error)) return false;
        batch.push_back(pixels);
        // The last batch may be shorter: 70 images in batches of 32 are visited with first at 0,
        // 32 and 64. A batch_size of 0 behaves like 1.
        if (batch.size() >= batch_size || i + 1 == images.size()) {
            visit(first, batch);
            // The vector is reused, so a visitor must not keep a reference to it after returning.
            batch.clear();
            first = i + 1;
        }
    }
    return true;
}

}  // namespace zelnor
