// zelnor-bench: milliseconds per 640x480 frame for detect() and its stages
// (channel pyramid, window classification over all levels, suppression of
// the mapped boxes), with one thread and with every hardware thread, on a
// synthetic frame and a random model of realistic size (2048 depth-2 trees
// over single cells).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_frame.h"
#include "channels/parallel_for.h"
#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/window_classifier.h"
#include "random_model.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr uint64_t kFrameSeed = 7;

// Window columns per classification task, as detect shares a level's scan
// over the threads.
constexpr int32_t kColumnsPerTask = 16;

// A level's candidate in frame pixels, mapped as detect maps it.
DetectionBox map_to_frame(const PedestrianDetector& detector, const DetectionBox& b, int32_t level_rows) {
    const float g = static_cast<float>(detector.shrink * level_rows) / static_cast<float>(kFrameHeight);
    const auto round = [](float v) { return static_cast<int32_t>(std::nearbyint(v)); };
    return {round(static_cast<float>(b.left + 6) / g + 1.0f), round(static_cast<float>(b.top + 7) / g + 1.0f),
            round(detector.box_width / g), round(detector.box_height / g), b.score};
}

struct Fixture {
    cv::Mat frame;
    PedestrianDetector detector;
    std::vector<LevelBuffer> levels;
    std::vector<DetectionBox> mapped;  // all levels' candidates in frame pixels
    bool ready = false;
};

Fixture& fixture() {
    static Fixture f;
    if (f.ready) return f;
    f.frame = synthetic_frame(kFrameWidth, kFrameHeight, kFrameSeed);
    const std::string model = "/tmp/zelnor-bench-model-" + std::to_string(getpid()) + ".txt";
    const bool written = write_random_model(model, f.frame, RandomModelShape{});
    const bool loaded = written && f.detector.load_model(model.c_str());
    std::remove(model.c_str());
    if (!loaded) {
        std::fprintf(stderr, "zelnor-bench: could not write or load the random model\n");
        std::exit(1);
    }
    ChannelPyramid pyramid = f.detector.build_channel_pyramid(
        f.frame, f.detector.approximated_scales, f.detector.scales_per_octave, f.detector.window_width,
        f.detector.window_height, f.detector.shrink);
    for (const MatrixStack* level : pyramid) {
        f.levels.push_back(make_level_buffer(*level));
        const LevelBuffer& buffer = f.levels.back();
        for (const DetectionBox& b : classify_windows(f.detector, buffer.cells.data(), buffer.cols, buffer.rows)) {
            f.mapped.push_back(map_to_frame(f.detector, b, buffer.rows));
        }
    }
    free_channel_pyramid(pyramid);
    f.ready = true;
    return f;
}

void detect_frame(benchmark::State& state) {
    Fixture& f = fixture();
    f.detector.thread_count = static_cast<int32_t>(state.range(0));
    size_t boxes = 0;
    for (auto _ : state) {
        const std::vector<DetectionBox> result = f.detector.detect(f.frame);
        boxes = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["boxes"] = static_cast<double>(boxes);
}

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
    state.counters["levels"] = static_cast<double>(f.levels.size());
}

// Classification of every level, in ranges of window columns shared over
// the threads as detect shares them.
void classify_levels(benchmark::State& state) {
    Fixture& f = fixture();
    const auto threads = static_cast<int32_t>(state.range(0));
    struct Task {
        const LevelBuffer* level;
        int32_t x_begin;
        int32_t x_end;
    };
    std::vector<Task> tasks;
    for (const LevelBuffer& level : f.levels) {
        const int32_t columns = window_column_count(f.detector, level.cols);
        for (int32_t x = 0; x < columns; x += kColumnsPerTask) {
            tasks.push_back({&level, x, std::min(x + kColumnsPerTask, columns)});
        }
    }
    size_t candidates = 0;
    for (auto _ : state) {
        std::vector<size_t> found(tasks.size());
        parallel_for(static_cast<int32_t>(tasks.size()), threads, [&](int32_t k) {
            const Task& t = tasks[k];
            found[k] = classify_window_columns(f.detector, t.level->cells.data(), t.level->cols,
                                               t.level->rows, t.x_begin, t.x_end)
                           .size();
        });
        candidates = 0;
        for (const size_t n : found) candidates += n;
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

void suppress_mapped_boxes(benchmark::State& state) {
    Fixture& f = fixture();
    size_t kept = 0;
    for (auto _ : state) {
        const std::vector<DetectionBox> result = f.detector.suppress_overlaps(f.mapped, 0.5f);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["candidates"] = static_cast<double>(f.mapped.size());
    state.counters["kept"] = static_cast<double>(kept);
}

// With --benchmark_repetitions, the fastest repetition: the least disturbed
// by other work on a shared machine.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}  // namespace

int main(int argc, char** argv) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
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
        for (const int64_t t : thread_counts) bench->Arg(t);
        bench->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
    }
    // Suppression runs once per frame on the calling thread.
    benchmark::RegisterBenchmark("suppress_overlaps", suppress_mapped_boxes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("min", fastest);

    benchmark::AddCustomContext("hardware_threads", std::to_string(hardware));
    benchmark::AddCustomContext("frame", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight));
    benchmark::AddCustomContext("model", "2048 depth-2 trees over single cells");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
