#pragma once
// Hard-negative mining: the current model, installed in one detector, runs
// detect() over training images; its detections that keep clear of every
// annotated box are false positives, and the windows behind them (recovered
// from each box by the inverse of detect()'s mapping) become new background
// samples. Images are processed in parallel, every worker detecting with the
// same detector, and the samples are appended in image order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detector/model_reader.h"
#include "pyramid/level_padding.h"
#include "train/sample_set.h"
#include "train/training_images.h"

namespace zelnor {

struct MiningSettings {
    ModelData model;                 // the model to run
    float cascade_threshold = -1.0f; // low, so that near misses are found too
    size_t per_image = 25;           // the highest-scoring false positives kept per image
    double overlap_limit = 0.3;      // intersection over union that counts as touching a person
    int32_t thread_count = 1;
    size_t batch_size = 32;          // images decoded at once
    LevelPadding padding;            // of the pyramid levels detection scans
    // Called after every batch with the images done and the samples found so far.
    std::function<void(size_t images_done, size_t found)> progress;
};

// Appends the false positives of every image to found. Returns false with a
// message when an image cannot be read or the model cannot be installed.
bool mine_hard_negatives(const std::vector<TrainingImage>& images, const MiningSettings& settings,
                         SampleSet& found, std::string& error);

}  // namespace zelnor
