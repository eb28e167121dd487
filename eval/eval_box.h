#pragma once
// The boxes the evaluator works with: real-valued pixel rectangles (x to the
// right, y downwards) keyed by the frame they belong to. A frame is named by
// its source (a normalised absolute path, see source_path.h) and its 0-based
// frame index (0 for a still image).
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zelnor {

struct EvalBox {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
};

struct GroundTruthBox {
    EvalBox box;
    bool ignore = false;  // a region that is neither a miss nor a false positive
};

struct ScoredBox {
    EvalBox box;
    double score = 0.0;
};

struct FrameKey {
    std::string source;
    int frame = 0;
    bool operator<(const FrameKey& other) const {
        return std::tie(source, frame) < std::tie(other.source, other.frame);
    }
    bool operator==(const FrameKey& other) const {
        return source == other.source && frame == other.frame;
    }
};

using GroundTruthFrames = std::map<FrameKey, std::vector<GroundTruthBox>>;
using DetectionFrames = std::map<FrameKey, std::vector<ScoredBox>>;

}  // namespace zelnor
