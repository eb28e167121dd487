#pragma once
// zelnor-bench's modes on real frames with real models (the shipped one by
// default; --model names a model file or a model set file), outside Google
// Benchmark, detecting through zelnor::detect(ModelSet) as zelnor-detect
// does (bench_options.h has the options):
//   --versus-hog  every --model against OpenCV's HOG people detector
//                 (versus_hog.h);
//   --sizes       the time per frame on one thread from 320x240 up to
//                 3840x2160, with the time per pixel;
//   --profile     detection alone on one thread, for a sampling profiler;
//   --counts      windows and trees per frame (walk_counts.h).
// Returns the process exit status.
int run_real_frame_mode(int argc, char** argv);

// True when argv names one of these modes.
bool is_real_frame_mode(int argc, char** argv);
