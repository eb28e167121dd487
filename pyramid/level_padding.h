#pragma once
// Padding of the pyramid's levels: a fixed number of cells of one fill
// value around every level's final channels, cells_x columns left and right
// and cells_y rows above and below, so that the window can be scanned where
// it reaches past the frame's edges (a person cut by the edge, or taller
// than the frame at the coarse levels the padding adds).
//
// The fill is 0 in every channel: nothing outside the frame has colour or
// gradient. Every channel is non-negative, so 0 is the low end of each
// channel's range, one tree threshold tells the outside from the frame,
// and no edge pixels are repeated (which would draw streaks with
// gradients). 0 is also unchanged by the power law of the approximated
// levels, so padding a level after it is resampled is the same as padding
// its reference first.
#include <cstdint>

namespace zelnor {

struct LevelPadding {
    int32_t cells_x = 0;  // columns of fill on the left and on the right
    int32_t cells_y = 0;  // rows of fill above and below
    bool any() const { return cells_x > 0 || cells_y > 0; }
};

// The value of every padding cell.
inline constexpr double kLevelPaddingFill = 0.0;

// How much padding a model is run with is its file's to say (see
// detector/model_run_settings.h); without a word from it, none.

}  // namespace zelnor
