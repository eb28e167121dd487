#include "tools/detect_run.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "base/error.h"
#include "detector/detect_options.h"
#include "detector/model_set.h"
#include "output/annotation.h"
#include "output/detection_clock.h"
#include "tools/frame_prefetch.h"
#include "tools/input_outputs.h"
#include "tools/input_source.h"
#include "tools/interrupt.h"
#include "tools/live_input.h"
#include "cli/output_naming.h"
#include "tools/progress_meter.h"

namespace zelnor {

namespace {

void report(const std::string& message) {
    std::fprintf(stderr, "zelnor-detect: %s\n", message.c_str());
}

bool is_out_of_memory(const std::exception& e) {
    const auto* opencv = dynamic_cast<const cv::Exception*>(&e);
    return dynamic_cast<const std::bad_alloc*>(&e) != nullptr || (opencv != nullptr && opencv->code == cv::Error::StsNoMem);
}

// What one input gave, for its summary line.
struct InputTally {
    int frames = 0;
    size_t boxes = 0;
    bool cut_short = false;  // the input ended before its announced end
    bool stalled = false;    // a live input stopped delivering frames
    bool one_frame_stream = false;  // a stream address gave one frame and ended
};

// How one video is read: its frame limit and, for a live input, when it
// counts as stalled and how often its results so far are put in place.
struct VideoReading {
    int64_t max_frames = 0;
    double stall_seconds = 0;
    double update_seconds = 0;
};

// Frames the run will read, 0 when unknown: the video's count, or the frame
// limit when that is fewer or the count is unknown.
int frames_to_read(int frame_total, int64_t max_frames) {
    if (max_frames <= 0) return frame_total;
    const int limit = max_frames < INT32_MAX ? static_cast<int>(max_frames) : INT32_MAX;
    return frame_total > 0 && frame_total < limit ? frame_total : limit;
}

void run_image(const ModelSet& model, const DetectOptions& detection, cv::Mat& image, AnnotationStyle style,
               InputOutputs& outputs, InputTally& tally) {
    const std::vector<DetectionBox> boxes = detect(model, image, detection);
    tally.frames = 1;
    tally.boxes = boxes.size();
    if (interrupt_requested()) return;
    outputs.write_boxes(boxes, -1);
    if (outputs.plan().annotated_path.empty()) return;
    draw_annotation(image, boxes, style);
    outputs.write_annotated_image(image);
}

// The boxes of one video frame written out, and drawn on it for the
// annotated copy.
void record_video_frame(cv::Mat& frame, const std::vector<DetectionBox>& boxes, double seconds,
                        int32_t frame_number, AnnotationStyle style, InputOutputs& outputs, InputTally& tally) {
    tally.frames = frame_number;
    tally.boxes += boxes.size();
    outputs.write_boxes(boxes, frame_number);
    if (outputs.plan().annotated_path.empty()) return;
    draw_annotation(frame, boxes, style, FrameCaption{frame_number, seconds});
    outputs.write_annotated_frame(frame);
}

// A container's frame count may be an estimate from its duration, one frame
// off; more frames missing than that means the file was cut.
constexpr int kFrameCountTolerance = 1;

void run_video(const ModelSet& model, const DetectOptions& detection, InputSource& source, AnnotationStyle style,
               InputOutputs& outputs, ProgressMeter& progress, InputTally& tally, const VideoReading& reading) {
    using Clock = std::chrono::steady_clock;
    const int64_t max_frames = reading.max_frames;
    const int total = frames_to_read(source.frame_total, max_frames);
    const bool live = source.live != LiveKind::none;
    auto last_update = Clock::now();
    double previous_read_seconds = 0;  // of the frame before the last read
    // Frame 1 was grabbed and retrieved when the input was opened; as in the
    // desktop run, a frame is numbered once grabbed, before it is retrieved.
    cv::Mat retrieved = source.first_frame;
    int32_t frame_number = 1;
    bool ended = false;  // the video gave no further frame
    double slowest_last_read = 0;
    FramePrefetch prefetch(*source.video);
    while (outputs.ok() && !interrupt_requested()) {
        const bool last = max_frames > 0 && frame_number >= max_frames;
        // The next frame is decoded while this one is detected; nothing else
        // is written meanwhile, so the decoder's quieting hides no message.
        if (!last) prefetch.start();
        cv::Mat frame = as_bgr_frame(retrieved);
        const auto t0 = DetectionClock::now();
        const std::vector<DetectionBox> boxes = detect(model, frame, detection);
        const auto t1 = DetectionClock::now();
        PrefetchedFrame next;
        if (!last) next = prefetch.take();
        record_video_frame(frame, boxes, detection_seconds(t0, t1), frame_number, style, outputs, tally);
        progress.update(frame_number, total);
        const auto now = Clock::now();
        if (live && reading.update_seconds > 0 &&
            std::chrono::duration<double>(now - last_update).count() >= reading.update_seconds) {
            outputs.publish_results_so_far();
            last_update = now;
        }
        if (last) break;
        ended = next.ended;
        if (ended) {
            slowest_last_read = std::max(previous_read_seconds, next.seconds);
            break;
        }
        previous_read_seconds = next.seconds;
        ++frame_number;
        retrieved = next.frame;
    }
    progress.finish();
    tally.stalled = ended && live && !interrupt_requested() && live_input_stalled(source, reading.stall_seconds, slowest_last_read);
    // A stalled stream is reported as such, whatever its container announced.
    tally.cut_short = ended && !tally.stalled && source.frame_total > 0 &&
                      tally.frames + kFrameCountTolerance < source.frame_total;
    tally.one_frame_stream = ended && !tally.stalled && source.live == LiveKind::network && tally.frames == 1;
}

// The first of the protected paths that is the same file as one of the
// outputs ("" outputs are skipped), or null.
const std::string* first_clobbered(const std::vector<std::string>& protected_paths,
                                   const std::vector<std::string>& outputs) {
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        for (const std::string& path : protected_paths) {
            std::error_code error;
            if (std::filesystem::equivalent(output, path, error)) return &path;
        }
    }
    return nullptr;
}

// What the result path holds after an input failed: its old results, or
// the results so far of a live input that were already put in place.
std::string kept_results(const InputOutputs& outputs) {
    return outputs.results_published() ? "its results up to the last update are kept" : "its old results are kept";
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_summary(const InputOutputs& outputs, const InputTally& tally) {
    const OutputPlan& plan = outputs.plan();
    std::string found = plan.video ? count_of(static_cast<size_t>(tally.frames), "frame", "frames") + ", " +
                                         count_of(tally.boxes, "box", "boxes")
                                   : count_of(tally.boxes, "person", "people");
    std::string where = plan.result_path;
    if (!plan.annotated_path.empty()) where += ", " + plan.annotated_path;
    std::fprintf(stderr, "%s: %s -> %s\n", plan.input.c_str(), found.c_str(), where.c_str());
}

void report_cut_short(const InputSource& source, const std::string& input, const InputTally& tally) {
    if (source.kind == InputKind::image && source.cut_image_format == ImageFormat::other) {
        report("warning: " + input + " holds corrupt data (the decoder says: " + source.corrupt_data + "); " +
               "its boxes come from what could be decoded");
    } else if (source.kind == InputKind::image) {
        const char* missing = source.cut_image_format == ImageFormat::png ? "the PNG file has no end chunk"
                                                                          : "the JPEG file has no end marker";
        report("warning: " + input + " is cut short (" + missing + "); " +
               "its boxes come from the part that could be decoded");
    } else {
        report("warning: " + input + " ends after frame " + std::to_string(tally.frames) + " of the " +
               std::to_string(source.frame_total) + " frames its container announces; it is probably cut short");
    }
}

}  // namespace

int run_detect_inputs(const ModelSet& model, const CliOptions& options, const std::vector<std::string>& model_paths,
                      bool show_progress) {
    install_interrupt_handlers();
    // Ctrl-C also gives up the frame that is being detected.
    DetectOptions detection = options.detection;
    detection.stop = &interrupt_flag();
    // A camera is the last input, named camera<N>.
    std::vector<std::string> inputs = options.inputs;
    if (options.camera >= 0) inputs.push_back(camera_input_name(options.camera));
    const size_t camera_slot = options.camera >= 0 ? inputs.size() - 1 : inputs.size();
    const std::vector<std::string> names = unique_input_names(inputs);
    std::vector<std::string> protected_paths = options.inputs;
    protected_paths.insert(protected_paths.end(), model_paths.begin(), model_paths.end());
    const size_t count = inputs.size();
    bool all_ok = true;
    bool json_failed = false;
    bool live_input_stopped = false;  // Ctrl-C ended a live input, the normal end of a stream
    for (size_t i = 0; i < count && !interrupt_requested(); ++i) {
        const std::string& input = inputs[i];
        InputSource source;
        std::string problem;
        const bool live = i == camera_slot || input == kStandardInput || is_stream_address(input) || is_fifo(input);
        bool opened = false;
        try {
            opened = live ? open_live_input(input, i == camera_slot ? options.camera : -1, options.stall_seconds,
                                            source, problem)
                          : open_input(input, source, problem);
        } catch (const std::exception& e) {
            // The decoders allocate the whole frame up front and throw when
            // that fails (cv::Exception or std::bad_alloc).
            problem = is_out_of_memory(e) ? kOutOfMemoryMessage : e.what();
        }
        if (!opened) {
            report("cannot read " + input + ": " + problem.append("; skipped"));
            all_ok = false;
            continue;
        }
        OutputPlan plan{input, path_in_folder(options.output_dir, result_file_name(names[i], count)), "",
                        source.kind == InputKind::video, options.json, source.frames_per_second};
        if (options.annotate) {
            plan.annotated_path = path_in_folder(
                options.output_dir, plan.video ? annotated_video_name(names[i]) : annotated_image_name(names[i]));
        }
        // An output that is one of the inputs or the model would destroy it.
        const std::string* clobbered = first_clobbered(protected_paths, {plan.result_path, plan.annotated_path});
        if (clobbered != nullptr) {
            const bool is_model = clobbered >= protected_paths.data() + options.inputs.size();
            report("an output of " + input + " would overwrite " + (is_model ? "the model " : "the input ") +
                   *clobbered + "; skipped");
            all_ok = false;
            continue;
        }
        InputOutputs outputs(plan);
        if (!outputs.is_open()) {
            report(input + " skipped");
            all_ok = false;
            continue;
        }
        const std::string label = count > 1 ? "[" + std::to_string(i + 1) + "/" +
                                                  std::to_string(count) + "] " + names[i] + ": "
                                            : "";
        ProgressMeter progress(show_progress, label);
        InputTally tally;
        try {
            if (source.kind == InputKind::image) {
                run_image(model, detection, source.image, options.annotate_style, outputs, tally);
            } else {
                run_video(model, detection, source, options.annotate_style, outputs, progress, tally,
                          {options.max_frames, options.stall_seconds, options.update_seconds});
            }
        } catch (const std::exception& e) {
            // zelnor::Error (no memory, more than --max-memory allows, a
            // frame too large to scan) or an allocation failure outside the
            // core: this input fails, the others still run. A detection
            // given up at Ctrl-C ends the input as the interrupt does.
            const auto* error = dynamic_cast<const Error*>(&e);
            progress.finish();
            if (error == nullptr || error->kind() != ErrorKind::stopped) {
                const bool no_memory = is_out_of_memory(e);
                const bool over_budget = error != nullptr && error->kind() == ErrorKind::over_budget;
                report(input + ": " + (no_memory ? kOutOfMemoryMessage : e.what()) +
                       (over_budget ? " (--max-memory)" : "") + "; skipped, " + kept_results(outputs));
                all_ok = false;
                continue;
            }
        }
        json_failed = json_failed || outputs.json_failed();
        // A file input stopped by Ctrl-C keeps its old results; a live one
        // ends there with the results it gave, and no further input starts.
        if (interrupt_requested() && source.live == LiveKind::none) break;
        live_input_stopped = interrupt_requested();
        if (tally.one_frame_stream) {
            report("cannot read " + input + ": it gave one frame and ended, most likely a still image, whose boxes "
                   "differ when it is decoded as a video frame; an address is read as an image when its path ends "
                   "in the image's extension (.jpg, .png, ...); skipped");
            all_ok = false;
            continue;
        }
        if (source.kind == InputKind::image) {
            tally.cut_short = source.cut_image_format != ImageFormat::other || !source.corrupt_data.empty();
        }
        if (tally.cut_short) report_cut_short(source, input, tally);
        if (tally.stalled) {
            report(input + " stalled: no frame for " + seconds_text(options.stall_seconds) +
                   " (--stall-timeout); its results so far are kept");
        }
        if (!outputs.finish_and_commit()) {
            report(outputs.results_published() ? "the results of " + input + " up to its last update are kept"
                                               : "the old results of " + input + " are kept");
            all_ok = false;
            continue;
        }
        if (!options.quiet) print_summary(outputs, tally);
        all_ok = all_ok && !tally.cut_short && !tally.stalled;
    }
    if (interrupt_requested() && !live_input_stopped) end_by_interrupt();
    if (options.json && !json_failed && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        report("the JSON lines could not all be written to standard output");
        all_ok = false;
    }
    return all_ok ? 0 : 1;
}

}  // namespace zelnor
