#pragma once
// Where text labels go so that each stays inside the image and none covers
// another: every label takes the free place nearest to the one it asks for,
// in the order given, searched on a grid of steps of a few pixels.
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

namespace zelnor {

class LabelPlacement {
public:
    explicit LabelPlacement(cv::Size image) : image_(image) {}

    // Places a label of the wanted rectangle's size as near to it as it can
    // (the wanted place first, moved inside the image if it sticks out) and
    // reserves its place. Empty when no free place holds it: the image is
    // full of labels, or smaller than the label.
    std::optional<cv::Rect> place(const cv::Rect& wanted);

    const std::vector<cv::Rect>& placed() const { return placed_; }

private:
    bool free(const cv::Rect& rect) const;
    cv::Rect inside(cv::Rect rect) const;

    cv::Size image_;
    std::vector<cv::Rect> placed_;
};

}  // namespace zelnor
