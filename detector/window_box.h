#pragma once
// The window-to-box mapping, in one place for detection and training: a
// window whose first cell is at (left, top) in pixels of a level of scale g
// (the level's size relative to the frame) reports the box
//   left' = (left + kBoxLeftOffset) / g + kBoxFrameOffset
//   top'  = (top + kBoxTopOffset) / g + kBoxFrameOffset
// of box_width x box_height / g (the detector's fields, 20.5 x 50 by
// default). A model whose window is k times the 32 x 64 window may declare
// box scale k: offsets and box size are then k times these. detect() rounds these to the nearest integer (ties to even) in
// single precision; the trainer inverts them to cut a person's window.
#include <cstdint>

namespace zelnor {

inline constexpr int32_t kBoxLeftOffset = 6;
inline constexpr int32_t kBoxTopOffset = 7;
inline constexpr int32_t kBoxFrameOffset = 1;

}  // namespace zelnor
