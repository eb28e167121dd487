/*
 * Composes repeatable test images: one function fills a frame with seeded noise, the other paints
 * a dark bar and a lighter disc over pixels already there, so it has to run after the noise.
 */
#include "synthetic_scenes.h"

#include <opencv2/imgproc.hpp>

namespace zelnor_test {

cv::Mat noise_frame(int width, int height, uint64_t seed) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG random(seed);
    // The upper bound is exclusive, so channels lie in 90 to 169, between the bar's 20 to 30 and
    // the head's 200 to 240.
    random.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(90), cv::Scalar::all(170));
    return frame;
}

void draw_person(cv::Mat& frame, const zelnor::EvalBox& box) {
    const double cx = box.left + box.width / 2.0;
    const cv::Point body_top(static_cast<int>(cx - box.width * 0.25), static_cast<int>(box.top + box.height * 0.2));
    const cv::Point body_bottom(static_cast<int>(cx + box.width * 0.25), static_cast<int>(box.top + box.height));
    cv::rectangle(frame, body_top, body_bottom, cv::Scalar(20, 20, 30), cv::FILLED);
    cv::circle(frame, cv::Point(static_cast<int>(cx), static_cast<int>(box.top + box.height * 0.1)),
               static_cast<int>(box.height * 0.1), cv::Scalar(200, 210, 240), cv::FILLED);
}

}  // namespace zelnor_test
