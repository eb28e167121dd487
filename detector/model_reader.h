#pragma once
// Parsing and validation of a model file into plain arrays, without touching
// any detector. read_model() returns false with a description of the first
// fault (which item, which number of the file, what is wrong) for a file
// that ends early or cannot be read, holds a token that is not a decimal
// number of the item's kind or is longer than 512 characters, or holds
// values the detection cannot run on: no trees, window sides below
// 2*shrink or above 65536, unsupported channel counts, negative or
// overflowing counts and products, term counts above the row length, used
// term cells outside the window, and trees whose reachable nodes test a
// feature that does not exist, lead outside their tree or into a cycle.
// Memory grows only with the numbers actually read. The last number the
// format needs ends with its last digit: nothing after it is looked at.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelnor {

struct ModelData {
    int32_t window_width = 0;
    int32_t window_height = 0;
    int32_t color_channel_count = 0;
    int32_t orientation_channel_count = 0;
    int32_t magnitude_channel_count = 0;
    float color_exponent = 0.0f;
    float magnitude_exponent = 0.0f;
    float orientation_exponent = 0.0f;
    int32_t terms_per_feature = 0;
    int32_t feature_count = 0;
    std::vector<int32_t> term_cell;
    std::vector<float> term_weight;
    std::vector<int32_t> term_count;
    int32_t nodes_per_tree = 0;
    int32_t tree_count = 0;
    std::vector<int32_t> node_feature;
    std::vector<float> node_threshold;
    std::vector<int32_t> node_child;
    std::vector<float> node_value;
    // How detection maps a window to a box (window_box.h): 1, or what the
    // file's run settings declare (box-scale, detector/model_run_settings.h).
    int32_t box_scale = 1;
};

bool read_model(std::FILE* file, int32_t shrink, ModelData& model, std::string& error);

// Every array as long as its counts say, and at least one tree: what a
// model held in memory needs to be installed.
bool model_arrays_match_counts(const ModelData& model);

// Opens path for reading only when it is a regular file (a device would
// never end, a pipe would block); null with the reason otherwise.
std::FILE* open_model_file(const char* path, std::string& why);

// The one-line result of loading a model file, as the tools and the
// desktop application print it.
inline constexpr const char* kModelLoadedLine = "detector has been loaded successfully!\n";
inline constexpr const char* kModelNotLoadedLine = "detector can not be loaded!\n";

// Orientation bin counts for which the rounded bin index stays within the count.
bool is_supported_orientation_count(int32_t count);

}  // namespace zelnor
