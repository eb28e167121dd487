/*
 * Checks the values one detection runs with against a model and settles those left open. check()
 * tests them in a fixed order and returns a sentence on the first that fails, so a caller learns
 * of one fault at a time; an empty string means all passed. Thread count and memory budget are
 * resolved on request, leaving the options unchanged.
 */
#include "detector/detect_options.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/parallel_for.h"
#include "detector/memory_estimate.h"

namespace zelnor {

namespace {

// Nine significant digits tell any two floats apart, and the longest such text fits the 32
// characters.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string cells(const LevelPadding& padding) {
    return std::to_string(padding.cells_x) + "," + std::to_string(padding.cells_y);
}

}  // namespace

int32_t DetectOptions::thread_count() const { return threads > 0 ? threads : default_thread_count(); }

// A set 0 stays 0, meaning no limit; only an unset budget takes the default.
int64_t DetectOptions::memory_budget() const { return max_memory.value_or(default_memory_budget()); }

void drop_below_min_score(std::vector<DetectionBox>& boxes, double min_score) {
    // Negated so that a not-a-number score, which fails every comparison, is dropped too.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [&](const DetectionBox& box) { return !(box.score >= min_score); }),
                boxes.end());
}

std::string DetectOptions::check(const Model& model) const {
    if (!std::isfinite(threshold)) return "threshold " + number(threshold) + " is not a finite number";
    if (!std::isfinite(offset)) return "offset " + number(offset) + " is not a finite number";
    if (padding) {
        const LevelPadding most = model.largest_padding();
        if (padding->cells_x < 0 || padding->cells_y < 0) {
            return "padding " + cells(*padding) + " has a negative cell count";
        }
        if (padding->cells_x > most.cells_x || padding->cells_y > most.cells_y) {
            return "padding " + cells(*padding) + " is more than the model's window takes (at most " + cells(most) +
                   " cells)";
        }
    }
    // The accepted range is negated so that nan is refused; 5 is refused as well, while 0 passes.
    if (!(min_height == 0.0 || (min_height >= kLowestMinHeight && min_height <= 1000.0))) {
        return "min-height " + number(min_height) + " is neither 0 (none) nor a height in pixels from " +
               number(kLowestMinHeight) + " to 1000";
    }
    if (!(border >= 0.0 && border <= 1.0)) return "border " + number(border) + " is not a share from 0 to 1";
    if (threads < 0 || threads > kMaxThreadCount) {
        return "threads " + std::to_string(threads) + " is outside 0 (all) to " + std::to_string(kMaxThreadCount);
    }
    if (std::isnan(min_score)) return "min-score is not a number";
    if (max_memory && *max_memory < 0) {
        return "max-memory " + std::to_string(*max_memory) + " is negative (0 for no limit)";
    }
    return {};
}

}  // namespace zelnor
