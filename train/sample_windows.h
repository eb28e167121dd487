#pragma once
// Where the training windows of one image are cut: positive windows at the
// people's boxes (each also mirrored), random background windows at random
// pyramid scales and positions, and the test that keeps a background window
// clear of everything annotated in the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "train/random_source.h"
#include "train/training_images.h"
#include "train/window_geometry.h"

namespace zelnor {

class PedestrianDetector;

// A window whose reported box overlaps no occupied box by an intersection
// over union above overlap_limit.
bool clear_of_people(const EvalBox& box, const std::vector<EvalBox>& occupied, double overlap_limit);

// Two windows per person (plain and mirrored), then jittered_per_person
// more: the box moved by up to shift times its height (each axis), scaled
// by up to 2^(+-scale_octaves), mirrored at random, and with
// brightness_octaves above 0 its pixels multiplied by up to
// 2^(+-brightness_octaves); in the order of the people.
struct PositiveJitter {
    size_t per_person = 0;
    double shift = 0.02;
    double scale_octaves = 0.08;
    double brightness_octaves = 0.0;
};
std::vector<WindowPlacement> positive_windows(const TrainingImage& image, const WindowShape& shape,
                                              const PositiveJitter& jitter, RandomSource& random);

// Up to per_person windows near each person that the detector must not
// fire on: the person's box moved by up to half its width and a third of
// its height and scaled by least_scale to 1.8, kept when it overlaps no occupied
// box by more than overlap_limit (IoU) and needs no upsampling (at least
// box_height tall). They teach where a box ends: without them a box around
// two people or half a person can outscore the right ones and, through
// suppression, hide them.
std::vector<WindowPlacement> shifted_background_windows(const TrainingImage& image,
                                                        const WindowShape& shape, size_t per_person,
                                                        double overlap_limit, double least_scale,
                                                        RandomSource& random);

// count windows of a width x height frame, each on a random level of the
// detector's scale schedule for that frame and at a random window position
// of that level (multiples of the stride, as the scan visits them), clear of
// the image's occupied boxes. With the detector's level_padding the levels
// and positions are those of the padded pyramid (windows may start in the
// padding, and the coarser levels it adds are drawn from too). Gives up on a window after a bounded number of
// tries, so a crowded frame may yield fewer. Only the random source decides
// the windows: the same state gives the same windows.
std::vector<WindowPlacement> random_background_windows(const PedestrianDetector& detector,
                                                       const TrainingImage& image, int32_t width,
                                                       int32_t height, size_t count,
                                                       double overlap_limit, RandomSource& random);

}  // namespace zelnor
