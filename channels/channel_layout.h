#pragma once
// ChannelLayout: which channels a level's stack holds and in what order.
// The stack holds color_channel_count colour channels (scaled lightness, u,
// v, in that order), then magnitude_channel_count gradient magnitudes, then
// orientation_channel_count orientation bins: channel_count in all.
//
// Supported values: color_input 1 (three-channel colour frames) and
// color_space 1 (scaled L*u*v*) are the only ones implemented; at most 3
// colour channels; orientation counts for which the rounded bin index stays
// below the count (the model reader refuses the others). A plain value; the
// detector builds it from its fields.
#include <cstdint>

namespace zelnor {

struct ChannelLayout {
    int32_t color_input = 0;
    int32_t color_space = 0;
    int32_t color_channel_count = 0;
    int32_t magnitude_channel_count = 0;
    int32_t orientation_channel_count = 0;
    int32_t channel_count = 0;

    // The only input kind and colour space that produce colour channels.
    bool has_supported_color_stage() const { return color_input == 1 && color_space == 1; }
};

}  // namespace zelnor
