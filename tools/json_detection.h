#pragma once
// One detection as a JSON line of zelnor-detect --json:
//   {"input": "<path as given>", "kind": "image"|"video", "frame": <n>,
//    "left": i, "top": i, "width": i, "height": i, "score": <double>}
// on one line, without its line end. frame is the 1-based frame number of a
// video and 0 for a still image. The score is printed with 17 significant
// digits so that it reads back to the same double (a score of infinity, which
// JSON cannot spell, is written 1e999 or -1e999; readers parse that as
// infinity; NaN, which the classifier never accepts, would be null). The
// path is escaped as a JSON string; bytes that are not valid
// UTF-8 become U+FFFD.
#include <string>

#include "detector/detection_box.h"

namespace zelnor {

std::string json_string(const std::string& text);

std::string format_json_detection(const std::string& input, bool is_video, int frame_number,
                                  const DetectionBox& box);

}  // namespace zelnor
