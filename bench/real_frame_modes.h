#pragma once
// zelnor-bench's modes on real frames with a real model (the shipped one by
// default), outside Google Benchmark:
//   --versus-hog  Zelnor's detect against OpenCV's HOG people detector
//                 (default people detector, default parameters) on the same
//                 decoded frames in one process, alternating, one thread and
//                 all threads, at 640x480 and at the frames' native size;
//                 prints medians and minimums of the repetitions and the
//                 HOG/Zelnor ratio.
//   --sizes       Zelnor's time per frame on one thread from 320x240 up to
//                 3840x2160, with the time per pixel.
// Returns the process exit status.
int run_real_frame_mode(int argc, char** argv);

// True when argv names one of these modes.
bool is_real_frame_mode(int argc, char** argv);
