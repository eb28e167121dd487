#pragma once
// Readers of the ground truth: the box CSV (header
// "source,frame,left,top,width,height,ignore") and the list of fully
// annotated frames (header "source,first_frame,last_frame", inclusive
// ranges). Sources are taken relative to the folder of the file naming them
// and resolved with resolve_source. A reader returns false with a message
// naming the file and line on the first bad line and its output then
// holds an unknown part of the file; blank lines are skipped.
#include <set>
#include <string>
#include <vector>

#include "eval/eval_box.h"

namespace zelnor {

struct FrameRange {
    std::string source;
    int first_frame = 0;
    int last_frame = 0;
};

bool read_ground_truth(const std::string& path, GroundTruthFrames& frames, std::string& error);

bool read_frame_ranges(const std::string& path, std::vector<FrameRange>& ranges,
                       std::string& error);

// Every frame of every range.
std::set<FrameKey> frames_in_ranges(const std::vector<FrameRange>& ranges);

// The frames with at least one ground-truth line (the annotated frames when
// no list of fully annotated frames is given).
std::set<FrameKey> frames_with_boxes(const GroundTruthFrames& frames);

// A ground truth and its fully annotated frames in one: the frames of the
// list at frames_path, or the frames with boxes when frames_path is empty.
bool read_annotated_frames(const std::string& truth_path, const std::string& frames_path,
                           GroundTruthFrames& truth, std::set<FrameKey>& annotated, std::string& error);

}  // namespace zelnor
