#pragma once
// How a model is meant to be run, as its file declares it in a trailing
// section after the last number the model format needs (the plain model
// reader never looks there, so such files stay valid models):
//
//   zelnor-run-settings
//   padding 2 2
//   threshold-range -21 0
//   box-scale 2
//
// "padding CX CY" is the level padding the model was trained for;
// "threshold-range LOW HIGH" the cascade thresholds its scores were
// calibrated over (a threshold T in it keeps exactly the boxes scoring above
// T at LOW); "box-scale K" (1 to 8) the window-to-box mapping of a window K
// times 32 x 64 (detector/window_box.h), which every reader of the model
// file applies, the desktop dialog's included. Lines of other keys are skipped, so later keys do not make
// older readers refuse a file. A file whose text after the model does not
// begin with the header line declares nothing: it runs as the format
// specifies (no padding).
#include <cstdio>
#include <optional>
#include <string>

#include "pyramid/level_padding.h"

namespace zelnor {

struct ThresholdRange {
    float low = 0.0f;
    float high = 0.0f;
};

struct ModelRunSettings {
    LevelPadding padding;                          // none unless declared
    std::optional<ThresholdRange> threshold_range;  // unknown unless declared
    int32_t box_scale = 1;                          // 1 unless declared
};

inline constexpr const char* kRunSettingsHeader = "zelnor-run-settings";

// Reads the settings from the rest of an open model file (right after the
// model's last number). Returns false with the reason for a section that
// begins with the header but holds a malformed padding or range line.
bool read_run_settings(std::FILE* file, ModelRunSettings& settings, std::string& error);

// The same from text.
bool parse_run_settings(const std::string& text, ModelRunSettings& settings, std::string& error);

// The section's text, header first, ending with a line end.
std::string run_settings_text(const ModelRunSettings& settings);

}  // namespace zelnor
