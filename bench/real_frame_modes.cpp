#include "real_frame_modes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/objdetect.hpp>

#include "base/parallel_for.h"
#include "base/simd_level.h"
#include "cli/option_parser.h"
#include "detector/frame_preparation.h"
#include "detector/level_buffer.h"
#include "detector/model.h"
#include "detector/pedestrian_detector.h"
#include "real_frames.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

struct ModeOptions {
    std::string mode;
    std::string model = ZELNOR_SOURCE_DIR "/models/pedestrian.txt";
    int video_frames = 10;
    int repetitions = 5;
    int width = 0;  // --size WxH: frames resized for --profile and --counts
    int height = 0;
    std::optional<LevelPadding> padding;  // --padding CX,CY: the detector's level padding; unset: the model's
    FramePreparation preparation;   // --border B: --versus-hog detects on the bordered frame
    std::optional<SimdLevel> simd;  // --simd LEVEL: that level alone (else --versus-hog times every level)
    std::vector<std::string> inputs;
};

const char kUsage[] =
    "usage: zelnor-bench --versus-hog|--sizes|--profile|--counts [--model FILE] [--frames N] [--repetitions R]\n"
    "                   [--size WxH] [--padding CX,CY] [--border B] [--simd LEVEL] [INPUT...]\n"
    "  INPUT: images or videos (N frames spread over each video, default 10), decoded before timing;\n"
    "         the bundled sample frame is always included. Default model: the shipped one.\n"
    "  --profile: detect alone on one thread (for a sampling profiler); --counts: windows and trees per\n"
    "  frame; --size: the frames resized first (both modes). --padding: the detector's level padding\n"
    "  (default: the model's, as zelnor-detect); --border: --versus-hog and --profile time detection on the\n"
    "  frames bordered by that share, as zelnor-detect does. --simd scalar|sse4|avx2|avx512: run at\n"
    "  that instruction-set level (at most the machine's); without it --versus-hog times every level\n"
    "  the machine runs, highest first, and the other modes run at the highest.\n";

// The mode's options, in the grammar of every tool (cli/option_parser.h).
bool parse(int argc, char** argv, ModeOptions& options) {
    options.mode = argv[1];
    const SplitArguments split =
        split_options(std::vector<std::string>(argv + 2, argv + argc),
                      value_options({"--model", "--frames", "--size", "--padding", "--border", "--simd", "--repetitions"}));
    if (!split.error.empty()) return false;
    options.inputs = split.operands;
    for (const GivenOption& given : split.options) {
        const std::string& value = given.value;
        long long number = 0;
        if (given.name == "--model") {
            options.model = value;
        } else if (given.name == "--frames" || given.name == "--repetitions") {
            if (!parse_whole_number(value, 1, 1000000, number)) return false;
            (given.name == "--frames" ? options.video_frames : options.repetitions) = static_cast<int>(number);
        } else if (given.name == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height) != 2) return false;
        } else if (given.name == "--padding") {
            LevelPadding padding;
            if (!parse_cell_padding(value, padding)) return false;
            options.padding = padding;
        } else if (given.name == "--border") {
            options.preparation.border = std::atof(value.c_str());
        } else if (given.name == "--simd") {
            options.simd = parse_simd_level(value);
            if (!options.simd) return false;
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Milliseconds per frame of one pass of fn over every frame: wall clock,
// and the processor time of the whole process (which on one thread is the
// work itself, however busy the machine).
struct FrameTime {
    double wall = 0.0;
    double processor = 0.0;
};

template <typename Fn>
FrameTime ms_per_frame(const std::vector<cv::Mat>& frames, Fn&& fn) {
    const Clock::time_point start = Clock::now();
    const std::clock_t processor_start = std::clock();
    for (const cv::Mat& frame : frames) fn(frame);
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    const double n = static_cast<double>(frames.size());
    return {elapsed.count() / n,
            1000.0 * static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC / n};
}

struct Timed {
    std::vector<double> zelnor;
    std::vector<double> hog;
    std::vector<double> ratio;
    std::vector<double> processor_ratio;
};

class HogPeople {
public:
    HogPeople() { hog_.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector()); }
    size_t detect(const cv::Mat& frame) {
        hog_.detectMultiScale(frame, found_, weights_);
        return found_.size();
    }

private:
    cv::HOGDescriptor hog_;
    std::vector<cv::Rect> found_;
    std::vector<double> weights_;
};

