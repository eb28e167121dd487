// Padded pyramid levels: the padded cells as detection and training read
// them, and people the window reaches only through the padding.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/resampling.h"

using namespace zelnor;

namespace {

// A stack of `count` channels of rows x cols cells, cell (c, y, x) =
// 1000 c + 100 y + x + 0.25 (never 0, the fill).
MatrixStackPtr numbered_stack(int32_t count, int32_t rows, int32_t cols) {
    MatrixStackPtr stack = make_matrix_stack(count, rows, cols);
    for (int32_t c = 0; c < count; ++c)
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) stack->matrices[c]->data[y][x] = 1000.0 * c + 100.0 * y + x + 0.25;
    return stack;
}

// What cell (c, x, y) of the block starting at (first_col, first_row) holds.
double expected_cell(const MatrixStack& level, int32_t c, int32_t col, int32_t row) {
    const Matrix& m = *level.matrices[c];
    return col < 0 || row < 0 || col >= m.cols || row >= m.rows ? kLevelPaddingFill : m.data[row][col];
}

TEST(CopyPaddedCells, EveryCellIsTheLevelsOrTheFill) {
    struct Case {
        const char* why;
        int32_t rows, cols;  // of the level
        int32_t first_col, first_row, block_cols, block_rows;
    };
    const Case cases[] = {
        {"the whole level, unpadded", 19, 13, 0, 0, 13, 19},
        {"the whole level padded on every side (odd sizes, tiles and a rest)", 21, 17, -3, -5, 23, 31},
        {"a window inside", 30, 20, 4, 6, 8, 16},
        {"a window past the top left corner", 30, 20, -2, -7, 8, 16},
        {"a window past the bottom right corner", 30, 20, 15, 20, 8, 16},
        {"a window wholly outside", 30, 20, 25, -40, 8, 16},
        {"a level narrower than the block on both sides", 9, 3, -4, -2, 11, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const MatrixStackPtr level = numbered_stack(3, c.rows, c.cols);
        const size_t count = 3 * static_cast<size_t>(c.block_cols) * c.block_rows;
        std::vector<double> doubles(count, -1.0);
        std::vector<float> floats(count, -1.0f);
        copy_padded_cells(*level, c.first_col, c.first_row, c.block_cols, c.block_rows, doubles.data());
        copy_padded_cells(*level, c.first_col, c.first_row, c.block_cols, c.block_rows, floats.data());
        for (int32_t ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < c.block_cols; ++x)
                for (int32_t y = 0; y < c.block_rows; ++y) {
                    const size_t k = (static_cast<size_t>(ch) * c.block_cols + x) * c.block_rows + y;
                    const double want = expected_cell(*level, ch, c.first_col + x, c.first_row + y);
                    ASSERT_EQ(doubles[k], want) << ch << " " << x << " " << y;
                    ASSERT_EQ(floats[k], static_cast<float>(want)) << ch << " " << x << " " << y;
                }
    }
}

TEST(LevelBuffer, PaddedBufferHoldsTheLevelInsideItsFill) {
    struct Case {
        const char* why;
        int32_t rows, cols;  // of the level
        LevelPadding padding;
    };
    const Case cases[] = {
        {"odd sizes, vector tiles and rests of rows and columns", 27, 35, {3, 6}},
        {"one cell, unpadded", 1, 1, {0, 0}},
        {"fewer rows than a tile, unpadded", 3, 9, {0, 0}},
        {"fewer padded rows than a tile", 1, 6, {1, 1}},
        {"the padding alone fills a tile", 2, 5, {2, 2}},
        {"whole tiles only", 8, 8, {2, 2}},
        {"the widest padding, narrow level", 13, 6, {7, 15}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        const MatrixStackPtr level = numbered_stack(10, t.rows, t.cols);
        for (const LevelCells kept : {LevelCells::doubles, LevelCells::floats, LevelCells::both}) {
            const LevelBuffer buffer = make_level_buffer(*level, kept, t.padding);
            ASSERT_EQ(buffer.rows, t.rows + 2 * t.padding.cells_y);
            ASSERT_EQ(buffer.cols, t.cols + 2 * t.padding.cells_x);
            EXPECT_EQ(buffer.padding.cells_x, t.padding.cells_x);
            EXPECT_EQ(buffer.padding.cells_y, t.padding.cells_y);
            for (int32_t c = 0; c < 10; ++c)
                for (int32_t x = 0; x < buffer.cols; ++x)
                    for (int32_t y = 0; y < buffer.rows; ++y) {
                        const size_t k = (static_cast<size_t>(c) * buffer.cols + x) * buffer.rows + y;
                        const double want = expected_cell(*level, c, x - t.padding.cells_x, y - t.padding.cells_y);
                        if (kept != LevelCells::floats) {
                            ASSERT_EQ(buffer.cells[k], want) << c << " " << x << " " << y;
                        }
                        if (kept != LevelCells::doubles) {
                            ASSERT_EQ(buffer.cell_floats[k], static_cast<float>(want)) << c << " " << x << " " << y;
                        }
                    }
        }
    }
}

// Channels resampled straight into a buffer equal the buffer of the
// resampled stack, bit for bit, down to sizes below a vector or a tile and
// up to a target larger than its source.
TEST(LevelBuffer, ResampledChannelsEqualTheBufferOfTheResampledStack) {
    struct Case {
        const char* why;
        int32_t source_rows, source_cols, rows, cols;
        LevelPadding padding;
    };
    const Case cases[] = {
        {"a typical approximated level", 61, 83, 53, 72, {2, 2}},
        {"odd sizes, unpadded", 37, 29, 33, 25, {0, 0}},
        {"rows only padded, one target row", 9, 14, 1, 11, {0, 3}},
        {"one target column", 12, 9, 10, 1, {1, 1}},
        {"larger than its source", 7, 5, 13, 11, {7, 15}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        MatrixStackPtr source = numbered_stack(3, t.source_rows, t.source_cols);
        // Values with a fraction, so that the blend rounds.
        for (int32_t c = 0; c < 3; ++c) {
            for (int32_t y = 0; y < t.source_rows; ++y) {
                for (int32_t x = 0; x < t.source_cols; ++x) source->matrices[c]->data[y][x] *= 1.0 / 3.0 + 0.01 * x;
            }
        }
        const float factors[] = {1.0f, 0.8408964f, 1.3f};
        MatrixStackPtr resampled = make_matrix_stack(3, t.rows, t.cols);
        for (int32_t c = 0; c < 3; ++c) {
            resample_channel(t.source_cols, t.source_rows, source->matrices[c]->data[0], t.cols, t.rows,
                             resampled->matrices[c]->data[0], factors[c]);
        }
        const LevelBuffer want = make_level_buffer(*resampled, LevelCells::both, t.padding);
        LevelBuffer got = allocate_level_buffer(3, t.rows, t.cols, LevelCells::both, t.padding);
        for (int32_t c = 0; c < 3; ++c) fill_resampled_channel(got, c, *source->matrices[c], factors[c]);
        ASSERT_EQ(got.rows, want.rows);
        ASSERT_EQ(got.cols, want.cols);
        const size_t count = want.cells.size();
        EXPECT_EQ(0, std::memcmp(got.cells.data(), want.cells.data(), count * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(got.cell_floats.get(), want.cell_floats.get(), count * sizeof(float)));
    }
}

// A crop of the sample in which one person fills the whole height and more
// (cut at the head and the feet), enlarged 2.5 times: 200 x 200 pixels with
// a person about 250 px tall, centred at x = 101.
class PersonFillingTheFrame : public ::testing::Test {
protected:
    void SetUp() override {
        detector_.load_report_stream = nullptr;
        ASSERT_TRUE(detector_.load_model((std::string(ZELNOR_SOURCE_DIR) + "/models/pedestrian.txt").c_str()));
        detector_.apply_tuning(0.0f, 0.0f);
        const cv::Mat sample = cv::imread(std::string(ZELNOR_SOURCE_DIR) + "/samples/vtest-frame-490.jpg");
        ASSERT_FALSE(sample.empty());
        cv::resize(sample(cv::Rect(593, 273, 80, 80)), frame_, cv::Size(), 2.5, 2.5, cv::INTER_LINEAR);
    }

    PedestrianDetector detector_;
    cv::Mat frame_;
};

TEST_F(PersonFillingTheFrame, FoundOnlyWithPadding) {
    EXPECT_TRUE(detector_.detect(frame_).empty());
    for (const LevelPadding padding : {LevelPadding{1, 2}, LevelPadding{2, 4}, LevelPadding{4, 8}}) {
        SCOPED_TRACE(std::to_string(padding.cells_x) + "," + std::to_string(padding.cells_y));
        detector_.level_padding = padding;
        for (const int32_t threads : {1, 4}) {
            detector_.thread_count = threads;
            const std::vector<DetectionBox> boxes = detector_.detect(frame_);
            ASSERT_EQ(boxes.size(), 1u) << threads << " threads";
            const DetectionBox& b = boxes[0];
            // Around the person and most of the frame's height: a box this
            // tall belongs to a window taller than the frame, so only the
            // padding lets the window reach it.
            EXPECT_GT(b.height, 160);
            EXPECT_LT(b.top, 20);
            EXPECT_GT(b.top + b.height, 185);
            EXPECT_LT(b.left, 101);
            EXPECT_GT(b.left + b.width, 101);
        }
    }
}

}  // namespace
