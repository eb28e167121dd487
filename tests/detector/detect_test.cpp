// Detection entry: the mapping of level windows to frame boxes (checked on
// frames whose only accepted window is known), the whole call equal to its
// documented composition of the library's stages, and results identical
// for every thread count.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <cmath>
#include <random>
#include <thread>
#include <vector>
#include <ostream>

#include "base/error.h"
#include "detector/box_refinement.h"
#include "detector/level_scan.h"
#include "detector/non_maximum_suppression.h"
#include "detector/pedestrian_detector.h"
#include "detector/window_classifier.h"
#include "tests/address_space_limit.h"
#include "tests/channels/stack_checks.h"
#include "tests/channels/test_frames.h"
#include "tests/detector/tree_model.h"

using namespace zelnor;

using zelnor_test::random_frame;
using zelnor_test::same_bits;
using zelnor_test::TreeModel;

namespace {

bool same_box(const DetectionBox& a, const DetectionBox& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           zelnor_test::bits_of(a.score) == zelnor_test::bits_of(b.score);
}

::testing::AssertionResult same_boxes(const std::vector<DetectionBox>& actual,
                                      const std::vector<DetectionBox>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " boxes, expected " << expected.size();
    for (size_t k = 0; k < actual.size(); ++k)
        if (!same_box(actual[k], expected[k]))
            return ::testing::AssertionFailure()
                   << "box " << k << ": " << actual[k].left << "," << actual[k].top << " "
                   << actual[k].width << "x" << actual[k].height << " score " << actual[k].score
                   << ", expected " << expected[k].left << "," << expected[k].top << " "
                   << expected[k].width << "x" << expected[k].height << " score "
                   << expected[k].score;
    return ::testing::AssertionSuccess();
}

// A level window in frame pixels, for a level of `rows` rows, with the
// detector's default shrink and box size.
DetectionBox map_to_frame(const DetectionBox& b, int32_t rows, int32_t image_height) {
    static const PedestrianDetector defaults;
    return zelnor::map_to_frame(*defaults.compiled_model(), b, rows, image_height);
}

TEST(BoxMapping, ReproducesTheDocumentedTable) {
    struct Row {
        int32_t rows, image_height, left, top;
        DetectionBox want;
    } table[] = {{120, 480, 0, 0, {7, 8, 20, 50, 0}},   {120, 480, 8, 12, {15, 20, 20, 50, 0}},
                 {110, 480, 0, 0, {8, 9, 22, 55, 0}},   {60, 480, 8, 12, {29, 39, 41, 100, 0}},
                 {120, 481, 0, 0, {7, 8, 21, 50, 0}}};
    for (const Row& r : table) {
        DetectionBox candidate;
        candidate.left = r.left;
        candidate.top = r.top;
        EXPECT_TRUE(same_box(map_to_frame(candidate, r.rows, r.image_height), r.want))
            << r.rows << " rows";
    }
}

// A model declaring box scale 2 (a 64 x 128 window) reports every box twice
// as large and twice as far from the window's first cell: the 32 x 64
// mapping at half the level's scale.
TEST(BoxMapping, BoxScaleTwoScalesOffsetsAndSize) {
    PedestrianDetector scaled;
    scaled.window_width = 64;
    scaled.window_height = 128;
    scaled.box_scale = 2;
    struct Row {
        int32_t rows, image_height, left, top;
        DetectionBox want;
    } table[] = {{120, 480, 0, 0, {13, 15, 41, 100, 0}}, {120, 480, 8, 12, {21, 27, 41, 100, 0}},
                 {60, 480, 8, 12, {41, 53, 82, 200, 0}}};
    for (const Row& r : table) {
        DetectionBox candidate;
        candidate.left = r.left;
        candidate.top = r.top;
        EXPECT_TRUE(same_box(zelnor::map_to_frame(*scaled.compiled_model(), candidate, r.rows, r.image_height),
                             r.want))
            << r.rows << " rows";
    }
}

// A black frame with one white rectangle.
cv::Mat frame_with_white_block(int32_t width, int32_t height, cv::Rect block) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    frame(block).setTo(cv::Scalar(255, 255, 255));
    return frame;
}