// Zelnor and HOG over the same frames, alternating which one goes first.
Timed time_side_by_side(PedestrianDetector& detector, const FramePreparation& preparation, HogPeople& hog,
                        const std::vector<cv::Mat>& frames, int threads, int repetitions) {
    detector.thread_count = threads;
    cv::setNumThreads(threads);
    size_t sink = 0;
    auto zelnor = [&](const cv::Mat& f) { sink += detect_prepared(detector, f, preparation).size(); };
    auto people = [&](const cv::Mat& f) { sink += hog.detect(f); };
    // One untimed pass of each warms caches and allocators.
    ms_per_frame(frames, zelnor);
    ms_per_frame(frames, people);
    Timed t;
    for (int r = 0; r < repetitions; ++r) {
        FrameTime z;
        FrameTime h;
        if (r % 2 == 0) {
            z = ms_per_frame(frames, zelnor);
            h = ms_per_frame(frames, people);
        } else {
            h = ms_per_frame(frames, people);
            z = ms_per_frame(frames, zelnor);
        }
        t.zelnor.push_back(z.wall);
        t.hog.push_back(h.wall);
        t.ratio.push_back(h.wall / z.wall);
        t.processor_ratio.push_back(h.processor / z.processor);
    }
    if (sink == static_cast<size_t>(-1)) std::puts("");
    return t;
}

std::string size_label(const std::vector<cv::Mat>& frames) {
    std::string label;
    for (const cv::Mat& f : frames) {
        const std::string s = std::to_string(f.cols) + "x" + std::to_string(f.rows);
        if (label.find(s) == std::string::npos) label += (label.empty() ? "" : ",") + s;
    }
    return label;
}

int versus_hog(PedestrianDetector& detector, const FramePreparation& preparation, const RealFrames& real,
               int repetitions, int hardware, const std::vector<SimdLevel>& levels) {
    HogPeople hog;
    std::printf("%-7s %-9s %7s  %21s  %21s  %21s  %21s\n", "simd", "size", "threads", "Zelnor ms/frame",
                "HOG ms/frame", "HOG/Zelnor", "(processor time)");
    std::printf("%-7s %-9s %7s  %10s %10s  %10s %10s  %10s %10s  %10s %10s\n", "", "", "", "median", "min",
                "median", "min", "median", "min", "median", "min");
    const std::vector<cv::Mat> small = resized_frames(real.frames, 640, 480);
    const std::vector<int> thread_counts = hardware > 1 ? std::vector<int>{1, hardware} : std::vector<int>{1};
    for (const SimdLevel level : levels) {
        // The compiled model keeps the walk of the level it was compiled at.
        force_simd_level(level);
        detector.recompile();
        for (const std::vector<cv::Mat>* frames : {&small, &real.frames}) {
            for (const int threads : thread_counts) {
            const Timed t = time_side_by_side(detector, preparation, hog, *frames, threads, repetitions);
            std::printf("%-7s %-9s %7d  %10.2f %10.2f  %10.2f %10.2f  %10.2f %10.2f", simd_level_name(level),
                        size_label(*frames).c_str(), threads, median(t.zelnor), minimum(t.zelnor), median(t.hog),
                        minimum(t.hog), median(t.ratio), minimum(t.ratio));
            // The ratio of processor times only means the ratio of work on one thread.
            if (threads == 1) {
                std::printf("  %10.2f %10.2f\n", median(t.processor_ratio), minimum(t.processor_ratio));
            } else {
                std::printf("  %10s %10s\n", "-", "-");
            }
            std::fflush(stdout);
            }
        }
    }
    return 0;
}

// Windows per frame and trees evaluated per window, walking the model over
// every level exactly as the classifier does (for the profile's context).
struct WalkCounts {
    int64_t windows = 0;
    int64_t trees = 0;
    int64_t levels = 0;
};

