#pragma once
// zelnor-bench --versus-hog: every model (or set) and OpenCV's HOG people
// detector on the same decoded frames in one process, taking turns, on one
// thread and on all threads, at 640x480 and at the frames' own size, at
// each instruction-set level asked for.
#include <vector>

#include "base/simd_level.h"
#include "real_frames.h"
#include "timed_model.h"

// Prints the table; returns the process exit status.
int versus_hog(std::vector<TimedModel>& models, const RealFrames& real, int repetitions, int hardware_threads,
               const std::vector<zelnor::SimdLevel>& levels);
