// Colour stage: lightness table, the L*u*v* values of pure colours and of
// arbitrary pixels to the last bit, reading through the row step, and the
// tables a detector holds from its construction.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <random>
#include <ostream>

#include "channels/channel_tables.h"
#include "channels/color_conversion.h"
#include "detector/pedestrian_detector.h"
#include "tests/channels/luv_reference.h"
#include "tests/channels/stack_checks.h"

using namespace zelnor;

using zelnor_test::reference_luv;
using zelnor_test::same_bits;
using zelnor_test::StackPtr;

namespace {

// Channels are given in blue, green, red order, the order in which the conversion tests hand pixel
// bytes to `reference_luv`.
cv::Mat one_pixel(uint8_t b, uint8_t g, uint8_t r) {
    return cv::Mat(1, 1, CV_8UC3, cv::Scalar(b, g, r));
}

// The factor 1/255 is rounded to a double before the multiplication. Dividing a listed number by
// 255 directly rounds once instead of twice and may land on a neighbouring double, which the bit
// comparison would reject. For X_R, 0.430574 * (1.0 / 255.0) must give 0.0016885254901960784.
TEST(ColorCoefficients, ListedNumbersTimesOneOver255AreTheStoredDoubles) {
    struct Case {
        const char* name;
        double listed;
        double stored;
    } cases[] = {
        {"X_R", 0.430574, zelnor_test::kXR}, {"X_G", 0.341550, zelnor_test::kXG},
        {"X_B", 0.178325, zelnor_test::kXB}, {"Y_R", 0.222015, zelnor_test::kYR},
        {"Y_G", 0.706655, zelnor_test::kYG}, {"Y_B", 0.071330, zelnor_test::kYB},
        {"Z_R", 0.020183, zelnor_test::kZR}, {"Z_G", 0.129553, zelnor_test::kZG},
        {"Z_B", 0.939180, zelnor_test::kZB},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(c.listed * (1.0 / 255.0), c.stored)) << c.name;
}

TEST(LightnessTable, EveryEntryFollowsTheTwoBranchesAndTheTailRepeatsEntry1024) {
    const ChannelTables tables;
    // Indices 1025 to 1063 lie past y = 1. The reference clamps them to 1024, so a lookup slightly
    // above the top still gets the lightness of white.
    for (int32_t k = 0; k < 1064; ++k)
        EXPECT_TRUE(same_bits(tables.lightness[k], zelnor_test::reference_lightness_entry(k)))
            << "entry " << k;
    // At k = 1024, y is 1, the cube root is 1 and 1 * 116 - 16 = 100, which the last factor scales
    // to about 0.37037.
    EXPECT_TRUE(same_bits(tables.lightness[1024], 100 * 0.003703703703703704));
    EXPECT_TRUE(same_bits(tables.lightness[1063], tables.lightness[1024]));
    // Entry 9 is the last of the linear branch, entry 10 the first cube root.
    EXPECT_NEAR(tables.lightness[9], 0.0294041763, 1e-10);
    // The branch limit 0.008856451679035631 falls between 9/1024 = 0.0087890625 and 10/1024 =
    // 0.009765625. The factors stand in the reference's order, since regrouping a floating-point
    // product can change its last bit.
    EXPECT_TRUE(same_bits(tables.lightness[9],
                          9 * 0.0009765625 * 903.2962962962961 * 0.003703703703703704));
    EXPECT_NEAR(tables.lightness[10], 0.0325727823, 1e-10);
    EXPECT_TRUE(same_bits(tables.lightness[10],
                          (std::pow(10 * 0.0009765625, 0.3333333333333333) * 116 - 16) *
                              0.003703703703703704));
}

struct PureColorCase {
    const char* name;
    uint8_t b, g, r;
    int32_t index;
    double l, u, v;  // the documented six-decimal values
};
// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const PureColorCase& c, std::ostream* os) { *os << c.name; }


class PureColor : public ::testing::TestWithParam<PureColorCase> {};

// The result is held against two sources: the listed decimals, which catch an error shared by
// library and reference, and the reference, which catches differences too small for six decimals.
TEST_P(PureColor, MatchesTheDocumentedIndexAndValues) {
    const PureColorCase& c = GetParam();
    PedestrianDetector detector;
    StackPtr luv(convert_to_luv(detector, one_pixel(c.b, c.g, c.r)));
    ASSERT_EQ(luv->count, 3);
    const zelnor_test::LuvPixel ref = reference_luv(c.b, c.g, c.r);
    // A wrong index would make the later value checks meaningless, so the test stops here.
    ASSERT_EQ(ref.index, c.index);
    const double l = luv->matrices[0]->data[0][0];
    const double u = luv->matrices[1]->data[0][0];
    const double v = luv->matrices[2]->data[0][0];
    // L has to be the table entry itself, so it is compared with the detector's own table before
    // any formula.
    EXPECT_TRUE(same_bits(l, detector.channel_tables().lightness[c.index]));
    EXPECT_NEAR(l, c.l, 1e-6);
    EXPECT_NEAR(u, c.u, 1e-6);
    EXPECT_NEAR(v, c.v, 1e-6);
    EXPECT_TRUE(same_bits(l, ref.l));
    EXPECT_TRUE(same_bits(u, ref.u));
    EXPECT_TRUE(same_bits(v, ref.v));
}

// The three Y coefficients add up to 1 before scaling, so white lands at about 1024. The added
// 0.0001 keeps truncation from giving 1023 if rounding leaves the sum just below. Green gives
// 0.706655 * 1024 = 723.6, hence 723, and blue 73.04, hence 73.
INSTANTIATE_TEST_SUITE_P(
    Cases, PureColor,
    ::testing::Values(
        PureColorCase{"black", 0, 0, 0, 0, 0.0, 0.32592592592592595, 0.4962962962962963},
        PureColorCase{"white", 255, 255, 255, 1024, 100.0 / 270.0, 0.325926, 0.496294},
        PureColorCase{"red", 0, 0, 255, 227, 0.200758, 0.985883, 0.638681},
        PureColorCase{"green", 0, 255, 0, 723, 0.323307, 0.001241, 0.887173},
        PureColorCase{"blue", 255, 0, 0, 73, 0.118884, 0.291315, 0.016521}),
    [](const ::testing::TestParamInfo<PureColorCase>& info) { return info.param.name; });

// With x, y and z at 0 the denominator is just 1e-35, which avoids 0/0. L is 0 and cancels the
// chroma factors, so u and v are left with exactly their offsets.
TEST(ConvertToLuv, BlackIsExactlyZeroAndTheTwoOffsets) {
    PedestrianDetector detector;
    StackPtr luv(convert_to_luv(detector, one_pixel(0, 0, 0)));
    EXPECT_TRUE(same_bits(luv->matrices[0]->data[0][0], 0.0));
    EXPECT_TRUE(same_bits(luv->matrices[1]->data[0][0], 0.32592592592592595));
    EXPECT_TRUE(same_bits(luv->matrices[2]->data[0][0], 0.4962962962962963));
}

// Every grey level and many random colours, to the last bit.
TEST(ConvertToLuv, ArbitraryPixelsMatchTheStepByStepTransform) {
    const int32_t width = 256, height = 80;
    cv::Mat image(height, width, CV_8UC3);
    std::mt19937 rng(7);
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j) {
            cv::Vec3b& p = image.at<cv::Vec3b>(i, j);
            if (i == 0) {
                // The width of 256 lets the column number serve as the grey level, so row 0 covers
                // 0 to 255 once.
                p = cv::Vec3b(j, j, j);
            } else {
                for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>(rng() & 255);
            }
        }
    PedestrianDetector detector;
    StackPtr luv(convert_to_luv(detector, image));
    ASSERT_EQ(luv->count, 3);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(luv->matrices[ch]->rows, height);
        EXPECT_EQ(luv->matrices[ch]->cols, width);
    }
    int32_t mismatches = 0;
    // Both loops end once five mismatches are counted, to keep a broken build's log short. The
    // channel loop still finishes its pixel, so up to seven can be reported.
    for (int32_t i = 0; i < height && mismatches < 5; ++i)
        for (int32_t j = 0; j < width && mismatches < 5; ++j) {
            const cv::Vec3b p = image.at<cv::Vec3b>(i, j);
            // `cv::Vec3b` holds blue first, matching the parameter order of `reference_luv`.
            const zelnor_test::LuvPixel ref = reference_luv(p[0], p[1], p[2]);
            const double got[3] = {luv->matrices[0]->data[i][j], luv->matrices[1]->data[i][j],
                                   luv->matrices[2]->data[i][j]};
            const double want[3] = {ref.l, ref.u, ref.v};
            for (int ch = 0; ch < 3; ++ch) {
                auto same = same_bits(got[ch], want[ch]);
                if (!same) {
                    ++mismatches;
                    ADD_FAILURE() << same.message() << " channel " << ch << " at " << i << "," << j
                                  << " BGR " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
                }
            }
        }
}

