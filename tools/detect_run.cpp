#include "tools/detect_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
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

bool run_video(PedestrianDetector& detector, const InputJob& job, InputSource& source,
               ResultFileWriter& writer, ProgressMeter& progress) {
    bool ok = true;
    cv::VideoWriter annotated;
    bool annotating = !job.annotated_path.empty();
    int32_t frame_number = 0;
    cv::Mat retrieved;
    while (source.video.grab()) {
        ++frame_number;
        if (!source.video.retrieve(retrieved) || retrieved.empty()) break;
        cv::Mat frame = as_bgr_frame(retrieved);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<DetectionBox> boxes = detector.detect(frame);
        const auto t1 = std::chrono::steady_clock::now();
        write_boxes(job, boxes, frame_number, writer);
        if (annotating) {
            if (!annotated.isOpened()) {
                const double fps = source.frames_per_second > 0 ? source.frames_per_second
                                                                : kFallbackFramesPerSecond;
                const bool opened = annotated.open(job.annotated_path,
                                                   cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                                                   fps, frame.size(), true);
                if (!opened) {
                    report("could not write the annotated video " + job.annotated_path);
                    annotating = false;
                    ok = false;
                }
            }
            if (annotating) {
                draw_frame_label(frame, frame_number);
                draw_elapsed_time(frame, elapsed_seconds(t0, t1));
                for (const DetectionBox& box : boxes) draw_box_overlay(frame, box);
                annotated.write(frame);
            }
        }
        progress.update(frame_number, source.frame_total);
    }
    progress.finish();
    return ok;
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
        if (!open_input(input, source)) {
            report("cannot read " + input + " as an image or a video; skipped");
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
