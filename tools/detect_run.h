#pragma once
// The detection loop of zelnor-detect over all inputs, on a detector whose
// model is loaded and whose tuning and thread count are set.
//
// Per input, in order: open it (image first, then video); create its result
// file in the output folder only once it opened; detect on the image or on
// every video frame (grab, then retrieve; frames numbered from 1) and write
// one line per box in score order, flushed at once (five fields for an image,
// six for a frame); with json, print the same boxes as JSON lines on
// standard output; with annotate, write the annotated copy next to the
// result file (video frames get the frame label and the detection time drawn
// before the boxes). An input that cannot be read is reported on standard
// error by its path and skipped; the other inputs still run.
//
// Returns the exit status: 0 when every input was read and all its output
// written, 1 otherwise.
#include "tools/cli_options.h"

class PedestrianDetector;

int run_detect_inputs(PedestrianDetector& detector, const CliOptions& options,
                      bool show_progress);
