#pragma once
// The shipped models and the bundled sample images, as the tests of
// this folder read them.
#include <string>
#include <vector>

inline std::string shipped_model_path() { return std::string(ZELNOR_SOURCE_DIR) + "/models/pedestrian.txt"; }

// The faster single-forest model shipped beside it.
inline std::string fast_model_path() { return std::string(ZELNOR_SOURCE_DIR) + "/models/pedestrian-fast.txt"; }

// The high-resolution model for tall people (64 x 128 window, box scale 2).
inline std::string tall_model_path() { return std::string(ZELNOR_SOURCE_DIR) + "/models/pedestrian-tall.txt"; }

// The bundled samples' file names (in samples/).
inline std::vector<std::string> sample_names() { return {"vtest-frame-490.jpg", "lakeside-dock.jpg"}; }

inline std::string sample_path(const std::string& name) {
    return std::string(ZELNOR_SOURCE_DIR) + "/samples/" + name;
}