WalkCounts count_walk(PedestrianDetector& d, const cv::Mat& frame) {
    WalkCounts counts;
    ChannelPyramid pyramid =
        d.build_channel_pyramid(frame, d.approximated_scales, d.scales_per_octave, d.window_width, d.window_height, d.shrink);
    const double threshold = static_cast<double>(d.cascade_threshold);
    const int32_t slots = d.nodes_per_tree;
    const int32_t cw = d.window_width / d.shrink;
    const int32_t ch = d.window_height / d.shrink;
    for (const MatrixStackPtr& level : pyramid) {
        const LevelBuffer buffer = make_level_buffer(*level, LevelCells::doubles, d.pyramid_settings().padding);
        ++counts.levels;
        const int32_t nx = window_column_count(d, buffer.cols);
        const int32_t ny = static_cast<int32_t>(
            std::ceil(static_cast<float>(d.shrink * buffer.rows - d.window_height + 1) / static_cast<float>(d.stride)));
        for (int32_t x = 0; x < nx; ++x) {
            for (int32_t y = 0; y < ny; ++y) {
                const double* window = buffer.cells.data() +
                                       static_cast<int64_t>(d.stride * x / d.shrink) * buffer.rows + d.stride * y / d.shrink;
                ++counts.windows;
                double score = 0.0;
                for (int32_t t = 0; t < d.tree_count; ++t) {
                    ++counts.trees;
                    int32_t node = t * slots;
                    while (d.node_child[node] != 0) {
                        const int32_t f = d.node_feature[node];
                        float v = 0.0f;
                        for (int32_t m = 0; m < d.term_count[f]; ++m) {
                            const int32_t cell = d.term_cell[f * d.terms_per_feature + m];
                            const int32_t c = cell / (cw * ch);
                            const int32_t rest = cell % (cw * ch);
                            const int32_t offset = (c * buffer.cols + rest / ch) * buffer.rows + rest % ch;
                            v = static_cast<float>(static_cast<double>(d.term_weight[f * d.terms_per_feature + m]) * window[offset] +
                                                   static_cast<double>(v));
                        }
                        node = t * slots + (d.node_threshold[node] > v ? d.node_child[node] - 1 : d.node_child[node]);
                    }
                    score = score + static_cast<double>(d.node_value[node]);
                    if (score <= threshold) break;
                }
            }
        }
    }
    free_channel_pyramid(pyramid);
    return counts;
}

int counts(PedestrianDetector& detector, const RealFrames& real) {
    WalkCounts total;
    for (const cv::Mat& f : real.frames) {
        const WalkCounts c = count_walk(detector, f);
        total.windows += c.windows;
        total.trees += c.trees;
        total.levels += c.levels;
    }
    const double n = static_cast<double>(real.frames.size());
    std::printf("%s: %.1f levels, %.0f windows, %.0f trees per frame; %.1f trees per window\n",
                size_label(real.frames).c_str(), static_cast<double>(total.levels) / n,
                static_cast<double>(total.windows) / n, static_cast<double>(total.trees) / n,
                static_cast<double>(total.trees) / static_cast<double>(total.windows));
    return 0;
}

// Zelnor alone on one thread at the frames' own size, to run under a
// sampling profiler.
int profile(PedestrianDetector& detector, const FramePreparation& preparation, const RealFrames& real,
            int repetitions) {
    detector.thread_count = 1;
    cv::setNumThreads(1);  // OpenCV's resize of the computed levels too
    size_t sink = 0;
    auto zelnor = [&](const cv::Mat& f) { sink += detect_prepared(detector, f, preparation).size(); };
    std::vector<double> times;
    std::vector<double> cpu_times;
    for (int r = 0; r < repetitions; ++r) {
        const FrameTime t = ms_per_frame(real.frames, zelnor);
        times.push_back(t.wall);
        cpu_times.push_back(t.processor);
    }
    std::printf("detect, 1 thread: %.2f ms per frame median, %.2f min (processor time %.2f median, %.2f min)\n",
                median(times), minimum(times), median(cpu_times), minimum(cpu_times));
    if (sink == static_cast<size_t>(-1)) std::puts("");
    return 0;
}

