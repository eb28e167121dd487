// Block-mean aggregation and corner-aligned bilinear resampling, checked on
// the documented cases and to the last bit on arbitrary sources.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <ostream>

#include "pyramid/resampling.h"
#include "tests/channels/stack_checks.h"

using namespace zelnor;

using zelnor_test::same_bits;
using zelnor_test::StackPtr;

namespace {

// Values spread over many magnitudes, so a different summation or
// interpolation order shows in the last bits.
std::vector<double> spread_values(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::vector<double> v(n);
    // The factor runs from 2^-20 to 2^19, and the signs vary as well, so sums lose low bits in a
    // way that depends on their order.
    for (double& x : v) x = mantissa(rng) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
    return v;
}

// The documented interpolation, step by step.
std::vector<double> reference_resample(int32_t cs, int32_t rs, const std::vector<double>& src,
                                       int32_t ct, int32_t rt, float f) {
    std::vector<double> out(static_cast<size_t>(ct) * rt);
    // The corners of both grids coincide, so the step is (source - 1) / (target - 1): five columns
    // to three step by 2. The target needs at least two columns and two rows, or this divides by
    // zero.
    const double rx = static_cast<double>(cs - 1) / static_cast<double>(ct - 1);
    std::vector<int32_t> ix(ct);
    std::vector<double> fx(ct);
    for (int32_t i = 0; i < ct; ++i) {
        // Each position is a product with the index, not a running sum, so rounding errors do not
        // build up along a row.
        const double xs = static_cast<double>(i) * rx;
        ix[i] = static_cast<int32_t>(std::floor(xs));
        fx[i] = xs - static_cast<double>(ix[i]);
    }
    const double ry = static_cast<double>(rs - 1) / static_cast<double>(rt - 1);
    for (int32_t j = 0; j < rt; ++j) {
        const double ys = static_cast<double>(j) * ry;
        const int32_t iy = static_cast<int32_t>(std::floor(ys));
        // On the last source row there is no row below, so the row serves as its own neighbour.
        // Without this the last target row would read past the end of src; the columns below are
        // treated likewise.
        const int32_t iy1 = iy == rs - 1 ? iy : iy + 1;
        const double fy = ys - static_cast<double>(iy);
        for (int32_t i = 0; i < ct; ++i) {
            const int32_t x0 = ix[i];
            const int32_t x1 = x0 == cs - 1 ? x0 : x0 + 1;
            const double a = src[iy * cs + x0], b = src[iy * cs + x1];
            const double c = src[iy1 * cs + x0], d = src[iy1 * cs + x1];
            const double u = fx[i];
            // The bilinear blend multiplied out: a + (b - a)u + (c - a)v + (d - c - b + a)uv, with
            // v the row fraction. The cross term comes first and a is added last. Another order is
            // equal on paper but rounds differently, and the tests compare bits.
            double p = ((d - c) - b) + a;
            p = p * (u * fy);
            p = p + (b - a) * u;
            p = p + (c - a) * fy;
            p = p + a;
            // The factor is widened to double and applied once, after the blend, not to the four
            // source values.
            out[j * ct + i] = p * static_cast<double>(f);
        }
    }
    return out;
}

// The output starts as NaN, so an element that resample_channel leaves unwritten cannot match an
// ordinary expected value.
std::vector<double> run_resample(int32_t cs, int32_t rs, const std::vector<double>& src,
                                 int32_t ct, int32_t rt, float f) {
    std::vector<double> out(static_cast<size_t>(ct) * rt,
                            std::numeric_limits<double>::quiet_NaN());
    resample_channel(cs, rs, src.data(), ct, rt, out.data(), f);
    return out;
}

// Takes the values channel by channel, and row by row within a channel; v must hold at least count
// * rows * cols of them.
StackPtr stack_from(int32_t count, int32_t rows, int32_t cols, const std::vector<double>& v) {
    StackPtr s(alloc_matrix_stack(count, rows, cols));
    size_t k = 0;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) s->matrices[i]->data[r][c] = v[k++];
    return s;
}

