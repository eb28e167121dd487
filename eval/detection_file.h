#pragma once
// Reader of one detection file in any of the three layouts, told apart by
// content (first non-blank line):
// - "{..." : JSON lines of zelnor-detect --json, one object per line with
//   input, kind ("image" or "video"), frame (1-based for video, 0 for an
//   image), left, top, width, height, score; input is relative to the
//   working directory.
// - "source,..." : CSV with the header "source,frame,left,top,width,height,score",
//   0-based frames, sources relative to the CSV's folder.
// - otherwise the result file "QORV_PD.txt": five fields
//   (left,top,width,height,score; frame 0) or six (frame,left,top,width,
//   height,score with a 1-based frame), all lines the same form. It does not
//   name its source, so the caller must give one.
// source_override, when not empty, is the source (relative to the working
// directory) of every box of the file; it is required for a result file and
// allowed for the other layouts only when the file names a single source.
// An empty file holds no detections. The boxes are appended to detections;
// on bad input the reader returns false with "<file>:<line>: <reason>" and
// appends nothing.
#include <string>

#include "eval/eval_box.h"

namespace zelnor {

enum class DetectionFormat { kEmpty, kResultFile, kJsonLines, kCsv };

bool read_detection_file(const std::string& path, const std::string& source_override,
                         DetectionFrames& detections, DetectionFormat& format,
                         std::string& error);

// "empty", "result file", "JSON lines", "CSV"
const char* detection_format_name(DetectionFormat format);

}  // namespace zelnor
