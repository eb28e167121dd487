/*
 * Runs the benchmark modes that work on real frames: the command line becomes options, the options
 * become loaded models and decoded frames, and both go to the mode chosen. Loading and resizing to
 * a requested size finish before a mode starts, so they stay out of the timings. The profile and
 * size modes set the thread count twice, in the model's options and in OpenCV, whose setting is
 * shared by the whole process. Bad options end the run with status 2, and unreadable input or a
 * zelnor Error with status 1.
 */
#include "real_frame_modes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "base/error.h"
#include "base/parallel_for.h"
#include "base/simd_level.h"
#include "bench_options.h"
#include "frame_timing.h"
#include "real_frames.h"
#include "timed_model.h"
#include "versus_hog.h"
#include "walk_counts.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

// Detection alone on threads threads (one by default) at the frames' own
// size, to run under a sampling profiler.
int profile(TimedModel& model, const RealFrames& real, int repetitions, int threads) {
    // The reference returned by options() is the model's own state, so this count stays in force
    // for every later detect() on the same model.
    model.options().threads = threads;
    cv::setNumThreads(threads);  // OpenCV's resize of the computed levels too
    // Summing the box counts and testing the sum after the loop gives the detections a visible
    // use, so the compiler has no ground to drop them.
    size_t sink = 0;
    auto detect = [&](const cv::Mat& f) { sink += model.detect(f).size(); };
    std::vector<double> times;
    std::vector<double> cpu_times;
    // Every pass is recorded, the first included; there is no untimed warm-up as in sizes(), so
    // the median is the steadier figure of the two printed.
    for (int r = 0; r < repetitions; ++r) {
        const FrameTime t = ms_per_frame(real.frames, detect);
        times.push_back(t.wall);
        cpu_times.push_back(t.processor);
    }
    std::printf("detect, %d thread%s: %.2f ms per frame median, %.2f min (processor time %.2f median, %.2f min)\n",
                threads, threads == 1 ? "" : "s", median(times), minimum(times), median(cpu_times),
                minimum(cpu_times));
    if (sink == static_cast<size_t>(-1)) std::puts("");
    return 0;
}

// Times one model at six fixed sizes on a single thread. The frames are stretched to each size
// whatever their aspect ratio, which keeps the pixel count per frame exact for the last column.
int sizes(TimedModel& model, const RealFrames& real, int repetitions) {
    const int table[][2] = {{320, 240}, {640, 480}, {1280, 960}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    model.options().threads = 1;
    cv::setNumThreads(1);  // OpenCV's resize of the computed levels too
    std::printf("%-10s %12s %12s %14s %14s\n", "size", "ms median", "ms min", "processor min", "ns/pixel");
    for (const auto& size : table) {
        const std::vector<cv::Mat> frames = resized_frames(real.frames, size[0], size[1]);
        size_t sink = 0;
        auto detect = [&](const cv::Mat& f) { sink += model.detect(f).size(); };
        // An untimed pass at the new size, so that first-use costs such as allocation and cold
        // caches don't fall into the first recorded repetition.
        ms_per_frame(frames, detect);
        std::vector<double> times;
        std::vector<double> processor;
        for (int r = 0; r < repetitions; ++r) {
            const FrameTime t = ms_per_frame(frames, detect);
            times.push_back(t.wall);
            processor.push_back(t.processor);
        }
        // Milliseconds times 1e6 are nanoseconds: at 640x480, a minimum of 3.072 ms over 307200
        // pixels prints as 10 ns per pixel. The division uses processor time, not wall time.
        const double pixels = static_cast<double>(size[0]) * size[1];
        std::printf("%4dx%-5d %12.2f %12.2f %14.2f %14.2f\n", size[0], size[1], median(times), minimum(times),
                    minimum(processor), minimum(processor) * 1e6 / pixels);
        // Each row is pushed out as soon as it is measured, since the larger sizes can keep the
        // run busy for a while.
        std::fflush(stdout);
        if (sink == static_cast<size_t>(-1)) std::puts("");
    }
    return 0;
}

// What the run is of, before its table.
void print_context(const BenchOptions& options, const std::vector<TimedModel>& models, const RealFrames& real,
                   int hardware, const std::vector<SimdLevel>& levels) {
    for (const TimedModel& m : models) {
        std::printf("%s: %s (%zu model%s)\n", m.label().c_str(), m.path().c_str(), m.set().members().size(),
                    m.set().members().size() == 1 ? "" : "s");
    }
    const std::string padding = options.padding ? std::to_string(options.padding->cells_x) + "," +
                                                      std::to_string(options.padding->cells_y)
                                                : std::string("each model's own");
    std::printf("frames: %s; %d repetitions; %d hardware threads; padding %s; border %g\n", real.description.c_str(),
                options.repetitions, hardware, padding.c_str(), options.border);
    std::printf("times are medians and minimums over the repetitions of the mean time per frame\n");
    // The first level is printed apart from the loop so that commas fall only between names;
    // levels must therefore hold at least one entry.
    std::printf("instruction sets: %s", simd_level_name(levels.front()));
    for (size_t k = 1; k < levels.size(); ++k) std::printf(", %s", simd_level_name(levels[k]));
    std::printf(" (this machine: %s)\n", simd_level_name(machine_simd_level()));
}

}  // namespace

