// Gradient stage: the arc-cosine table, the documented gradient bins,
// border replication and arbitrary sources to the last bit.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "channels/gradient_channels.h"
#include "detector/pedestrian_detector.h"
#include "tests/channels/gradient_reference.h"
#include "tests/channels/stack_checks.h"

using namespace zelnor;

using zelnor_test::same_bits;
using zelnor_test::StackPtr;

namespace {

// A source matrix owned by a one-matrix stack, filled from a row-major list.
StackPtr make_source(int32_t rows, int32_t cols, const std::vector<double>& values) {
    // `values` needs at least rows * cols numbers, as its length isn't checked. Element (r, c)
    // comes from index r * cols + c, so in a 3x3 source index 5 is the right neighbour of the
    // centre.
    StackPtr s(alloc_matrix_stack(1, rows, cols));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) s->matrices[0]->data[r][c] = values[r * cols + c];
    return s;
}

// The single-precision 1e-6 is slightly below the decimal one. Subtracting a double 1e-6 from pi
// would give a different cap and break the bit comparisons that use it.
TEST(AcosTable, CapConstantIsPiMinusSinglePrecisionMillionth) {
    EXPECT_TRUE(same_bits(static_cast<double>(1e-6f), 9.999999974752427e-07));
    EXPECT_TRUE(same_bits(3.141592653589793 - static_cast<double>(1e-6f), zelnor_test::kAngleCap));
}

TEST(AcosTable, EveryEntryIsTheCappedSinglePrecisionArcCosine) {
    const ChannelTables tables;
    // Indices -10010 to 10009 make 20020 entries, which puts index 0 at position 10010. The ten
    // spare entries below -10000 and nine above 10000 hold the end values for indices that
    // rounding pushes past a cosine of 1.
    ASSERT_EQ(tables.acos.size(), 20020u);
    ASSERT_EQ(tables.acos_center(), tables.acos.data() + 10010);
    int32_t mismatches = 0;
    for (int32_t k = -10010; k <= 10009 && mismatches < 5; ++k) {
        auto same = same_bits(tables.acos_center()[k], zelnor_test::reference_acos_entry(k));
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << same.message() << " at index " << k;
        }
    }
    // Entries below -10000 start as pi and entry -10000 as the single-precision arc cosine of -1.
    // Both exceed the cap and are lowered to it.
    EXPECT_TRUE(same_bits(tables.acos_center()[-10010], zelnor_test::kAngleCap));
    EXPECT_TRUE(same_bits(tables.acos_center()[-10000], zelnor_test::kAngleCap));
    // This is pi/2 rounded to single precision, about 4e-8 above the double value. An arc cosine
    // computed in double would fail here.
    EXPECT_TRUE(same_bits(tables.acos_center()[0], 1.5707963705062866));
    EXPECT_TRUE(same_bits(tables.acos_center()[10000], 0.0));
    EXPECT_TRUE(same_bits(tables.acos_center()[10009], 0.0));
}

// A derivative pair with the table index, bin and magnitude it must produce for six bins of 30
// degrees.
struct BinCase {
    const char* name;
    double gx, gy;
    int32_t index;
    int32_t bin;
    float magnitude;
};
void PrintTo(const BinCase& c, std::ostream* os) { *os << c.name; }


class DocumentedGradient : public ::testing::TestWithParam<BinCase> {};