// Accepts exactly the windows whose first lightness cell lies in [low, high).
void install_band_model(PedestrianDetector& d, float low, float high) {
    TreeModel m;
    const int32_t first_cell = m.add_cell_feature(0);
    m.add_stump(first_cell, low, -2.0f, 1.0f);
    m.add_stump(first_cell, high, 0.0f, -5.0f);
    zelnor_test::install(d, m);
}

struct MappingCase {
    const char* name;
    int32_t width, height;
    cv::Rect block;
    float color_exponent;  // -20 makes every approximated level too dark
    float low, high;
    DetectionBox want;
};
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }


class DocumentedMapping : public ::testing::TestWithParam<MappingCase> {};

// White has scaled lightness 100/270 = 0.370; the band picks one window of
// one level, and the frame box must be the documented one.
TEST_P(DocumentedMapping, OnlyAcceptedWindowBecomesTheDocumentedBox) {
    const MappingCase& c = GetParam();
    PedestrianDetector d;
    install_band_model(d, c.low, c.high);
    d.color_exponent = c.color_exponent;
    const std::vector<DetectionBox> boxes =
        d.detect(frame_with_white_block(c.width, c.height, c.block));
    EXPECT_TRUE(same_boxes(boxes, {c.want}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentedMapping,
    ::testing::Values(
        MappingCase{"rows120_candidate_0_0", 40, 480, {0, 0, 4, 4}, -20.0f, 0.33f, 0.41f,
                    {7, 8, 20, 50, 1.0}},
        MappingCase{"rows120_candidate_8_12", 40, 480, {8, 12, 4, 4}, -20.0f, 0.33f, 0.41f,
                    {15, 20, 20, 50, 1.0}},
        // Level 1 (approximated, 110 rows) holds 0.370 * 2^(1/8) = 0.404.
        MappingCase{"rows110_approximated_candidate_0_0", 40, 480, {0, 0, 4, 4}, 1.0f, 0.39f,
                    0.42f, {8, 9, 22, 55, 1.0}},
        // Level 8 (computed at scale 0.5, 60 rows): the 4x4 block shrinks to
        // 2x2 pixels, so cell (2, 3) holds a quarter of white, 0.093.
        MappingCase{"rows60_computed_candidate_8_12", 80, 480, {16, 24, 4, 4}, -20.0f, 0.08f, 0.1f,
                    {29, 39, 41, 100, 1.0}},
        MappingCase{"height481_candidate_0_0", 40, 481, {0, 0, 4, 4}, -20.0f, 0.33f, 0.41f,
                    {7, 8, 21, 50, 1.0}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

TEST(Detect, AWindowSizedFrameGivesOneBoxAt7And8) {
    PedestrianDetector d;
    TreeModel m;
    m.add_leaf(0.5f);  // every window scores 0.5
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = d.detect(cv::Mat(64, 32, CV_8UC3, cv::Scalar(9, 99, 199)));
    EXPECT_TRUE(same_boxes(boxes, {{7, 8, 20, 50, 0.5}}));
}

// Without a model there is nothing to find, whatever the threshold: a
// window would otherwise score 0 and pass every negative threshold.
TEST(Detect, NoModelFindsNothingAtAnyThreshold) {
    const cv::Mat frame = random_frame(96, 128, 3);
    for (const float threshold : {-1.0f, -1000.0f, 0.0f, 5.0f}) {
        PedestrianDetector d;
        d.apply_tuning(threshold, 0.0f);
        EXPECT_TRUE(d.detect(frame).empty()) << threshold;
        d.cascade_threshold = threshold;  // written directly, as a caller may
        EXPECT_TRUE(d.detect(frame).empty()) << threshold;
    }
}

TEST(Detect, PaddedFrameSmallerThanTheWindowIsScanned) {
    PedestrianDetector d;
    TreeModel m;
    m.add_leaf(0.5f);  // accepts every window
    zelnor_test::install(d, m);
    d.level_padding = {4, 8};
    const cv::Mat frame(40, 24, CV_8UC3, cv::Scalar(1, 2, 3));
    const std::vector<DetectionBox> boxes = d.detect(frame);
    ASSERT_FALSE(boxes.empty());
    // Windows in the padding give boxes reaching past the frame.
    EXPECT_LT(boxes.front().top, 0);
}

TEST(BoxMapping, PaddedWindowsCountFromTheLevelsOwnFirstCell) {
    struct Row {
        const char* why;
        LevelPadding padding;
        int32_t rows, image_height, left, top;
        DetectionBox want;
    } table[] = {
        {"no padding: the documented box", {0, 0}, 120, 480, 0, 0, {7, 8, 20, 50, 0}},
        {"first window of a padded level starts left of and above the frame", {2, 4}, 120, 480, 0, 0,
         {-1, -8, 20, 50, 0}},
        {"the window at the level's own first cell is the unpadded one", {2, 4}, 120, 480, 8, 16, {7, 8, 20, 50, 0}},
        {"half scale: the padding's pixels count twice", {2, 4}, 60, 480, 0, 0, {-3, -17, 41, 100, 0}},
    };
    static const PedestrianDetector defaults;
    for (const Row& r : table) {
        SCOPED_TRACE(r.why);
        DetectionBox candidate;
        candidate.left = r.left;
        candidate.top = r.top;
        EXPECT_TRUE(same_box(
            zelnor::map_to_frame(*defaults.compiled_model(), candidate, r.rows, r.image_height, r.padding), r.want));
    }
}

TEST(Detect, FrameSmallerThanTheWindowGivesNothing) {
    PedestrianDetector d;
    TreeModel m;
    m.add_leaf(0.5f);  // would accept every window
    zelnor_test::install(d, m);
    EXPECT_TRUE(d.detect(cv::Mat(64, 31, CV_8UC3, cv::Scalar(1, 2, 3))).empty());
    EXPECT_TRUE(d.detect(cv::Mat(63, 32, CV_8UC3, cv::Scalar(1, 2, 3))).empty());
}

// Depth-2 trees over random cells and small weighted sums, for the
// detector's window and channels. Each threshold is the node's feature value
// at a random window of the frame's full-size level, so windows split both
// ways at every node.
TreeModel random_model(uint32_t seed, int32_t trees, const MatrixStack& level,
                       const PedestrianDetector& d) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int32_t rows = level.matrices[0]->rows, cols = level.matrices[0]->cols;
    const int32_t cw = d.window_width / d.shrink, ch = d.window_height / d.shrink;
    const int32_t cells = d.channel_count * cw * ch;
    TreeModel m;
    m.nodes_per_tree = 7;
    m.terms_per_feature = 3;
    std::vector<float> sample;  // the feature's value at a random window
    for (int32_t f = 0; f < 3 * trees; ++f) {
        const int32_t terms = 1 + static_cast<int32_t>(rng() % 3);
        const int32_t x0 = static_cast<int32_t>(rng() % (cols - cw + 1));
        const int32_t y0 = static_cast<int32_t>(rng() % (rows - ch + 1));
        double value = 0.0;
        m.term_count.push_back(terms);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t cell = static_cast<int32_t>(rng() % cells);
            const float weight = k < terms ? unit(rng) * 2.0f - 0.5f : 0.0f;
            m.term_cell.push_back(cell);
            m.term_weight.push_back(weight);
            if (k < terms)
                value += weight * level.matrices[cell / (cw * ch)]->data[y0 + cell % ch][x0 + (cell / ch) % cw];
        }
        sample.push_back(static_cast<float>(value));
    }
    for (int32_t t = 0; t < trees; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            m.node_feature.push_back(3 * t + k);
            m.node_threshold.push_back(sample[3 * t + k]);
        }
        m.node_child.insert(m.node_child.end(), {2, 4, 6});
        m.node_value.insert(m.node_value.end(), {0.0f, 0.0f, 0.0f});
        for (int32_t k = 0; k < 4; ++k) {
            m.node_feature.push_back(0);
            m.node_threshold.push_back(0.0f);
            m.node_child.push_back(0);
            m.node_value.push_back(unit(rng) * 0.5f - 0.27f);
        }
    }
    return m;
}

// The documented composition: pyramid, one level buffer per level,
// classification, mapping, one suppression over all levels. With the
// detector's level padding, each level's channels are put px columns and py
// rows into a zero buffer that much larger on every side, and a window's
// position is counted from the level's own first cell before mapping.
std::vector<DetectionBox> composed_raw_boxes(PedestrianDetector& d, const cv::Mat& frame) {
    ChannelPyramid pyramid = d.build_channel_pyramid(frame, d.approximated_scales, d.scales_per_octave,
                                                     d.window_width, d.window_height, d.shrink);
    const int32_t px = d.level_padding.cells_x, py = d.level_padding.cells_y;
    std::vector<DetectionBox> all;
    for (const MatrixStackPtr& level : pyramid) {
        const int32_t rows = level->matrices[0]->rows, cols = level->matrices[0]->cols;
        const int32_t padded_rows = rows + 2 * py, padded_cols = cols + 2 * px;
        std::vector<double> buffer(static_cast<size_t>(d.channel_count) * padded_rows * padded_cols, 0.0);
        for (int32_t c = 0; c < d.channel_count; ++c)
            for (int32_t x = 0; x < cols; ++x)
                for (int32_t y = 0; y < rows; ++y)
                    buffer[(static_cast<size_t>(c) * padded_cols + x + px) * padded_rows + y + py] =
                        level->matrices[c]->data[y][x];
        for (DetectionBox b : classify_windows(d, buffer.data(), padded_cols, padded_rows)) {
            b.left -= d.shrink * px;
            b.top -= d.shrink * py;
            all.push_back(map_to_frame(b, rows, frame.rows));
        }
    }
    free_channel_pyramid(pyramid);
    return all;
}

std::vector<DetectionBox> composed_detect(PedestrianDetector& d, const cv::Mat& frame) {
    return d.suppress_overlaps(composed_raw_boxes(d, frame), 0.5f);
}

// A detector with the given window and channel counts (the documented
// defaults unless changed) and a random model of 96 trees for it.
struct DetectorLayout {
    int32_t window_width = 32, window_height = 64;
    int32_t color = 3, orientation = 6;
    int32_t thread_count = 1;
};

void install_random_detector(PedestrianDetector& d, uint32_t seed, const cv::Mat& frame,
                             const DetectorLayout& layout = DetectorLayout()) {
    d.window_width = layout.window_width;
    d.window_height = layout.window_height;
    d.color_channel_count = layout.color;
    d.orientation_channel_count = layout.orientation;
    d.channel_count = layout.color + 1 + layout.orientation;
    d.color_exponent = 0.0f;
    d.magnitude_exponent = 0.1f;
    d.orientation_exponent = 0.1f;
    ChannelPyramid pyramid =
        d.build_channel_pyramid(frame, 100, 8, d.window_width, d.window_height, 4);
    zelnor_test::install(d, random_model(seed, 96, *pyramid[0], d));
    free_channel_pyramid(pyramid);
    d.thread_count = layout.thread_count;
}

struct CompositionCase {
    const char* name;
    int32_t width, height;
    DetectorLayout layout;
};
void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }


class DetectComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(DetectComposition, EqualsTheCompositionOfItsStages) {
    const CompositionCase& c = GetParam();
    const cv::Mat frame = random_frame(c.width, c.height, c.width + c.height);
    PedestrianDetector d;
    install_random_detector(d, 5, frame, c.layout);
    const std::vector<DetectionBox> got = d.detect(frame);
    d.thread_count = 1;
    const std::vector<DetectionBox> want = composed_detect(d, frame);
    ASSERT_GT(want.size(), 3u) << "the random model should accept some windows";
    EXPECT_TRUE(same_boxes(got, want));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectComposition,
    ::testing::Values(CompositionCase{"vga_defaults", 640, 480, {}},
                      CompositionCase{"vga_eight_threads", 640, 480, {32, 64, 3, 6, 8}},
                      CompositionCase{"odd_frame_three_threads", 333, 251, {32, 64, 3, 6, 3}},
                      CompositionCase{"other_window_and_channels", 400, 300, {40, 72, 2, 9, 2}},
                      CompositionCase{"smallest_window", 120, 90, {8, 8, 1, 4, 1}}),
    [](const ::testing::TestParamInfo<CompositionCase>& info) { return info.param.name; });

struct PaddedCase {
    const char* name;
    int32_t width, height;
    DetectorLayout layout;
    LevelPadding padding;
};
void PrintTo(const PaddedCase& c, std::ostream* os) { *os << c.name; }

class PaddedDetectComposition : public ::testing::TestWithParam<PaddedCase> {};

// Padded detection equals the composition on explicitly padded level
// buffers, for every thread count, with boxes from windows in the padding.
TEST_P(PaddedDetectComposition, EqualsTheCompositionOnExplicitlyPaddedLevels) {
    const PaddedCase& c = GetParam();
    const cv::Mat frame = random_frame(c.width, c.height, c.width + c.height);
    PedestrianDetector d;
    install_random_detector(d, 5, frame, c.layout);
    d.level_padding = c.padding;
    const std::vector<DetectionBox> got = d.detect(frame);
    d.thread_count = 1;
    const std::vector<DetectionBox> want = composed_detect(d, frame);
    ASSERT_GT(want.size(), 3u) << "the random model should accept some windows";
    EXPECT_TRUE(same_boxes(got, want));
    EXPECT_TRUE(std::any_of(want.begin(), want.end(), [&](const DetectionBox& b) {
        return b.left < 0 || b.top < 0 || b.left + b.width > frame.cols || b.top + b.height > frame.rows;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddedDetectComposition,
    ::testing::Values(PaddedCase{"odd_frame_one_thread", 333, 251, {32, 64, 3, 6, 1}, {2, 4}},
                      PaddedCase{"odd_frame_four_threads", 321, 197, {32, 64, 3, 6, 4}, {3, 5}},
                      PaddedCase{"most_padding_three_threads", 203, 149, {32, 64, 3, 6, 3}, {7, 15}},
                      PaddedCase{"rows_only_eight_threads", 250, 180, {32, 64, 3, 6, 8}, {0, 3}},
                      PaddedCase{"other_window_and_channels", 400, 300, {40, 72, 2, 9, 2}, {3, 4}}),
    [](const ::testing::TestParamInfo<PaddedCase>& info) { return info.param.name; });

TEST(Detect, SortedByFallingScoreWithNoOverlapAboveHalf) {
    const cv::Mat frame = random_frame(320, 240, 4);
    PedestrianDetector d;
    install_random_detector(d, 8, frame);
    const std::vector<DetectionBox> boxes = d.detect(frame);
    ASSERT_GT(boxes.size(), 1u);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(boxes[i - 1].score, boxes[i].score);
        }
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const DetectionBox &a = boxes[i], &b = boxes[j];
            const float il = static_cast<float>(std::max(a.left, b.left));
            const float it = static_cast<float>(std::max(a.top, b.top));
            const float ir = static_cast<float>(std::min(a.left + a.width, b.left + b.width));
            const float ib = static_cast<float>(std::min(a.top + a.height, b.top + b.height));
            const float inter = (il >= ir || it >= ib) ? 0.0f : (ib - it) * (ir - il);
            const float smaller = static_cast<float>(std::min(a.width * a.height, b.width * b.height));
            EXPECT_FALSE(inter / smaller > 0.5f) << "boxes " << i << " and " << j;
        }
    }
}

TEST(Detect, SameResultForOneTwoAndEightThreads) {
    const cv::Mat frame = random_frame(640, 480, 33);
    std::vector<DetectionBox> first;
    for (int32_t threads : {1, 2, 8}) {
        PedestrianDetector d;
        install_random_detector(d, 12, frame);
        d.thread_count = threads;
        const std::vector<DetectionBox> boxes = d.detect(frame);
        if (threads == 1) {
            first = boxes;
            ASSERT_GT(first.size(), 3u);
        } else {
            EXPECT_TRUE(same_boxes(boxes, first)) << threads << " threads";
        }
    }
}

TEST(Detect, RepeatedCallsOnOneDetectorAgree) {
    const cv::Mat frame = random_frame(200, 150, 2);
    PedestrianDetector d;
    install_random_detector(d, 3, frame);
    d.thread_count = 4;
    const std::vector<DetectionBox> first = d.detect(frame);
    EXPECT_TRUE(same_boxes(d.detect(frame), first));
}

TEST(Detect, ASubMatrixViewGivesTheSameBoxesAsItsCopy) {
    const cv::Mat big = random_frame(300, 260, 17);
    const cv::Mat view = big(cv::Rect(21, 13, 211, 177));
    PedestrianDetector d;
    install_random_detector(d, 6, view);
    const cv::Mat before = view.clone();
    const std::vector<DetectionBox> from_view = d.detect(view);
    EXPECT_TRUE(same_boxes(from_view, d.detect(view.clone())));
    EXPECT_EQ(cv::norm(view, before, cv::NORM_INF), 0.0) << "the frame must not be modified";
}

// With refinement each kept box becomes the weighted mean of itself and the
// raw boxes it suppressed (weights: margins over the threshold); the boxes
// keep the plain detection's count, scores and order.
TEST(Detect, RefinementAveragesEachKeptBoxWithTheBoxesItSuppressed) {
    const cv::Mat frame = random_frame(320, 240, 9);
    PedestrianDetector d;
    install_random_detector(d, 8, frame);
    d.cascade_threshold = -0.5f;
    d.recompile();
    const std::vector<DetectionBox> plain = d.detect(frame);
    d.refine_boxes = true;
    d.thread_count = 3;
    const std::vector<DetectionBox> refined = d.detect(frame);
    EXPECT_TRUE(same_boxes(refined, refine_survivors(rank_and_suppress(composed_raw_boxes(d, frame), 0.5f),
                                                     d.cascade_threshold)));
    ASSERT_EQ(refined.size(), plain.size());
    ASSERT_GT(plain.size(), 3u);
    size_t moved = 0;
    for (size_t k = 0; k < plain.size(); ++k) {
        EXPECT_EQ(zelnor_test::bits_of(refined[k].score), zelnor_test::bits_of(plain[k].score));
        moved += same_box(refined[k], plain[k]) ? 0 : 1;
    }
    EXPECT_GT(moved, 0u) << "no box was refined";
}

// A detection needing more memory than the budget is refused before it
// starts, naming the frame, the estimate and the budget; 0 is no limit.
TEST(Detect, AFrameOverTheMemoryBudgetIsRefusedWithBothSizes) {
    const cv::Mat frame = random_frame(640, 480, 5);
    PedestrianDetector d;
    install_random_detector(d, 8, frame);
    const std::vector<DetectionBox> want = d.detect(frame);
    d.memory_budget = int64_t{1} << 20;
    try {
        d.detect(frame);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::over_budget);
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("detection in a 640x480 frame needs about ", 0), 0u) << message;
        EXPECT_NE(message.find(" MiB, more than the memory limit of 1 MiB"), std::string::npos) << message;
    }
    d.memory_budget = 0;
    EXPECT_TRUE(same_boxes(d.detect(frame), want));
    EXPECT_GT(PedestrianDetector().memory_budget, int64_t{1} << 28) << "the default is a share of the memory";
}

