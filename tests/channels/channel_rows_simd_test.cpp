// The vectorised row kernels against the scalar ones: every element bit for
// bit, for row widths around the vector widths, rows with flat stretches
// (zero gradients keep the value already there, or write zeros in the dense
// kernel), every orientation count
// the binning serves, and extreme pixel values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "channels/channel_rows_simd.h"
#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "channels/channel_tables.h"

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const int32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 31, 97, 333};

// Lightness-like rows: smooth values with flat runs and steps.
std::vector<double> test_row(int32_t cols, std::mt19937& rng) {
    std::vector<double> row(static_cast<size_t>(cols));
    std::uniform_real_distribution<double> value(0.0, 1.0);
    double level = value(rng);
    for (double& v : row) {
        if (rng() % 4 == 0) level = value(rng);  // a step, then a flat run
        v = level;
    }
    return row;
}

// The magnitude row and the n bin rows of one gradient row, all starting at
// one value.
struct GradientOutputs {
    std::vector<std::vector<double>> rows;
    std::vector<double*> bins;

    GradientOutputs(int32_t n, int32_t cols, double value)
        : rows(static_cast<size_t>(n) + 1, std::vector<double>(static_cast<size_t>(cols), value)) {
        for (size_t b = 1; b < rows.size(); ++b) bins.push_back(rows[b].data());
    }
    double* magnitude(bool wanted) { return wanted ? rows[0].data() : nullptr; }
};

TEST(ChannelRowsSimd, GradientRowMatchesTheScalarKernel) {
    std::mt19937 rng(5);
    for (const int32_t n : {1, 2, 4, 6, 9, 16, 18}) {
        const zelnor::ChannelTables tables;
        // Beyond 16 bins the gradient bins through the table alone.
        EXPECT_EQ(tables.binning(n).usable, n <= zelnor::kMaxBinnedOrientations) << n << " bins";
        for (const int32_t cols : kWidths) {
            const std::vector<double> above = test_row(cols, rng);
            const std::vector<double> row = test_row(cols, rng);
            const std::vector<double> below = test_row(cols, rng);
            for (const bool with_magnitude : {true, false}) {
                // Outputs start non-zero so that untouched elements show.
                GradientOutputs expected(n, cols, 7.5);
                GradientOutputs actual(n, cols, 7.5);
                zelnor::compute_gradient_row(tables, above.data(), row.data(), below.data(), cols, n,
                                             expected.magnitude(with_magnitude), expected.bins.data());
                zelnor::compute_gradient_row_fast(tables, above.data(), row.data(), below.data(), cols, n,
                                                  actual.magnitude(with_magnitude), actual.bins.data());
                for (size_t c = 0; c < expected.rows.size(); ++c) {
                    EXPECT_TRUE(same_bits(actual.rows[c], expected.rows[c]))
                        << n << " bins, " << cols << " columns, channel " << c;
                }
                // The dense kernel on rows holding 7.5 gives the scalar
                // kernel's rows on zeroed columns 1..cols-2 (the border
                // columns, and the magnitude row when not given, untouched).
                GradientOutputs zeroed(n, cols, 7.5);
                for (size_t c = with_magnitude ? 0 : 1; c < zeroed.rows.size(); ++c) {
                    for (int32_t j = 1; j < cols - 1; ++j) zeroed.rows[c][static_cast<size_t>(j)] = 0.0;
                }
                GradientOutputs dense(n, cols, 7.5);
                zelnor::compute_gradient_row(tables, above.data(), row.data(), below.data(), cols, n,
                                             zeroed.magnitude(with_magnitude), zeroed.bins.data());
                zelnor::compute_gradient_row_dense(tables, above.data(), row.data(), below.data(), cols, n,
                                                   dense.magnitude(with_magnitude), dense.bins.data());
                for (size_t c = 0; c < zeroed.rows.size(); ++c) {
                    EXPECT_TRUE(same_bits(dense.rows[c], zeroed.rows[c]))
                        << "dense, " << n << " bins, " << cols << " columns, channel " << c;
                }
            }
        }
    }
}

TEST(ChannelRowsSimd, LuvRowMatchesTheScalarKernel) {
    const zelnor::ChannelTables tables;
    std::mt19937 rng(9);
    for (const int32_t width : kWidths) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3);
        for (size_t k = 0; k < pixels.size(); ++k) {
            // Black, white and saturated pixels besides random ones.
            const uint32_t pick = rng() % 6;
            pixels[k] = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng());
        }
        for (const bool with_uv : {true, false}) {
            std::vector<std::vector<double>> expected(3, std::vector<double>(static_cast<size_t>(width), -1.0));
            std::vector<std::vector<double>> actual = expected;
            zelnor::convert_row_to_luv(tables, pixels.data(), width, expected[0].data(),
                               with_uv ? expected[1].data() : nullptr, with_uv ? expected[2].data() : nullptr);
            zelnor::convert_row_to_luv_fast(tables, pixels.data(), width, actual[0].data(),
                                            with_uv ? actual[1].data() : nullptr,
                                            with_uv ? actual[2].data() : nullptr);
            for (size_t c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(actual[c], expected[c])) << width << " pixels, channel " << c;
        }
    }
}

}  // namespace
