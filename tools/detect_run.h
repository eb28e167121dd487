#pragma once
// The detection loop of zelnor-detect over all inputs, with a loaded model
// and the options' detection values (already checked against it).
//
// Per input, in order: open it (a file by its content, tools/input_source.h;
// a live input by tools/live_input.h); prepare its
// outputs in the output folder only once it opened (see
// tools/input_outputs.h: nothing replaces an old file before the input is
// done and every output was written in full); detect on the image or on
// every video frame (grab, then retrieve; frames numbered from 1) and write
// one line per box in score order (five fields for an image, six for a
// frame); with json, print the same boxes as JSON lines on standard output;
// with annotate, write the annotated copy next to the result file (video
// frames get the frame label and the detection time drawn before the boxes).
// An input that cannot be read is reported on standard error by its path and
// skipped; the other inputs still run. An output that would overwrite an
// input or the model file skips that input. A decoded JPEG or PNG without its
// end marker, an image with corrupt data and a video that ends well before
// the frame count its container announces are reported as cut short; their
// boxes are still written. A live input that stalls (no frame for
// --stall-timeout) is reported so and its results so far put in place; while
// it runs, its result file is replaced by the results so far every
// --update-every seconds. Unless quiet, one summary line per finished input
// goes to standard error.
//
// On Ctrl-C (SIGINT), SIGTERM or SIGHUP a file input that is running is
// abandoned, its temporary files are removed, and the process ends by that
// signal; a live input ends normally with its results.
//
// Returns the exit status: 0 when every input was read in full and all its
// output written, 1 otherwise.
#include <string>
#include <vector>

#include "tools/cli_options.h"

namespace zelnor {

class ModelSet;

// model_paths: the files the detector was loaded from (a set file and its
// models), which no output may overwrite.
int run_detect_inputs(const ModelSet& models, const CliOptions& options, const std::vector<std::string>& model_paths,
                      bool show_progress);

}  // namespace zelnor
