#pragma once
// Where text labels go so that each stays inside the image and none covers
// another: every label takes the free place nearest to the one it asks for,
// in the order given, searched on a grid of steps of a few pixels no further
// than its own width plus twice its height away (a label any further would
// no longer tell which box it belongs to). Placed labels are kept in a coarse
// grid of the image, so that a crowded image of thousands of labels still
// places each in about constant time.
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

namespace zelnor {

class LabelPlacement {
public:
    explicit LabelPlacement(cv::Size image);

    // Places a label of the wanted rectangle's size as near to it as it can
    // (the wanted place first, moved inside the image if it sticks out) and
    // reserves its place. Empty when no free place near enough holds it, or
    // the image is smaller than the label.
    std::optional<cv::Rect> place(const cv::Rect& wanted);

    const std::vector<cv::Rect>& placed() const { return placed_; }

private:
    bool free(const cv::Rect& rect) const;
    cv::Rect inside(cv::Rect rect) const;
    void reserve(const cv::Rect& rect);

    cv::Size image_;
    std::vector<cv::Rect> placed_;
    // For each cell of kCellSize pixels (row after row), the placed labels
    // that reach into it.
    int grid_cols_ = 0;
    int grid_rows_ = 0;
    std::vector<std::vector<int>> grid_;
};

}  // namespace zelnor
