#include "versus_hog.h"

#include <cstdio>
#include <functional>
#include <string>

#include <opencv2/objdetect.hpp>

#include "frame_timing.h"

namespace {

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

// One detector of the table and its times, one per repetition.
struct Contender {
    std::string label;
    std::function<size_t(const cv::Mat&)> run;
    std::vector<FrameTime> times;
};

// Every contender over the same frames, each repetition starting with the
// next one in turn, so that none always runs in the wake of the same other.
void time_in_turns(std::vector<Contender>& contenders, const std::vector<cv::Mat>& frames, int repetitions) {
    size_t sink = 0;
    // One untimed pass of each warms caches, allocators and workspaces.
    for (Contender& c : contenders) {
        c.times.clear();
        ms_per_frame(frames, [&](const cv::Mat& f) { sink += c.run(f); });
    }
    const size_t n = contenders.size();
    for (int r = 0; r < repetitions; ++r) {
        for (size_t k = 0; k < n; ++k) {
            Contender& c = contenders[(static_cast<size_t>(r) + k) % n];
            c.times.push_back(ms_per_frame(frames, [&](const cv::Mat& f) { sink += c.run(f); }));
        }
    }
    if (sink == static_cast<size_t>(-1)) std::puts("");
}

// Per repetition, top's time over bottom's (wall clock or processor time).
std::vector<double> ratios(const Contender& top, const Contender& bottom, bool processor) {
    std::vector<double> out;
    for (size_t r = 0; r < top.times.size(); ++r) {
        out.push_back(processor ? top.times[r].processor / bottom.times[r].processor
                                : top.times[r].wall / bottom.times[r].wall);
    }
    return out;
}

void print_pair(const std::vector<double>& values) {
    std::printf("  %8.2f %8.2f", median(values), minimum(values));
}

void print_blank_pair() { std::printf("  %8s %8s", "-", "-"); }

void print_header() {
    std::printf("%-7s %-9s %7s  %-28s  %17s  %17s  %17s  %17s  %17s\n", "simd", "size", "threads", "detector",
                "ms/frame", "HOG/this", "(processor time)", "this/first", "(processor time)");
    std::printf("%-7s %-9s %7s  %-28s", "", "", "", "");
    for (int k = 0; k < 5; ++k) std::printf("  %8s %8s", "median", "min");
    std::printf("\n");
}

// The rows of one block: every model, then HOG. The ratios of processor
// times only mean the ratio of work on one thread.
void print_block(const char* level, const std::vector<cv::Mat>& frames, int threads,
                 const std::vector<Contender>& contenders) {
    const Contender& hog = contenders.back();
    const Contender& first = contenders.front();
    for (const Contender& c : contenders) {
        std::printf("%-7s %-9s %7d  %-28s", level, size_label(frames).c_str(), threads, c.label.c_str());
        std::vector<double> wall;
        for (const FrameTime& t : c.times) wall.push_back(t.wall);
        print_pair(wall);
        if (&c != &hog) {
            print_pair(ratios(hog, c, false));
            threads == 1 ? print_pair(ratios(hog, c, true)) : print_blank_pair();
            print_pair(ratios(c, first, false));
            threads == 1 ? print_pair(ratios(c, first, true)) : print_blank_pair();
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace

int versus_hog(std::vector<TimedModel>& models, const RealFrames& real, int repetitions, int hardware_threads,
               const std::vector<zelnor::SimdLevel>& levels) {
    HogPeople hog;
    std::vector<Contender> contenders;
    contenders.reserve(models.size() + 1);
    for (TimedModel& m : models) {
        contenders.push_back({m.label(), [&m](const cv::Mat& f) { return m.detect(f).size(); }, {}});
    }
    contenders.push_back({"HOG", [&hog](const cv::Mat& f) { return hog.detect(f); }, {}});
    print_header();
    const std::vector<cv::Mat> small = resized_frames(real.frames, 640, 480);
    const std::vector<int> thread_counts =
        hardware_threads > 1 ? std::vector<int>{1, hardware_threads} : std::vector<int>{1};
    for (const zelnor::SimdLevel level : levels) {
        // Each model compiles its trees again for the level it now runs at.
        zelnor::force_simd_level(level);
        for (const std::vector<cv::Mat>* frames : {&small, &real.frames}) {
            for (const int threads : thread_counts) {
                for (TimedModel& m : models) m.options().threads = threads;
                cv::setNumThreads(threads);
                time_in_turns(contenders, *frames, repetitions);
                print_block(zelnor::simd_level_name(level), *frames, threads, contenders);
            }
        }
    }
    return 0;
}
