#pragma once
// The images a training run learns from, gathered from the ground truth
// (its fully annotated frames) and from folders of images without people.
// Every list is sorted by source and frame, so a video is read once front
// to back and every pass over the data visits the images in one fixed order.
#include <string>
#include <vector>

#include "eval/eval_box.h"

namespace zelnor {

struct TrainingImage {
    std::string source;  // absolute, normalised path of the image or video
    int frame = 0;       // 0-based frame index; 0 for a still image
    // People tall enough to be positive samples (not marked ignore).
    std::vector<EvalBox> people;
    // Every ground-truth box of the frame, ignore regions and short people
    // included: background windows must keep clear of all of them.
    std::vector<EvalBox> occupied;
};

struct TrainingImages {
    std::vector<TrainingImage> annotated;   // fully annotated frames
    std::vector<TrainingImage> crops;       // stills with one person each, nothing else annotated
    std::vector<TrainingImage> background;  // images without people
};

// One ground truth: its CSV, the list of its fully annotated frames (may be
// empty: then the frames with boxes) and whether its images are crops (their
// people are positives, their background is never cut or mined).
struct TruthSource {
    std::string truth_path;
    std::string frames_path;
    bool crops = false;
};

// Reads every ground truth (and, when its frames_path is not empty, its list
// of fully annotated frames; otherwise the frames with boxes are the
// annotated ones) and lists the image files of each background folder
// (every regular file, sorted by name; files that turn out not to be images
// are reported when read). People shorter than min_height are not
// positives. Returns false with a message on the first problem.
bool gather_training_images(const std::vector<TruthSource>& sources,
                            const std::vector<std::string>& background_folders,
                            double min_height, TrainingImages& images, std::string& error);

}  // namespace zelnor