// A stop request ends a detection with the stopped error; a cleared flag
// changes nothing.
TEST(Detect, AStopRequestEndsTheDetection) {
    const cv::Mat frame = random_frame(320, 240, 3);
    PedestrianDetector d;
    install_random_detector(d, 8, frame);
    const std::vector<DetectionBox> want = d.detect(frame);
    std::atomic<bool> stop{false};
    d.stop_request = &stop;
    EXPECT_TRUE(same_boxes(d.detect(frame), want));
    stop = true;
    for (const int32_t threads : {1, 4}) {
        d.thread_count = threads;
        try {
            d.detect(frame);
            ADD_FAILURE() << "no error on " << threads << " threads";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::stopped);
        }
    }
}

// A frame whose level 0 would need more than 2^31 - 1 cells cannot be
// addressed: an error naming the frame, before anything is allocated.
TEST(Detect, AFrameTooLargeToScanIsAnError) {
    PedestrianDetector d;
    TreeModel m;
    m.add_leaf(0.5f);
    zelnor_test::install(d, m);
    d.channel_count = 1 << 28;  // 2^28 channels of 17 x 9 cells
    try {
        d.detect(cv::Mat(64, 32, CV_8UC3, cv::Scalar(1, 2, 3)));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::frame_too_large);
        EXPECT_STREQ(e.what(), "detect: a 32x64 frame is too large to scan");
    }
}

