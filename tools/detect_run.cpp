#include "tools/detect_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "detector/pedestrian_detector.h"
#include "output/box_overlay.h"
#include "output/result_file.h"
#include "tools/input_source.h"
#include "tools/json_detection.h"
#include "tools/output_naming.h"
#include "tools/progress_meter.h"

namespace {

// Annotated videos of inputs that report no frame rate.
constexpr double kFallbackFramesPerSecond = 25.0;

struct InputJob {
    const std::string& input;
    std::string result_path;
    std::string annotated_path;  // "" when not annotating
    bool json = false;
};

void report(const std::string& message) {
    std::fprintf(stderr, "zelnor-detect: %s\n", message.c_str());
}

// Writes the boxes of one image or frame (frame_number < 0: still image).
void write_boxes(const InputJob& job, const std::vector<DetectionBox>& boxes, int frame_number,
                 ResultFileWriter& writer) {
    for (const DetectionBox& box : boxes) {
        writer.write(box, frame_number);
        if (job.json) {
            const std::string line =
                format_json_detection(job.input, frame_number >= 0, frame_number, box) + "\n";
            std::fputs(line.c_str(), stdout);
        }
    }
    if (job.json) std::fflush(stdout);
}

bool run_image(PedestrianDetector& detector, const InputJob& job, cv::Mat& image,
               ResultFileWriter& writer) {
    const std::vector<DetectionBox> boxes = detector.detect(image);
    write_boxes(job, boxes, -1, writer);
    if (job.annotated_path.empty()) return true;
    for (const DetectionBox& box : boxes) draw_box_overlay(image, box);
    bool written = false;
    try {
        written = cv::imwrite(job.annotated_path, image);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) report("could not write the annotated image " + job.annotated_path);
    return written;
}

// Seconds of one detect call, in whole milliseconds as the desktop shows them.
double elapsed_seconds(std::chrono::steady_clock::time_point t0,
                       std::chrono::steady_clock::time_point t1) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count();
    return static_cast<double>(static_cast<int32_t>(ms)) / 1000.0;
}

// Detects on one video frame, writes its lines and, when annotating, the
// frame with label, time and boxes drawn.
class VideoFrameRun {
public:
    VideoFrameRun(PedestrianDetector& detector, const InputJob& job, const InputSource& source)
        : detector_(detector), job_(job), source_(source), annotating_(!job.annotated_path.empty()) {}

    void run(const cv::Mat& retrieved, int32_t frame_number, ResultFileWriter& writer) {
        cv::Mat frame = as_bgr_frame(retrieved);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<DetectionBox> boxes = detector_.detect(frame);
        const auto t1 = std::chrono::steady_clock::now();
        write_boxes(job_, boxes, frame_number, writer);
        if (!annotating_ || !open_annotated(frame.size())) return;
        draw_frame_label(frame, frame_number);
        draw_elapsed_time(frame, elapsed_seconds(t0, t1));
        for (const DetectionBox& box : boxes) draw_box_overlay(frame, box);
        annotated_.write(frame);
    }

    // False when the annotated video could not be written.
    bool ok() const { return ok_; }

private:
    bool open_annotated(cv::Size size) {
        if (annotated_.isOpened()) return true;
        const double fps = source_.frames_per_second > 0 ? source_.frames_per_second
                                                         : kFallbackFramesPerSecond;
        if (annotated_.open(job_.annotated_path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                            size, true)) {
            return true;
        }
        report("could not write the annotated video " + job_.annotated_path);
        annotating_ = false;
        ok_ = false;
        return false;
    }

    PedestrianDetector& detector_;
    const InputJob& job_;
    const InputSource& source_;
    bool annotating_;
    bool ok_ = true;
    cv::VideoWriter annotated_;
};

bool run_video(PedestrianDetector& detector, const InputJob& job, InputSource& source,
               ResultFileWriter& writer, ProgressMeter& progress) {
    VideoFrameRun frame_run(detector, job, source);
    // Frame 1 was grabbed and retrieved when the input was opened; as in the
    // desktop run, a frame is numbered once grabbed, before it is retrieved.
    cv::Mat retrieved = source.first_frame;
    int32_t frame_number = 1;
    while (true) {
        frame_run.run(retrieved, frame_number, writer);
        progress.update(frame_number, source.frame_total);
        if (!source.video.grab()) break;
        ++frame_number;
        if (!source.video.retrieve(retrieved) || retrieved.empty()) break;
    }
    progress.finish();
    return frame_run.ok();
}

// The first input that is the same file as one of the paths ("" paths
// are skipped), or null.
const std::string* first_input_at(const std::vector<std::string>& inputs,
                                  const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        for (const std::string& input : inputs) {
            std::error_code error;
            if (std::filesystem::equivalent(path, input, error)) return &input;
        }
    }
    return nullptr;
}

}  // namespace

int run_detect_inputs(PedestrianDetector& detector, const CliOptions& options,
                      bool show_progress) {
    const std::vector<std::string> names = unique_input_names(options.inputs);
    const size_t count = options.inputs.size();
    bool all_ok = true;
    for (size_t i = 0; i < count; ++i) {
        const std::string& input = options.inputs[i];
        InputSource source;
        std::string problem;
        if (!open_input(input, source, problem)) {
            report("cannot read " + input + ": " + problem + "; skipped");
            all_ok = false;
            continue;
        }
        InputJob job{input, path_in_folder(options.output_dir, result_file_name(names[i], count)),
                     "", options.json};
        if (options.annotate) {
            job.annotated_path = path_in_folder(
                options.output_dir, source.kind == InputKind::image ? annotated_image_name(names[i])
                                                                    : annotated_video_name(names[i]));
        }
        // An output that is one of the inputs would destroy that input.
        const std::string* clobbered = first_input_at(options.inputs, {job.result_path, job.annotated_path});
        if (clobbered != nullptr) {
            report("an output of " + input + " would overwrite the input " + *clobbered + "; skipped");
            all_ok = false;
            continue;
        }
        ResultFileWriter writer(job.result_path);
        if (!writer.is_open()) {
            report("cannot create the result file " + job.result_path + "; " + input + " skipped");
            all_ok = false;
            continue;
        }
        const std::string label = count > 1 ? "[" + std::to_string(i + 1) + "/" +
                                                  std::to_string(count) + "] " + names[i] + ": "
                                            : "";
        ProgressMeter progress(show_progress, label);
        const bool ok = source.kind == InputKind::image
                            ? run_image(detector, job, source.image, writer)
                            : run_video(detector, job, source, writer, progress);
        if (!writer.close()) {
            report("lines were lost while writing " + job.result_path);
            all_ok = false;
        }
        all_ok = all_ok && ok;
    }
    return all_ok ? 0 : 1;
}