int sizes(PedestrianDetector& detector, const RealFrames& real, int repetitions) {
    const int table[][2] = {{320, 240}, {640, 480}, {1280, 960}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    detector.thread_count = 1;
    cv::setNumThreads(1);  // OpenCV's resize of the computed levels too
    std::printf("%-10s %12s %12s %14s %14s\n", "size", "ms median", "ms min", "processor min",
                "ns/pixel");
    for (const auto& size : table) {
        const std::vector<cv::Mat> frames = resized_frames(real.frames, size[0], size[1]);
        size_t sink = 0;
        auto zelnor = [&](const cv::Mat& f) { sink += detector.detect(f).size(); };
        ms_per_frame(frames, zelnor);
        std::vector<double> times;
        std::vector<double> processor;
        for (int r = 0; r < repetitions; ++r) {
            const FrameTime t = ms_per_frame(frames, zelnor);
            times.push_back(t.wall);
            processor.push_back(t.processor);
        }
        const double pixels = static_cast<double>(size[0]) * size[1];
        std::printf("%4dx%-5d %12.2f %12.2f %14.2f %14.2f\n", size[0], size[1], median(times), minimum(times),
                    minimum(processor), minimum(processor) * 1e6 / pixels);
        std::fflush(stdout);
        if (sink == static_cast<size_t>(-1)) std::puts("");
    }
    return 0;
}

}  // namespace

bool is_real_frame_mode(int argc, char** argv) {
    return argc > 1 && (std::strcmp(argv[1], "--versus-hog") == 0 || std::strcmp(argv[1], "--sizes") == 0 ||
                        std::strcmp(argv[1], "--profile") == 0 || std::strcmp(argv[1], "--counts") == 0);
}

int run_real_frame_mode(int argc, char** argv) {
    ModeOptions options;
    if (!parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::vector<std::string> inputs = {ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg"};
    inputs.insert(inputs.end(), options.inputs.begin(), options.inputs.end());
    std::string error;
    RealFrames real = load_real_frames(inputs, options.video_frames, error);
    if (options.width > 0 && options.height > 0) real.frames = resized_frames(real.frames, options.width, options.height);
    if (real.frames.empty()) {
        std::fprintf(stderr, "zelnor-bench: %s\n", error.c_str());
        return 1;
    }
    PedestrianDetector detector;
    detector.load_report_stream = nullptr;
    if (!detector.load_model(options.model.c_str())) {
        std::fprintf(stderr, "zelnor-bench: cannot load the model %s\n", options.model.c_str());
        return 1;
    }
    // The starting values of the command line and the dialog.
    detector.apply_tuning(0.0f, 0.0f);
    detector.level_padding = options.padding.value_or(Model::declared_run_settings(options.model).padding);
    const int hardware = default_thread_count();
    std::printf("model %s; frames: %s; %d repetitions; %d hardware threads; padding %d,%d; border %g\n",
                options.model.c_str(), real.description.c_str(), options.repetitions, hardware,
                detector.pyramid_settings().padding.cells_x, detector.pyramid_settings().padding.cells_y,
                options.preparation.border);
    std::printf("times are medians and minimums over the repetitions of the mean time per frame\n");
    std::vector<SimdLevel> levels;
    if (options.simd) {
        levels.push_back(force_simd_level(*options.simd));
        detector.recompile();
    } else {
        SimdLevel available[4];
        const int32_t count = available_simd_levels(available);
        for (int32_t k = count - 1; k >= 0; --k) levels.push_back(available[k]);
    }
    std::printf("instruction sets: %s", simd_level_name(levels.front()));
    for (size_t k = 1; k < levels.size(); ++k) std::printf(", %s", simd_level_name(levels[k]));
    std::printf(" (this machine: %s)\n", simd_level_name(machine_simd_level()));
    if (options.mode == "--counts") return counts(detector, real);
    if (options.mode == "--profile") return profile(detector, options.preparation, real, options.repetitions);
    if (options.mode == "--sizes") return sizes(detector, real, options.repetitions);
    return versus_hog(detector, options.preparation, real, options.repetitions, hardware, levels);
}