// A sub-matrix view has a row step wider than 3 x width and starts inside a
// row; the bytes around it must not leak into the channels.
TEST(ConvertToLuv, ReadsASubMatrixViewThroughItsRowStep) {
    cv::Mat big(9, 13, CV_8UC3);
    std::mt19937 rng(11);
    for (int32_t i = 0; i < big.rows; ++i)
        for (int32_t j = 0; j < big.cols * 3; ++j) big.ptr<uint8_t>(i)[j] = rng() & 255;
    // The view starts at row 3, byte 6, and uses 21 bytes of rows that are 39 bytes apart. Code
    // that advanced by 3 * width would read wrong pixels from the second row on.
    const cv::Mat view = big(cv::Rect(2, 3, 7, 4));
    // A continuous view would make the comparison below pass without exercising the row step.
    ASSERT_FALSE(view.isContinuous());
    // `clone` packs the rows tightly, giving the same pixels in a layout where the step equals 3 *
    // width.
    const cv::Mat copy = view.clone();
    PedestrianDetector detector;
    StackPtr from_view(convert_to_luv(detector, view));
    StackPtr from_copy(convert_to_luv(detector, copy));
    EXPECT_EQ(from_view->matrices[0]->rows, 4);
    EXPECT_EQ(from_view->matrices[0]->cols, 7);
    EXPECT_TRUE(zelnor_test::same_stack(*from_view, *from_copy));
}

