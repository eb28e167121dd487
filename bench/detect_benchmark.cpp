// zelnor-bench: milliseconds per 640x480 frame for detect() and its stages
// (channel pyramid, window classification over all levels, suppression of
// the mapped boxes), with one thread and with every hardware thread, on a
// synthetic frame and a random model of realistic size (2048 depth-2 trees
// over single cells).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_frame.h"
#include "base/parallel_for.h"
#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "detector/level_scan.h"
#include "random_model.h"
#include "real_frame_modes.h"

using namespace zelnor;

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr uint64_t kFrameSeed = 7;

// State shared by all the benchmarks here, prepared once. The detector is shared too, so a
// thread_count set by one benchmark stays in force until another sets it.
struct Fixture {
    cv::Mat frame;
    PedestrianDetector detector;
    std::vector<LevelBuffer> levels;
    std::vector<DetectionBox> mapped;  // all levels' candidates in frame pixels
    bool ready = false;
};

// Builds the data on the first call and returns the same object afterwards. The library may call a
// benchmark function several times while it settles the iteration count, and each call reuses
// this. Benchmarks call it before their timing loop, so the set-up is not measured.
Fixture& fixture() {
    static Fixture f;
    if (f.ready) return f;
    f.frame = synthetic_frame(kFrameWidth, kFrameHeight, kFrameSeed);
    // The process id keeps two benchmarks running at once from overwriting each other's model
    // file.
    const std::string model = "/tmp/zelnor-bench-model-" + std::to_string(getpid()) + ".txt";
    const bool written = write_random_model(model, f.frame, RandomModelShape{});
    const bool loaded = written && f.detector.load_model(model.c_str());
    // Removed before the result is tested, so a failed load leaves no file behind either.
    std::remove(model.c_str());
    if (!loaded) {
        std::fprintf(stderr, "zelnor-bench: could not write or load the random model\n");
        std::exit(1);
    }
    // The scales, window size and shrink are read from the detector, so the model must already be
    // loaded.
    ChannelPyramid pyramid = f.detector.build_channel_pyramid(
        f.frame, f.detector.approximated_scales, f.detector.scales_per_octave, f.detector.window_width,
        f.detector.window_height, f.detector.shrink);
    for (const MatrixStackPtr& level : pyramid) f.levels.push_back(make_level_buffer(*level));
    // The pyramid has to be released by hand, and only after the level buffers have been made from
    // it.
    free_channel_pyramid(pyramid);
    // Scanned once here so that the suppression benchmark can time its own step on ready
    // candidates.
    f.mapped = scan_levels(f.detector, f.levels, f.frame.rows);
    // Set last, so the early return above is taken only when every field is filled.
    f.ready = true;
    return f;
}

// range(0) is the thread count that main registers with Arg.
void detect_frame(benchmark::State& state) {
    Fixture& f = fixture();
    f.detector.thread_count = static_cast<int32_t>(state.range(0));
    size_t boxes = 0;
    for (auto _ : state) {
        const std::vector<DetectionBox> result = f.detector.detect(f.frame);
        boxes = result.size();
        // Keeps the compiler from dropping a result that is otherwise unused.
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["boxes"] = static_cast<double>(boxes);
}

// Times the release of each pyramid along with its construction, since both are inside the loop.
void build_pyramid(benchmark::State& state) {
    Fixture& f = fixture();
    PedestrianDetector& d = f.detector;
    d.thread_count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ChannelPyramid pyramid = d.build_channel_pyramid(f.frame, d.approximated_scales, d.scales_per_octave,
                                                         d.window_width, d.window_height, d.shrink);
        benchmark::DoNotOptimize(pyramid.data());
        free_channel_pyramid(pyramid);
    }
    // Taken from the fixture's levels, which were built with the same arguments as the timed
    // pyramids.
    state.counters["levels"] = static_cast<double>(f.levels.size());
}

// Classification of every level and the mapping of its boxes, shared over
// the threads as detect shares them.
void classify_levels(benchmark::State& state) {
    // The levels are prepared in advance, so the cost of the pyramid stays out of this time.
    Fixture& f = fixture();
    f.detector.thread_count = static_cast<int32_t>(state.range(0));
    size_t candidates = 0;
    for (auto _ : state) {
        const std::vector<DetectionBox> boxes = scan_levels(f.detector, f.levels, f.frame.rows);
        candidates = boxes.size();
        benchmark::DoNotOptimize(boxes.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

// Registered without an argument, so it must not read state.range(0).
void suppress_mapped_boxes(benchmark::State& state) {
    Fixture& f = fixture();
    size_t kept = 0;
    for (auto _ : state) {
        const std::vector<DetectionBox> result = f.detector.suppress_overlaps(f.mapped, 0.5f);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    // Boxes going in and boxes coming out, so the report shows how much suppression removed.
    state.counters["candidates"] = static_cast<double>(f.mapped.size());
    state.counters["kept"] = static_cast<double>(kept);
}

// With --benchmark_repetitions, the fastest repetition: the least disturbed
// by other work on a shared machine.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}  // namespace

int main(int argc, char** argv) {
    // Must come before benchmark::Initialize: the library does not know these modes and would have
    // them reported as unrecognized arguments.
    if (is_real_frame_mode(argc, argv)) return run_real_frame_mode(argc, argv);
    const int32_t hardware = default_thread_count();
    // With 8 hardware threads this becomes {1, 8}; with one it stays {1}, so the same case is not
    // run twice.
    std::vector<int64_t> thread_counts = {1};
    if (hardware > 1) thread_counts.push_back(hardware);

    const struct {
        const char* name;
        void (*function)(benchmark::State&);
    } threaded[] = {
        {"detect", detect_frame},
        {"build_channel_pyramid", build_pyramid},
        {"classify_windows_all_levels", classify_levels},
    };
    for (const auto& b : threaded) {
        benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(b.name, b.function);
        // Each Arg adds a separate run of the same function, shown as threads:1, threads:8 and so
        // on.
        for (const int64_t t : thread_counts) bench->Arg(t);
        // Wall-clock time is used because the library's default processor time covers the main
        // thread alone and would miss work done on other threads.
        bench->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
    }
    // Suppression runs once per frame on the calling thread.
    benchmark::RegisterBenchmark("suppress_overlaps", suppress_mapped_boxes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("min", fastest);

    benchmark::AddCustomContext("hardware_threads", std::to_string(hardware));
    benchmark::AddCustomContext("frame", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight));
    // Written by hand, unlike the frame size above, so it must be updated if the default
    // RandomModelShape changes.
    benchmark::AddCustomContext("model", "2048 depth-2 trees over single cells");
    // Removes the flags the library knows from argv and lowers argc, so whatever the next check
    // finds is a mistake by the user.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