// Memory running out in the middle of a detection is an error with the
// documented message; everything is released, so the same detector then
// finds the boxes of a smaller frame exactly as without the limit. Runs in
// a child whose address space allows 200 MB more than it holds.
TEST(Detect, RunningOutOfMemoryIsAnErrorAndTheNextFrameStillWorks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    const cv::Mat small = random_frame(160, 120, 5);
    PedestrianDetector d;
    install_random_detector(d, 2, small);
    d.thread_count = 4;
    const std::vector<DetectionBox> want = d.detect(small);
    const cv::Mat big(6000, 8000, CV_8UC3, cv::Scalar(60, 120, 180));  // level 0: 240 MB of cells
    EXPECT_EXIT(
        {
            if (!zelnor_test::limit_address_space_to_current_plus(rlim_t{200} << 20)) ::_exit(4);
            for (int attempt = 0; attempt < 3; ++attempt) {
                try {
                    d.detect(big);
                    ::_exit(5);
                } catch (const Error& e) {
                    if (e.kind() != ErrorKind::out_of_memory || std::string(e.what()) != "Unable to allocate memory")
                        ::_exit(6);
                }
            }
            ::_exit(same_boxes(d.detect(small), want) ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// detect() only reads the detector: threads detecting with one detector at
// once, each call itself on several threads, get the boxes of one call alone.
TEST(Detect, OneDetectorServesManyThreadsAtOnce) {
    const cv::Mat frame = random_frame(320, 240, 21);
    PedestrianDetector d;
    install_random_detector(d, 4, frame);
    d.recompile();
    d.thread_count = 2;
    const std::vector<DetectionBox> want = d.detect(frame);
    ASSERT_GT(want.size(), 3u);
    const PedestrianDetector& shared = d;
    std::vector<std::vector<DetectionBox>> got(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 3; ++repeat) got[t] = shared.detect(frame);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < got.size(); ++t) EXPECT_TRUE(same_boxes(got[t], want)) << "thread " << t;
}

// The compiled model is built when a model is installed or tuned and then
// reused; a field written directly is seen by the next detection.
TEST(Detect, CompiledOnceAndFieldsWrittenDirectlyStillCount) {
    const cv::Mat frame = random_frame(200, 150, 9);
    PedestrianDetector d;
    install_random_detector(d, 7, frame);
    d.apply_tuning(-1.0f, 0.0f);
    const auto compiled = d.compiled_model();
    EXPECT_EQ(d.compiled_model(), compiled) << "unchanged fields reuse the compilation";
    const std::vector<DetectionBox> before = d.detect(frame);
    ASSERT_FALSE(before.empty());
    for (int32_t i = 0; i < d.nodes_per_tree * d.tree_count; ++i) d.node_value[i] = -1.0f;
    EXPECT_NE(d.compiled_model(), compiled);
    EXPECT_TRUE(d.detect(frame).empty()) << "every leaf now rejects";
    d.apply_tuning(-1.0f, 0.0f);  // back to the loaded values
    EXPECT_TRUE(same_boxes(d.detect(frame), before));
}

}  // namespace

// A detector's workspace carries capacity, never cells, from one frame to
// the next: after a large frame a small one, and then the large one again,
// give what a fresh detector gives, on one thread and on several.
TEST(DetectWorkspace, ReusedMemoryGivesAFreshDetectorsBoxes) {
    const cv::Mat large = random_frame(403, 301, 5);
    const cv::Mat small = random_frame(131, 97, 6);
    for (const int32_t threads : {1, 4}) {
        PedestrianDetector reused;
        install_random_detector(reused, 7, large);
        reused.thread_count = threads;
        PedestrianDetector fresh;
        install_random_detector(fresh, 7, large);
        fresh.thread_count = threads;
        const std::vector<DetectionBox> first_large = reused.detect(large);
        const std::vector<DetectionBox> then_small = reused.detect(small);
        EXPECT_TRUE(same_boxes(then_small, fresh.detect(small))) << threads;
        EXPECT_TRUE(same_boxes(reused.detect(large), first_large)) << threads;
        EXPECT_FALSE(first_large.empty());
    }
}

// A workspace that grew past the pool's bound gives its storage back when
// returned; a smaller one keeps it for the next detection.
TEST(DetectWorkspace, PoolKeepsOnlyBoundedWorkspaces) {
    WorkspacePool pool(1 << 20);
    {
        const WorkspacePool::Lease lease = pool.borrow();
        (*lease).buffers.resize(1);
        (*lease).buffers[0].cells.resize(1000);
    }
    {
        const WorkspacePool::Lease lease = pool.borrow();
        ASSERT_EQ((*lease).buffers.size(), 1u);
        EXPECT_GE((*lease).buffers[0].cells.capacity(), 1000u);
        (*lease).buffers[0].cells.resize(size_t{1} << 18);  // 2 MiB of doubles
    }
    const WorkspacePool::Lease lease = pool.borrow();
    EXPECT_TRUE((*lease).buffers.empty());
}
