// Detection on an enlarged or bordered copy of the frame: the boxes are
// those of the prepared frame, mapped back to the frame exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "detector/frame_preparation.h"
#include "detector/memory_estimate.h"
#include "detector/pedestrian_detector.h"
#include "tests/address_space_limit.h"

using namespace zelnor;

namespace {

// GoogleTest builds a new fixture object for each test, so a changed budget, thread count or
// tuning does not reach the next test. The numbers in the tests follow from the 320 x 240 crop
// made here.
class FramePreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        detector_.load_report_stream = nullptr;
        ASSERT_TRUE(detector_.load_model((std::string(ZELNOR_SOURCE_DIR) + "/models/pedestrian.txt").c_str()));
        // A cascade threshold of -10, far below the -1 a new detector holds, keeps weak windows in
        // play, so that the comparisons have boxes to work on.
        detector_.apply_tuning(-10.0f, 0.0f);
        const cv::Mat sample = cv::imread(std::string(ZELNOR_SOURCE_DIR) + "/samples/vtest-frame-490.jpg");
        ASSERT_FALSE(sample.empty());
        frame_ = sample(cv::Rect(300, 150, 320, 240)).clone();
    }

    PedestrianDetector detector_;
    cv::Mat frame_;
};

TEST_F(FramePreparationTest, DefaultsAreThePlainDetection) {
    const std::vector<DetectionBox> plain = detector_.detect(frame_);
    ASSERT_FALSE(plain.empty());
    // The first number is the height in pixels of the smallest people wanted, and the enlargement
    // is 50 divided by it. 50 gives 1; 80 would give 0.625, but a frame is not shrunk, so both
    // match the plain detection.
    for (const FramePreparation& p : {FramePreparation{}, FramePreparation{50.0, 0.0}, FramePreparation{80.0, 0.0}}) {
        const std::vector<DetectionBox> prepared = detect_prepared(detector_, frame_, p);
        ASSERT_EQ(prepared.size(), plain.size());
        for (size_t k = 0; k < plain.size(); ++k) {
            EXPECT_EQ(prepared[k].left, plain[k].left);
            EXPECT_EQ(prepared[k].top, plain[k].top);
            EXPECT_EQ(prepared[k].height, plain[k].height);
            EXPECT_EQ(prepared[k].score, plain[k].score);
        }
    }
}

TEST_F(FramePreparationTest, BoxesOfThePreparedFrameMappedBack) {
    struct Case {
        const char* why;
        FramePreparation preparation;
        double scale;
        int rows, cols;  // border added on each side, in prepared pixels
    };
    // The border is a fraction of the enlarged frame. In the last case 50 / 40 = 1.25 makes the
    // frame 400 x 300, and a tenth of that is 40 columns and 30 rows.
    const Case cases[] = {{"enlarged for people down to 25 px", {25.0, 0.0}, 2.0, 0, 0},
                          {"a border of a tenth around the frame", {0.0, 0.1}, 1.0, 24, 32},
                          {"both", {40.0, 0.1}, 1.25, 30, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(preparation_scale(detector_, c.preparation), c.scale);
        cv::Mat prepared;
        cv::resize(frame_, prepared, cv::Size(), c.scale, c.scale, cv::INTER_LINEAR);
        cv::copyMakeBorder(prepared, prepared, c.rows, c.rows, c.cols, c.cols, cv::BORDER_REPLICATE);
        const std::vector<DetectionBox> expected = detector_.detect(prepared);
        const std::vector<DetectionBox> found = detect_prepared(detector_, frame_, c.preparation);
        ASSERT_EQ(found.size(), expected.size());
        ASSERT_FALSE(found.empty());
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].score, expected[k].score);
            // The steps are undone in reverse: the border comes off first, then the scale. With 40
            // columns and 1.25, a left edge at 100 maps to 60 / 1.25 = 48.
            EXPECT_EQ(found[k].left, std::lround((expected[k].left - c.cols) / c.scale));
            EXPECT_EQ(found[k].top, std::lround((expected[k].top - c.rows) / c.scale));
            // The bottom edge is rounded, not the height. At scale 2, a top of 5 and a height of
            // 97 give edges 2.5 and 51, rounded to 3 and 51: a height of 48, where rounding 97 / 2
            // alone would give 49.
            EXPECT_EQ(found[k].top + found[k].height,
                      std::lround((expected[k].top + expected[k].height - c.rows) / c.scale));
        }
    }
}

