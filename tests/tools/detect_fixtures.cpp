/*
 * Builds the inputs for detection tests and the output to expect from them. Frames with a simple
 * figure are written as an image or video; the detector is then run directly on the file as read
 * back, so any loss from compression affects the expected boxes too. The resulting boxes, grouped
 * by frame, are turned into result lines for comparison.
 */
#include "detect_fixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "detector/detect_options.h"
#include "detector/model.h"
#include "output/result_file.h"

using namespace zelnor;

std::string model_fixture(const std::string& name) { return ZELNOR_TEST_DATA "/" + name; }

cv::Mat figure_frame(int x) {
    cv::Mat frame(128, 64, CV_8UC3, cv::Scalar(20, 25, 30));
    // A negative x gives the bare background. The figure is 26 pixels wide, so x up to 38 keeps it
    // whole in the 64 columns.
    if (x >= 0) {
        cv::rectangle(frame, cv::Rect(x, 30, 26, 70), cv::Scalar(230, 230, 230), cv::FILLED);
        cv::rectangle(frame, cv::Rect(x + 6, 40, 6, 20), cv::Scalar(120, 120, 120), cv::FILLED);
    }
    return frame;
}

bool write_image(const std::string& path, const cv::Mat& image) { return cv::imwrite(path, image); }

bool write_video(const std::string& path, const std::vector<cv::Mat>& frames) {
    // The first frame sets the video's size, so the others must match it; at(0) throws on an empty
    // list.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0,
                           frames.at(0).size(), true);
    if (!writer.isOpened()) return false;
    for (const cv::Mat& frame : frames) writer.write(frame);
    return true;
}

std::vector<ExpectedBoxes> library_boxes(const std::string& model, float threshold,
                                         float offset, const std::string& input) {
    // The library's defaults for everything else, as a program of its own
    // gets them: the padding the model declares, every thread.
    const ModelPtr loaded = Model::load(model);
    DetectOptions options;
    options.threshold = threshold;
    options.offset = offset;
    std::vector<ExpectedBoxes> frames;
    const cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
    if (!image.empty()) {
        // Frame number -1 marks a still image; video frames count from 1.
        frames.push_back({-1, detect(*loaded, image, options)});
        return frames;
    }
    cv::VideoCapture video(input);
    cv::Mat frame;
    for (int n = 1; video.grab() && video.retrieve(frame) && !frame.empty(); ++n) {
        frames.push_back({n, detect(*loaded, frame, options)});
    }
    return frames;
}

std::string result_text(const std::vector<ExpectedBoxes>& frames) {
    std::string text;
    for (const ExpectedBoxes& frame : frames) {
        for (const DetectionBox& box : frame.boxes) {
            text += format_result_line(box, frame.frame_number) + "\n";
        }
    }
    return text;
}
