/*
 * Chooses window placements for one image without touching its pixels. The positive and shifted
 * sets start from boxes in the frame, which window_for_box turns into placements; the random set
 * starts from a pyramid level and a grid position and goes back to a frame box for the overlap
 * test. Both background sets pass through clear_of_people. All draws advance the caller's one
 * random stream, so their number and order are part of the result.
 */
#include "train/sample_windows.h"

#include <cmath>

#include "detector/pedestrian_detector.h"
#include "eval/frame_matching.h"

namespace zelnor {

// An overlap equal to the limit still passes, and an empty occupied list accepts every box.
bool clear_of_people(const EvalBox& box, const std::vector<EvalBox>& occupied, double overlap_limit) {
    for (const EvalBox& other : occupied) {
        if (intersection_over_union(box, other) > overlap_limit) return false;
    }
    return true;
}

std::vector<WindowPlacement> positive_windows(const TrainingImage& image, const WindowShape& shape,
                                              const PositiveJitter& jitter, RandomSource& random) {
    std::vector<WindowPlacement> windows;
    for (const EvalBox& person : image.people) {
        WindowPlacement window = window_for_box(person, shape);
        windows.push_back(window);
        window.mirrored = true;
        windows.push_back(window);
        for (size_t k = 0; k < jitter.per_person; ++k) {
            // The exponent runs evenly from -scale_octaves to +scale_octaves, so growing and
            // shrinking are equally likely: 0.08 gives factors from about 0.946 to 1.057.
            const double factor = std::exp2((2.0 * random.uniform() - 1.0) * jitter.scale_octaves);
            // Both axes use the height: at shift 0.02 a person 100 tall moves by up to 2 either
            // way.
            const double dx = (2.0 * random.uniform() - 1.0) * jitter.shift * person.height;
            const double dy = (2.0 * random.uniform() - 1.0) * jitter.shift * person.height;
            EvalBox box;
            box.height = person.height * factor;
            box.width = person.width * factor;
            // Scaling is about the person's centre: left 100, width 40 and factor 1.05 give width
            // 42 and, with dx 0, left 100 + 20 - 21 = 99.
            box.left = person.left + person.width / 2.0 + dx - box.width / 2.0;
            box.top = person.top + person.height / 2.0 + dy - box.height / 2.0;
            WindowPlacement moved = window_for_box(box, shape);
            moved.mirrored = random.below(2) == 1;
            // Drawn only when asked for, so runs without it keep their windows.
            if (jitter.brightness_octaves > 0.0) {
                moved.brightness = std::exp2((2.0 * random.uniform() - 1.0) * jitter.brightness_octaves);
            }
            windows.push_back(moved);
        }
    }
    return windows;
}

std::vector<WindowPlacement> shifted_background_windows(const TrainingImage& image,
                                                        const WindowShape& shape, size_t per_person,
                                                        double overlap_limit, double least_scale,
                                                        RandomSource& random) {
    constexpr double kMostScale = 1.8;
    std::vector<WindowPlacement> windows;
    for (const EvalBox& person : image.people) {
        for (size_t k = 0; k < per_person; ++k) {
            // Spread evenly in the logarithm of the size: with least_scale 0.6, draws of 0, 0.5
            // and nearly 1 give 0.6, about 1.04 and nearly 1.8. least_scale must be above 0.
            const double factor = least_scale * std::pow(kMostScale / least_scale, random.uniform());
            const double dx = (random.uniform() - 0.5) * person.width;
            const double dy = (random.uniform() - 0.5) * person.height * 2.0 / 3.0;
            // Drawn before the test below, so a try uses four draws whether it is kept or not, and
            // a rejected box does not change the later ones.
            const bool mirrored = random.below(2) == 1;
            EvalBox box;
            box.height = person.height * factor;
            // The width follows the window's proportions, not the person's annotated width.
            box.width = box.height * shape.box_width / shape.box_height;
            box.left = person.left + person.width / 2.0 + dx - box.width / 2.0;
            box.top = person.top + person.height / 2.0 + dy - box.height / 2.0;
            if (box.height < shape.box_height || !clear_of_people(box, image.occupied, overlap_limit)) continue;
            WindowPlacement window = window_for_box(box, shape);
            window.mirrored = mirrored;
            windows.push_back(window);
        }
    }
    return windows;
}

std::vector<WindowPlacement> random_background_windows(const PedestrianDetector& detector,
                                                       const TrainingImage& image, int32_t width,
                                                       int32_t height, size_t count,
                                                       double overlap_limit, RandomSource& random) {
    constexpr int32_t kTriesPerWindow = 20;
    const WindowShape shape = window_shape_of(detector);
    // The pyramid's scales: with padding they go on past the plain schedule,
    // and windows start in the padding too.
    const PyramidSettings settings = detector.pyramid_settings();
    const LevelPadding padding = settings.padding;
    std::vector<float> scales;
    for (const PyramidLevel& level : plan_pyramid(width, height, settings)) scales.push_back(level.scale);
    std::vector<WindowPlacement> windows;
    // below(0) would divide by zero, so a frame without levels ends here.
    if (scales.empty()) return windows;
    for (size_t k = 0; k < count; ++k) {
        for (int32_t attempt = 0; attempt < kTriesPerWindow; ++attempt) {
            WindowPlacement window;
            // Each level is equally likely whatever its number of positions, so coarse levels are
            // drawn as often as fine ones.
            window.scale = scales[random.below(scales.size())];
            // The level's cell grid, as the pyramid sizes it.
            const int32_t columns =
                static_cast<int32_t>(static_cast<float>(width) * static_cast<float>(window.scale)) / shape.shrink +
                2 * padding.cells_x;
            const int32_t rows =
                static_cast<int32_t>(static_cast<float>(height) * static_cast<float>(window.scale)) / shape.shrink +
                2 * padding.cells_y;
            const int32_t x_positions = (columns * shape.shrink - shape.window_width) / shape.stride + 1;
            const int32_t y_positions = (rows * shape.shrink - shape.window_height) / shape.stride + 1;
            if (x_positions <= 0 || y_positions <= 0) continue;
            // With 84 columns of shrink 4, of which 2 on each side are padding, a window 32 wide
            // and stride 4, there are (336 - 32) / 4 + 1 = 77 positions, and left runs from -8 to
            // 296.
            window.left = static_cast<double>(shape.stride) * static_cast<double>(random.below(static_cast<uint64_t>(x_positions))) -
                          static_cast<double>(shape.shrink * padding.cells_x);
            window.top = static_cast<double>(shape.stride) * static_cast<double>(random.below(static_cast<uint64_t>(y_positions))) -
                         static_cast<double>(shape.shrink * padding.cells_y);
            window.mirrored = random.below(2) == 1;
            if (clear_of_people(frame_box_of_window(window, shape), image.occupied, overlap_limit)) {
                windows.push_back(window);
                break;
            }
        }
    }
    return windows;
}

}  // namespace zelnor