// The conversion reads the table it is given, built once by its owner.
TEST(ConvertToLuv, ReadsTheTableItIsGiven) {
    ChannelTables tables;
    // The formula gives about 0.37 here, so 0.75 in the output can come only from the altered
    // table.
    tables.lightness[1024] = 0.75;
    StackPtr white(convert_to_luv(tables, one_pixel(255, 255, 255)));
    EXPECT_TRUE(same_bits(white->matrices[0]->data[0][0], 0.75));
    // Black has index 0. A second altered entry, changed after the first conversion, also shows
    // that no earlier copy of the table is used.
    tables.lightness[0] = 0.5;
    StackPtr black(convert_to_luv(tables, one_pixel(0, 0, 0)));
    EXPECT_TRUE(same_bits(black->matrices[0]->data[0][0], 0.5));
}

// A detector holds both tables from its construction on.
TEST(ChannelTables, ADetectorHoldsBothTablesFromConstruction) {
    // No conversion runs before the tables are read, so a table filled on first use by a
    // conversion would fail here.
    const PedestrianDetector detector;
    const ChannelTables fresh;
    for (int32_t k = 0; k < 1064; ++k)
        ASSERT_TRUE(same_bits(detector.channel_tables().lightness[k], fresh.lightness[k])) << k;
    // Negative offsets are valid because `acos_center()` points 10010 entries into the array.
    for (int32_t k = -10010; k <= 10009; ++k)
        ASSERT_TRUE(same_bits(detector.channel_tables().acos_center()[k], fresh.acos_center()[k])) << k;
}

}  // namespace