// Only the first argument is looked at, so a mode name placed after another option is not
// recognised here.
bool is_real_frame_mode(int argc, char** argv) {
    return argc > 1 && (std::strcmp(argv[1], "--versus-hog") == 0 || std::strcmp(argv[1], "--sizes") == 0 ||
                        std::strcmp(argv[1], "--profile") == 0 || std::strcmp(argv[1], "--counts") == 0);
}

int run_real_frame_mode(int argc, char** argv) {
    BenchOptions options;
    const std::string problem = parse_bench_options(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!problem.empty()) {
        std::fprintf(stderr, "zelnor-bench: %s\n%s", problem.c_str(), kBenchUsage);
        return 2;
    }
    // Keeps OpenCV's warnings and informational messages out of the report; its errors still show.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::vector<TimedModel> models;
    try {
        for (const std::string& path : options.models) {
            models.emplace_back(path, options.padding, options.border);
            const bool several = models.back().set().members().size() > 1;
            // Adds the same file a second time with share_levels false, right after the shared
            // entry, so the two can be compared. A set of one model has nobody to share levels
            // with and gets no second entry.
            if (options.separate_levels && several) models.emplace_back(path, options.padding, options.border, false);
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "zelnor-bench: %s\n", e.what());
        return 1;
    }
    for (const TimedModel& m : models) {
        // The options are checked against the loaded set, so this has to wait until loading is
        // done. A refusal counts as a usage problem and returns 2.
        const std::string why = check_options(m.options(), m.set());
        if (!why.empty()) {
            std::fprintf(stderr, "zelnor-bench: %s: %s\n", m.path().c_str(), why.c_str());
            return 2;
        }
    }
    // The sample image always comes first and the inputs from the command line are added to it,
    // not used in its place.
    std::vector<std::string> inputs = {ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg"};
    inputs.insert(inputs.end(), options.inputs.begin(), options.inputs.end());
    std::string error;
    RealFrames real = load_real_frames(inputs, options.video_frames, error);
    // Resizing needs both dimensions to be positive. After a failed load the list is empty and
    // stays empty here, so the check below still catches it.
    if (options.width > 0 && options.height > 0) real.frames = resized_frames(real.frames, options.width, options.height);
    if (real.frames.empty()) {
        std::fprintf(stderr, "zelnor-bench: %s\n", error.c_str());
        return 1;
    }
    const int hardware = default_thread_count();
    std::vector<SimdLevel> levels;
    if (options.simd) {
        // The list takes the level that the call returns rather than the one requested, so the
        // report names the former.
        levels.push_back(force_simd_level(*options.simd));
    } else {
        SimdLevel available[4];
        const int32_t count = available_simd_levels(available);
        // Walks the available levels backwards: with three of them the order becomes 2, 1, 0.
        for (int32_t k = count - 1; k >= 0; --k) levels.push_back(available[k]);
    }
    print_context(options, models, real, hardware, levels);
    try {
        // The first three modes use only the first model; versus_hog() takes them all and is also
        // where any other mode value ends up.
        if (options.mode == "--counts") return print_walk_counts(models.front(), real);
        if (options.mode == "--profile") return profile(models.front(), real, options.repetitions, options.profile_threads);
        if (options.mode == "--sizes") return sizes(models.front(), real, options.repetitions);
        return versus_hog(models, real, options.repetitions, hardware, levels);
    } catch (const Error& e) {
        std::fprintf(stderr, "zelnor-bench: %s\n", e.what());
        return 1;
    }
}