// A 3x3 source whose one interior element has the given derivative pair;
// after border replication every element of every plane equals it.
TEST_P(DocumentedGradient, LandsInItsBinAndFillsAllNineElements) {
    const BinCase& c = GetParam();
    // The derivatives are half differences of opposite neighbours, so adding 2 * gx to the right
    // one yields gx: for gx = -1, (-1.5 - 0.5) * 0.5 = -1. The corners and the centre don't enter
    // the result.
    StackPtr src = make_source(3, 3, {0.3, 0.25, 0.3, 0.5, 0.7, 0.5 + 2 * c.gx, 0.3,
                                      0.25 + 2 * c.gy, 0.3});
    PedestrianDetector detector;
    StackPtr g(compute_gradient_channels(detector, *src->matrices[0], 6));
    ASSERT_EQ(g->count, 7);
    const zelnor_test::GradientElement ref =
        zelnor_test::reference_gradient(0.5, 0.5 + 2 * c.gx, 0.25, 0.25 + 2 * c.gy, 6);
    // The reference is checked against the listed numbers first, so a mistake in a case stops the
    // test before the library's planes are judged by it.
    ASSERT_EQ(ref.index, c.index);
    ASSERT_EQ(ref.bin, c.bin);
    ASSERT_TRUE(same_bits(ref.magnitude, c.magnitude));
    for (int32_t plane = 0; plane < 7; ++plane) {
        const Matrix& m = *g->matrices[plane];
        ASSERT_EQ(m.rows, 3);
        ASSERT_EQ(m.cols, 3);
        // The magnitude appears twice, in plane 0 and in the plane of its bin. The other planes
        // must hold exact zeros.
        const double want = (plane == 0 || plane == 1 + c.bin) ? double(c.magnitude) : 0.0;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t q = 0; q < 3; ++q)
                EXPECT_TRUE(same_bits(m.data[r][q], want))
                    << "plane " << plane << " at " << r << "," << q;
    }
}

// A negative gy flips the sign of t, so opposite gradients share a bin: (-1, -1) gives -7071,
// flipped to 7071. For (-1, 0) the capped angle is 5.999998 bins, which rounds to 6, equals the
// bin count and wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentedGradient,
    ::testing::Values(
        BinCase{"right_gives_bin0", 1, 0, 10000, 0, 1.0f},
        BinCase{"left_rounds_to_6_and_wraps_to_bin0", -1, 0, -10000, 0, 1.0f},
        BinCase{"down_gives_bin3", 0, 1, 0, 3, 1.0f},
        BinCase{"up_gives_bin3", 0, -1, 0, 3, 1.0f},
        BinCase{"diagonal_gives_bin2_not_1", 1, 1, 7071, 2, 1.4142135381698608f},
        BinCase{"opposite_diagonal_gives_bin2", -1, -1, 7071, 2, 1.4142135381698608f},
        BinCase{"anti_diagonal_gives_bin4", -1, 1, -7071, 4, 1.4142135381698608f},
        BinCase{"opposite_anti_diagonal_gives_bin4", 1, -1, -7071, 4, 1.4142135381698608f}),
    [](const ::testing::TestParamInfo<BinCase>& info) { return info.param.name; });

// Neighbours chosen so that t falls close to an index whose angle lies beside a bin boundary.
// Where a name carries decimals, they are the fraction of t that truncation drops.
struct IndexEdgeCase {
    const char* name;
    double left, right, up, down;  // the interior element's four neighbours
    int32_t index;
    int32_t bin;
};

void PrintTo(const IndexEdgeCase& c, std::ostream* os) { *os << c.name; }

class IndexEdge : public ::testing::TestWithParam<IndexEdgeCase> {};

// Gradients whose cosine times 10000 lands within a rounding step of a
// table index at a bin boundary: only t = (gx * 10000) / m in single
// precision, truncated, gives the documented bin.
TEST_P(IndexEdge, SinglePrecisionIndexDecidesTheBin) {
    const IndexEdgeCase& c = GetParam();
    StackPtr src = make_source(3, 3, {0, c.up, 0, c.left, 0.5, c.right, 0, c.down, 0});
    const zelnor_test::GradientElement ref =
        zelnor_test::reference_gradient(c.left, c.right, c.up, c.down, 6);
    ASSERT_EQ(ref.index, c.index);
    ASSERT_EQ(ref.bin, c.bin);
    PedestrianDetector detector;
    StackPtr g(compute_gradient_channels(detector, *src->matrices[0], 6));
    // Only the centre is read, since its four neighbours alone define the case. The bin planes
    // start at 1, after the magnitude plane.
    for (int32_t b = 0; b < 6; ++b)
        EXPECT_TRUE(same_bits(g->matrices[1 + b]->data[1][1], b == c.bin ? double(ref.magnitude) : 0.0))
            << "bin " << b;
}