TEST_F(FramePreparationTest, EnlargingFindsSmallerPeople) {
    cv::Mat small;
    cv::resize(frame_, small, cv::Size(), 0.4, 0.4, cv::INTER_AREA);
    const std::vector<DetectionBox> plain = detector_.detect(small);
    const std::vector<DetectionBox> enlarged = detect_prepared(detector_, small, FramePreparation{20.0, 0.0});
    ASSERT_FALSE(enlarged.empty());
    // Without enlargement the smallest box is about 50 pixels tall, the detector's box_height; 49
    // leaves one pixel for rounding.
    for (const DetectionBox& box : plain) EXPECT_GE(box.height, 49);
    int shortest = 1000;
    for (const DetectionBox& box : enlarged) shortest = std::min(shortest, box.height);
    EXPECT_LT(shortest, 49);
}

// The budget holds the prepared copy to account: an enlargement that would
// need more is refused before the frame is enlarged, naming both sizes.
TEST_F(FramePreparationTest, AnEnlargementOverTheMemoryBudgetIsRefusedFirst) {
    const FramePreparation enlarged{10.0, 0.0};  // 5 times: 1600 x 1200
    const int64_t needed = estimate_prepared_memory(detector_, frame_.cols, frame_.rows, enlarged);
    EXPECT_GT(needed, estimate_prepared_memory(detector_, frame_.cols, frame_.rows, FramePreparation{}));
    detector_.memory_budget = needed - 1;
    try {
        detect_prepared(detector_, frame_, enlarged);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::over_budget);
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the message and leaves the text of the limit open.
        EXPECT_EQ(message.rfind("detection in a 320x240 frame enlarged to 1600x1200 needs about " +
                                    memory_size_text(needed) + ", more than the memory limit of ",
                                0),
                  0u)
            << message;
    }
    // A need equal to the budget is still allowed; only a larger one is refused.
    detector_.memory_budget = needed;
    EXPECT_FALSE(detect_prepared(detector_, frame_, enlarged).empty());
}

// Enlarging under an address-space limit fails with the out-of-memory error,
// not an abort, and the detector goes on with the plain frame. Runs in a
// child allowed 150 MB more than it holds, with no budget.
TEST_F(FramePreparationTest, RunningOutOfMemoryWhilePreparingIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    const std::vector<DetectionBox> want = detector_.detect(frame_);
    detector_.memory_budget = 0;
    detector_.thread_count = 2;
    // At 3 bytes a pixel the enlarged copy takes about 352 MB, well over the 150 MB allowed, while
    // this frame needs only about 14 MB and is built before the limit is set.
    const cv::Mat big = cv::repeat(frame_, 8, 8);  // 2560 x 1920, enlarged 5 times: 12800 x 9600
    // The exit code names the step that failed: 4 the limit could not be set, 5 no error came, 6
    // the error had another kind, 7 the later plain detection found a different number of boxes.
    EXPECT_EXIT(
        {
            if (!zelnor_test::limit_address_space_to_current_plus(rlim_t{150} << 20)) ::_exit(4);
            for (const double border : {0.0, 0.5}) {
                try {
                    detect_prepared(detector_, big, FramePreparation{10.0, border});
                    ::_exit(5);
                } catch (const Error& e) {
                    if (e.kind() != ErrorKind::out_of_memory) ::_exit(6);
                }
            }
            ::_exit(detector_.detect(frame_).size() == want.size() ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