// The sum is 136, and 136 / 16 = 8.5 is exact in binary, so the bits can be compared.
TEST(AggregateChannels, FourByFourOfOneToSixteenIsEightAndAHalf) {
    std::vector<double> v(16);
    for (int i = 0; i < 16; ++i) v[i] = i + 1;
    StackPtr src = stack_from(1, 4, 4, v);
    StackPtr out(aggregate_channels(*src, 4));
    ASSERT_EQ(out->count, 1);
    ASSERT_EQ(out->matrices[0]->rows, 1);
    ASSERT_EQ(out->matrices[0]->cols, 1);
    EXPECT_TRUE(same_bits(out->matrices[0]->data[0][0], 8.5));
}

// At shrink 4, 10 x 9 holds 2 x 2 whole blocks; rows 8 and 9 and column 8 belong to none. One of
// the huge values there would swamp a mean of ones, so a single wrong read shows.
TEST(AggregateChannels, PartialBlocksAtBottomAndRightAreIgnored) {
    std::vector<double> v(2 * 10 * 9, 1.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 9; ++c)
                if (r >= 8 || c >= 8) v[(ch * 10 + r) * 9 + c] = 1e300;  // never read
    StackPtr src = stack_from(2, 10, 9, v);
    StackPtr out(aggregate_channels(*src, 4));
    ASSERT_EQ(out->count, 2);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out->matrices[ch]->rows, 2);
        ASSERT_EQ(out->matrices[ch]->cols, 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) EXPECT_TRUE(same_bits(out->matrices[ch]->data[r][c], 1.0));
    }
}

struct AggregateCase {
    const char* name;
    int32_t count, rows, cols, s;
};
void PrintTo(const AggregateCase& c, std::ostream* os) { *os << c.name; }


class AggregateArbitrary : public ::testing::TestWithParam<AggregateCase> {};

// Sums accumulate in the output element, source rows outer and columns
// inner, then one division by s*s.
TEST_P(AggregateArbitrary, MatchesTheDocumentedSummationOrder) {
    const AggregateCase& c = GetParam();
    // The seed comes from the case itself, so each case has fixed values of its own.
    const std::vector<double> v = spread_values(size_t(c.count) * c.rows * c.cols, c.rows + c.s);
    StackPtr src = stack_from(c.count, c.rows, c.cols, v);
    StackPtr out(aggregate_channels(*src, c.s));
    ASSERT_EQ(out->count, c.count);
    for (int32_t ch = 0; ch < c.count; ++ch) {
        const Matrix& in = *src->matrices[ch];
        const Matrix& m = *out->matrices[ch];
        // Integer division drops the partial blocks: 23 x 17 at shrink 4 gives 5 x 4, leaving out
        // three rows and one column.
        ASSERT_EQ(m.rows, c.rows / c.s);
        ASSERT_EQ(m.cols, c.cols / c.s);
        for (int32_t j = 0; j < m.rows; ++j)
            for (int32_t k = 0; k < m.cols; ++k) {
                // Floating-point addition is not associative, so the expected sum has to follow
                // the same order as the code under test. Dividing each term first, or summing by
                // columns, could change the last bits.
                double want = 0.0;
                for (int32_t l = 0; l < c.s; ++l)
                    for (int32_t q = 0; q < c.s; ++q) want = want + in.data[j * c.s + l][k * c.s + q];
                want = want / static_cast<double>(c.s * c.s);
                ASSERT_TRUE(same_bits(m.data[j][k], want)) << "channel " << ch << " at " << j << "," << k;
            }
    }
}

// At shrink 1 each block is one element divided by 1, so the values come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AggregateArbitrary,
    ::testing::Values(AggregateCase{"shrink4_with_remainders", 3, 23, 17, 4},
                      AggregateCase{"shrink1_copies", 2, 5, 6, 1},
                      AggregateCase{"shrink3", 1, 9, 12, 3},
                      AggregateCase{"level_of_a_frame", 10, 120, 160, 4}),
    [](const ::testing::TestParamInfo<AggregateCase>& info) { return info.param.name; });

// With equal sizes the step is 1 and both fractions are 0, so the blend returns the source value
// exactly. The expectation widens the float 1.3f first; the double 1.3 is a different number and
// would fail.
TEST(ResampleChannel, SameSizeReproducesTheSourceTimesTheFactor) {
    const std::vector<double> src = spread_values(6 * 5, 1);
    const float f = 1.3f;
    const std::vector<double> out = run_resample(6, 5, src, 6, 5, f);
    for (size_t k = 0; k < src.size(); ++k)
        EXPECT_TRUE(same_bits(out[k], src[k] * static_cast<double>(f))) << "element " << k;
}