// One index step changes the bin in these cases. 2588.99976 truncates to 2588, an angle just above
// 75 degrees, or 2.50004 bins, which rounds to 3; index 2589 would fall below 75 degrees and give
// 2. Likewise -9659 is just under 165 degrees and gives bin 5, while -9660 would round to 6 and
// wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexEdge,
    ::testing::Values(
        IndexEdgeCase{"t_2588_99976_bin3", 0.61961367242951582, 0.7647916920319161,
                      0.13983502897426253, 0.68146526053616086, 2588, 3},
        IndexEdgeCase{"t_7071_99951_bin2", 0.58015774217441574, 0.19106681607247647,
                      0.4473648557660006, 0.058376472004864587, 7071, 2},
        IndexEdgeCase{"t_minus_9659_99902_bin5", 0.32365004034882877, 0.82344496661026267,
                      0.29843761785814427, 0.16467155290985086, -9659, 5},
        IndexEdgeCase{"t_9660_bin0", 0.51840559743270542, 0.93822981181472065,
                      0.79508756883213649, 0.90745019489314882, 9660, 0},
        IndexEdgeCase{"t_minus_9659_99902_other_order_bin5", 0.97577578526724862,
                      0.37130131077547618, 0.012170801876192355, 0.1739536203322716, -9659, 5}),
    [](const ::testing::TestParamInfo<IndexEdgeCase>& info) { return info.param.name; });

// Angles are turned into degrees and divided by the bin width of 30. Entry 7071 sits just above
// the tie at 1.5 and so rounds to 2, while -7071 sits just below 4.5 and rounds to 4. The small
// excess at index 0 comes from the single-precision arc cosine.
TEST(GradientChannels, DocumentedAnglesAndBinValues) {
    const ChannelTables tables;
    const double* t = tables.acos_center();
    EXPECT_NEAR(t[-10000] * 180.0 / 3.141592653589793 / 30.0, 5.999998, 1e-6);
    EXPECT_NEAR(t[0] * 180.0 / 3.141592653589793 / 30.0, 3.00000008, 1e-8);
    EXPECT_NEAR(t[7071] * 180.0 / 3.141592653589793 / 30.0, 1.50002, 1e-5);
    EXPECT_NEAR(t[-7071] * 180.0 / 3.141592653589793 / 30.0, 4.49998, 1e-5);
}

// The magnitude is 0 at a flat element, so the index formula would divide 0 by 0. Such elements
// have to stay at exact zero in each plane, including the border copied from them.
TEST(GradientChannels, ConstantSourceGivesZeroEverywhere) {
    StackPtr src = make_source(5, 6, std::vector<double>(30, 0.42));
    PedestrianDetector detector;
    StackPtr g(compute_gradient_channels(detector, *src->matrices[0], 6));
    for (int32_t plane = 0; plane < g->count; ++plane)
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t c = 0; c < 6; ++c)
                EXPECT_TRUE(same_bits(g->matrices[plane]->data[r][c], 0.0));
}

// `n` is the number of orientation bins. `magnitude_channels` goes to the detector, and plane 0 is
// filled only when it is above 0.
struct SourceCase {
    const char* name;
    int32_t rows, cols, n;
    int32_t magnitude_channels;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }


class ArbitrarySource : public ::testing::TestWithParam<SourceCase> {};

// Random sources with flat patches, checked plane by plane to the last bit;
// 2-row and 2-column sources have no interior and stay 0.
TEST_P(ArbitrarySource, MatchesTheStepByStepGradient) {
    const SourceCase& c = GetParam();
    // The seed comes from the case's own sizes, so a failure repeats whatever order the cases run
    // in. The 5 by 11 case with six bins uses 517.
    std::mt19937 rng(c.rows * 100 + c.cols + c.n);
    std::uniform_real_distribution<double> value(0.0, 0.4);
    std::vector<double> s(static_cast<size_t>(c.rows) * c.cols);
    // About a quarter of the elements get the same value, so equal opposite neighbours, and with
    // them zero derivatives, can occur among the random ones.
    for (double& v : s) v = (rng() % 4 == 0) ? 0.125 : value(rng);
    StackPtr src = make_source(c.rows, c.cols, s);
    PedestrianDetector detector;
    // This has to be set before the call below, which takes its settings from the detector.
    detector.magnitude_channel_count = c.magnitude_channels;
    StackPtr g(compute_gradient_channels(detector, *src->matrices[0], c.n));
    ASSERT_EQ(g->count, c.n + 1);
    const zelnor_test::Planes want =
        zelnor_test::reference_gradient_stack(s, c.rows, c.cols, c.n, c.magnitude_channels > 0);
    for (int32_t plane = 0; plane <= c.n; ++plane) {
        const Matrix& m = *g->matrices[plane];
        ASSERT_EQ(m.rows, c.rows);
        ASSERT_EQ(m.cols, c.cols);
        for (int32_t r = 0; r < c.rows; ++r)
            for (int32_t q = 0; q < c.cols; ++q)
                ASSERT_TRUE(same_bits(m.data[r][q], want[plane][r * c.cols + q]))
                    << "plane " << plane << " at " << r << "," << q;
    }
}

