/*
 * Paints a test image in three layers, each over the last: a colour gradient, 40 filled shapes,
 * then Gaussian noise. One generator feeds both shapes and noise, so an extra draw in the loop
 * changes everything after it.
 */
#include "bench_frame.h"

#include <opencv2/imgproc.hpp>

cv::Mat synthetic_frame(int width, int height, uint64_t seed) {
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            // Integer division keeps each channel in byte range: at width 640 blue runs from 40 to
            // 40 + 149 = 189.
            row[x] = cv::Vec3b(static_cast<uchar>(40 + 150 * x / width),
                               static_cast<uchar>(60 + 120 * y / height),
                               static_cast<uchar>(200 - 140 * (x + y) / (width + height)));
        }
    }
    // Shapes give the gradient channels edges of every orientation and size.
    cv::RNG rng(seed);
    for (int i = 0; i < 40; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        const cv::Size axes(rng.uniform(5, width / 8), rng.uniform(10, height / 4));
        if (i % 2 == 0) {
            cv::ellipse(frame, centre, axes, rng.uniform(0, 180), 0, 360, colour, cv::FILLED);
        } else {
            cv::rectangle(frame, cv::Rect(centre, axes), colour, cv::FILLED);
        }
    }
    // Signed 16-bit, because about half the noise is negative and an 8-bit matrix would clip it to
    // 0.
    cv::Mat noise(height, width, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(8));
    cv::Mat sum;
    frame.convertTo(sum, CV_16SC3);
    sum += noise;
    sum.convertTo(frame, CV_8UC3);  // saturates to 0..255
    return frame;
}
