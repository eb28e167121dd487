/*
 * Finds each label a spot that overlaps no label placed before it. place() shifts the wanted
 * rectangle inside the image, tries it there, then searches outward in rings; the first free spot
 * is recorded by reserve() and returned. placed_ holds the rectangles, and grid_ lists for each
 * cell the indices of those touching it, so free() compares only with labels nearby. Earlier calls
 * get first choice, so the order of calls changes the result.
 */
#include "output/label_placement.h"

#include <algorithm>
#include <cstdlib>

namespace zelnor {

namespace {

constexpr int kStep = 4;       // pixels between the places tried
constexpr int kCellSize = 32;  // pixels of a cell of the grid of placed labels

}  // namespace

// The extra column and row cover the remainder of the division: a width of 100 gives 100 / 32 + 1
// = 4 columns.
LabelPlacement::LabelPlacement(cv::Size image)
    : image_(image),
      grid_cols_(std::max(image.width, 0) / kCellSize + 1),
      grid_rows_(std::max(image.height, 0) / kCellSize + 1),
      grid_(static_cast<size_t>(grid_cols_) * static_cast<size_t>(grid_rows_)) {}

bool LabelPlacement::free(const cv::Rect& rect) const {
    const int last_col = std::min((rect.x + rect.width - 1) / kCellSize, grid_cols_ - 1);
    const int last_row = std::min((rect.y + rect.height - 1) / kCellSize, grid_rows_ - 1);
    for (int row = std::max(rect.y, 0) / kCellSize; row <= last_row; ++row) {
        for (int col = std::max(rect.x, 0) / kCellSize; col <= last_col; ++col) {
            for (const int k : grid_[static_cast<size_t>(row) * grid_cols_ + col]) {
                // Labels that merely share an edge intersect in an area of 0, so they may sit
                // flush.
                if ((rect & placed_[static_cast<size_t>(k)]).area() > 0) return false;
            }
        }
    }
    return true;
}

// Enters the label in every cell it touches, with the same cell arithmetic as free(); if the two
// differed, overlaps would be missed.
void LabelPlacement::reserve(const cv::Rect& rect) {
    const int index = static_cast<int>(placed_.size());
    placed_.push_back(rect);
    const int last_col = std::min((rect.x + rect.width - 1) / kCellSize, grid_cols_ - 1);
    const int last_row = std::min((rect.y + rect.height - 1) / kCellSize, grid_rows_ - 1);
    for (int row = std::max(rect.y, 0) / kCellSize; row <= last_row; ++row) {
        for (int col = std::max(rect.x, 0) / kCellSize; col <= last_col; ++col) {
            grid_[static_cast<size_t>(row) * grid_cols_ + col].push_back(index);
        }
    }
}

// std::clamp needs its upper bound to be at least 0, so place() turns away labels larger than the
// image first.
cv::Rect LabelPlacement::inside(cv::Rect rect) const {
    rect.x = std::clamp(rect.x, 0, image_.width - rect.width);
    rect.y = std::clamp(rect.y, 0, image_.height - rect.height);
    return rect;
}

std::optional<cv::Rect> LabelPlacement::place(const cv::Rect& wanted) {
    if (wanted.width > image_.width || wanted.height > image_.height || wanted.empty()) return std::nullopt;
    const cv::Rect start = inside(wanted);
    if (free(start)) {
        reserve(start);
        return start;
    }
    // Rings of growing distance around the start, out to the label's width
    // plus twice its height; within a ring the places nearest in
    // straight-line distance first, so a label slides just past the one in
    // its way.
    const int max_dx = (image_.width - start.width) / kStep + 1;
    const int max_dy = (image_.height - start.height) / kStep + 1;
    // A 60 by 20 label gets at most (60 + 40) / 4 + 1 = 26 rings, a reach of 104 pixels each way.
    const int rings = std::min(std::max(max_dx, max_dy), (start.width + 2 * start.height) / kStep + 1);
    std::vector<cv::Point> ring;
    for (int r = 1; r <= rings; ++r) {
        ring.clear();
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                // Keeps just the border of the square, since smaller rings have covered its
                // inside.
                if (std::max(std::abs(dx), std::abs(dy)) == r) ring.emplace_back(dx, dy);
            }
        }
        // Ties keep the order of generation, upper rows first: in ring 1 the spot straight above
        // is tried before left, right and below.
        std::stable_sort(ring.begin(), ring.end(), [](const cv::Point& a, const cv::Point& b) {
            return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y;
        });
        for (const cv::Point& step : ring) {
            const cv::Rect candidate(start.x + step.x * kStep, start.y + step.y * kStep, start.width, start.height);
            if (candidate.x < 0 || candidate.y < 0 || candidate.x + candidate.width > image_.width ||
                candidate.y + candidate.height > image_.height) {
                continue;
            }
            if (free(candidate)) {
                reserve(candidate);
                return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zelnor
