#pragma once
// Time per frame of one pass over decoded frames, and the statistics the
// benchmark's tables show over its repetitions.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <opencv2/core.hpp>

// Milliseconds per frame of one pass: wall clock, and the processor time of
// the whole process (which on one thread is the work itself, however busy
// the machine).
struct FrameTime {
    double wall = 0.0;
    double processor = 0.0;
};

template <typename Fn>
FrameTime ms_per_frame(const std::vector<cv::Mat>& frames, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processor_start = std::clock();
    for (const cv::Mat& frame : frames) fn(frame);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const double n = static_cast<double>(frames.size());
    return {elapsed.count() / n, 1000.0 * static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC / n};
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