// The bin width is 180 / n in whole degrees, so 7 bins are 25 degrees wide and 22 bins are 8.
// Angles near 180 then reach 7.2 or 22.49 bins, round to n and wrap to 0. With one bin of 180
// degrees, results of 0 and 1 both end in bin 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArbitrarySource,
    ::testing::Values(SourceCase{"three_by_three_one_interior_element", 3, 3, 6, 1},
                      SourceCase{"two_rows_no_interior", 2, 7, 6, 1},
                      SourceCase{"two_columns_no_interior", 6, 2, 6, 1},
                      SourceCase{"two_by_two", 2, 2, 6, 1},
                      SourceCase{"wide_six_bins", 5, 11, 6, 1},
                      SourceCase{"tall_nine_bins", 12, 4, 9, 1},
                      SourceCase{"four_bins", 8, 8, 4, 1},
                      SourceCase{"one_bin", 6, 7, 1, 1},
                      SourceCase{"one_eighty_bins", 9, 10, 180, 1},
                      SourceCase{"seven_bins_of_25_degrees", 10, 9, 7, 1},
                      SourceCase{"twenty_two_bins_of_8_degrees", 11, 8, 22, 1},
                      SourceCase{"no_magnitude_channel_leaves_plane0_zero", 6, 6, 6, 0}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// Columns are replicated before rows, so a corner takes its diagonal
// interior neighbour.
TEST(GradientChannels, CornersTakeTheirDiagonalInteriorNeighbour) {
    std::vector<double> s(4 * 5);
    // The remainder makes the values jump instead of rising evenly, which gives nonzero gradients
    // inside. A smooth ramp would have equal gradients there and hide a corner copied from the
    // wrong element.
    for (int32_t i = 0; i < 20; ++i) s[i] = 0.01 * ((i * 7) % 13);
    StackPtr src = make_source(4, 5, s);
    PedestrianDetector detector;
    StackPtr g(compute_gradient_channels(detector, *src->matrices[0], 6));
    const Matrix& m = *g->matrices[0];
    EXPECT_TRUE(same_bits(m.data[0][0], m.data[1][1]));
    EXPECT_TRUE(same_bits(m.data[0][4], m.data[1][3]));
    EXPECT_TRUE(same_bits(m.data[3][0], m.data[2][1]));
    EXPECT_TRUE(same_bits(m.data[3][4], m.data[2][3]));
    // Without this, an output of zeros would satisfy the four corner comparisons.
    EXPECT_NE(m.data[1][1], 0.0);
}

// The stage reads the tables it is given, built once by their owner.
TEST(GradientChannels, ReadsTheTablesItIsGiven) {
    StackPtr src = make_source(3, 3, {0, 0, 0, 0, 0, 2, 0, 0, 0});  // gx = 1, gy = 0
    ChannelTables tables;
    StackPtr first(compute_gradient_channels(tables, *src->matrices[0], 6));
    EXPECT_TRUE(same_bits(first->matrices[1 + 0]->data[1][1], 1.0));
    // The gradient (1, 0) reads index 10000. An entry of pi/2 is 90 degrees, or 3 bins of 30, so
    // the same source must now land in bin 3.
    tables.acos_center()[10000] = 3.141592653589793 / 2;  // now reads as bin 3
    StackPtr second(compute_gradient_channels(tables, *src->matrices[0], 6));
    EXPECT_TRUE(same_bits(second->matrices[1 + 3]->data[1][1], 1.0));
    // The response has to move rather than be added, so the old bin is empty in the second result.
    EXPECT_TRUE(same_bits(second->matrices[1 + 0]->data[1][1], 0.0));
}

}  // namespace
