#pragma once
// Everything zelnor-detect writes for one input: the result file, the
// annotated copy (with --annotate) and the JSON lines (with --json).
//
// The files are written to new files in the folders of their final paths (see
// tools/pending_file.h). commit() renames them over the old files only when
// every output of the input was written in full; otherwise, and when the
// object goes without commit(), the temporary files are removed and the old
// files stay as they were. Each failure is reported once on standard error,
// with the system's reason where there is one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "detector/detection_box.h"
#include "output/result_file.h"
#include "tools/pending_file.h"

namespace zelnor {

struct OutputPlan {
    std::string input;            // the input's path as given (for JSON and messages)
    std::string result_path;
    std::string annotated_path;   // "" when not annotating
    bool video = false;
    bool json = false;
    double frames_per_second = 0; // of the annotated video; 0 for the fallback
};

class InputOutputs {
public:
    explicit InputOutputs(OutputPlan plan);
    InputOutputs(const InputOutputs&) = delete;
    InputOutputs& operator=(const InputOutputs&) = delete;

    // False when a file could not be created (already reported).
    bool is_open() const { return open_; }

    // The boxes of a still image (frame_number < 0) or of one video frame.
    void write_boxes(const std::vector<DetectionBox>& boxes, int frame_number);
    // The annotated copy of a still image, or one annotated video frame.
    void write_annotated_image(const cv::Mat& image);
    void write_annotated_frame(const cv::Mat& frame);

    // Puts a copy of the result lines written so far in place at the result
    // path, while the input goes on (the results of a live stream, visible
    // during the stream); false, reported, when that failed.
    bool publish_results_so_far();
    // True once results so far were put in place.
    bool results_published() const { return published_; }

    // False once any output failed; nothing more is written after that.
    bool ok() const { return ok_; }
    // True when standard output failed (already reported).
    bool json_failed() const { return json_failed_; }

    // Closes and checks every output and, when all were written in full,
    // puts them in place. True when the files now hold this input's results.
    bool finish_and_commit();

    const OutputPlan& plan() const { return plan_; }

private:
    void fail(const std::string& message);
    bool close_annotated_video();

    OutputPlan plan_;
    bool open_ = false;
    bool ok_ = true;
    bool json_failed_ = false;
    bool published_ = false;
    PendingFile result_file_;
    std::optional<PendingFile> annotated_file_;
    std::unique_ptr<ResultFileWriter> writer_;
    cv::VideoWriter video_writer_;
    int frames_written_ = 0;
};

}  // namespace zelnor