// The step is 4 / 2 = 2, so each target column falls on a source column and no blending may
// disturb its bits. The rows keep their number.
TEST(ResampleChannel, FiveColumnsToThreeSampleColumnsZeroTwoFour) {
    const std::vector<double> src = spread_values(5 * 4, 2);
    const std::vector<double> out = run_resample(5, 4, src, 3, 4, 1.0f);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same_bits(out[r * 3 + i], src[r * 5 + 2 * i])) << r << "," << i;
}

// The step is 1 / 2, so the middle column lies halfway. The first row 1, 3 gives 1, 2, 3 and the
// second row 5, 11 gives 5, 8, 11; the factor 2 then doubles all six.
TEST(ResampleChannel, TwoColumnsToThreeGiveTheMeanInTheMiddle) {
    const std::vector<double> src = {1.0, 3.0, 5.0, 11.0};  // 2 columns, 2 rows
    const std::vector<double> out = run_resample(2, 2, src, 3, 2, 2.0f);
    EXPECT_TRUE(same_bits(out[0], 2.0));
    EXPECT_TRUE(same_bits(out[1], 4.0));
    EXPECT_TRUE(same_bits(out[2], 6.0));
    EXPECT_TRUE(same_bits(out[3], 10.0));
    EXPECT_TRUE(same_bits(out[4], 16.0));
    EXPECT_TRUE(same_bits(out[5], 22.0));
}

// The last target column is 3 * (6 / 3) = 6 and the last row 5 * (8 / 5) = 8, the corner of a
// source with 7 columns and 9 rows. It comes back whole only if the edge neighbours are clamped
// and the fractions are 0.
TEST(ResampleChannel, LastTargetRowAndColumnReadTheLastSourceRowAndColumn) {
    std::vector<double> src(7 * 9, 0.0);
    src[8 * 7 + 6] = 5.0;  // bottom-right element
    const std::vector<double> out = run_resample(7, 9, src, 4, 6, 1.0f);
    EXPECT_TRUE(same_bits(out[5 * 4 + 3], 5.0));
}

// Columns come before rows, for the source and for the target alike, which is the reverse of
// AggregateCase.
struct ResampleCase {
    const char* name;
    int32_t cs, rs, ct, rt;
    float f;
};
void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }


class ResampleArbitrary : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleArbitrary, MatchesTheExpandedBlendToTheLastBit) {
    const ResampleCase& c = GetParam();
    const std::vector<double> src = spread_values(size_t(c.cs) * c.rs, c.cs * 31 + c.ct);
    const std::vector<double> want = reference_resample(c.cs, c.rs, src, c.ct, c.rt, c.f);
    const std::vector<double> got = run_resample(c.cs, c.rs, src, c.ct, c.rt, c.f);
    // An ASSERT stops at the first differing element, so a wrong step does not print a line for
    // every element.
    for (int32_t j = 0; j < c.rt; ++j)
        for (int32_t i = 0; i < c.ct; ++i)
            ASSERT_TRUE(same_bits(got[j * c.ct + i], want[j * c.ct + i])) << "row " << j << " column " << i;
}

// Growing 16 rows to 23 gives a step below 1, so several target rows share a source row. Going
// from 50 columns to 17 steps by 49 / 16 = 3.0625 and passes over source columns. A target of 2 x
// 2 is the smallest the step formula allows and reads only the four corners.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleArbitrary,
    ::testing::Values(ResampleCase{"shrink_both_axes", 9, 7, 6, 5, 1.0905077f},
                      ResampleCase{"grow_both_axes", 8, 16, 11, 23, 0.75f},
                      ResampleCase{"first_approximated_level_of_640x480", 160, 120, 146, 110,
                                   1.0442738f},
                      ResampleCase{"smallest_level", 10, 18, 8, 16, 1.2f},
                      ResampleCase{"two_by_two_target", 5, 3, 2, 2, 1.0f},
                      ResampleCase{"uneven_steps", 13, 29, 7, 17, 0.9f},
                      ResampleCase{"last_approximated_level_of_768x576", 192, 144, 105, 79, 1.19f},
                      ResampleCase{"shrink_by_more_than_two", 50, 9, 17, 4, 1.05f}),
    [](const ::testing::TestParamInfo<ResampleCase>& info) { return info.param.name; });

}  // namespace
