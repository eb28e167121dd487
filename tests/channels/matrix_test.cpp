// Matrix storage: zero fill, row-major row pointers, whole-matrix copies and
// the fatal errors (fixed message, non-zero exit status).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <ostream>

#include "channels/matrix.h"
#include "tests/channels/stack_checks.h"
#include "tests/temp_folder.h"

using namespace zelnor;

using zelnor_test::same_matrix;
using zelnor_test::StackPtr;

namespace {

// Fatal errors must report failure: a normal exit with a status other than 0.
bool exited_with_failure(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AllocMatrixStack, OneByOneMatrixHasOneRowPointerAtItsOnlyElement) {
    StackPtr stack(alloc_matrix_stack(1, 1, 1));
    ASSERT_EQ(stack->count, 1);
    const Matrix& m = *stack->matrices[0];
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols, 1);
    EXPECT_EQ(zelnor_test::bits_of(m.data[0][0]), 0u);
}

TEST(AllocMatrixStack, EveryMatrixIsSeparateSizedAndZero) {
    StackPtr stack(alloc_matrix_stack(4, 3, 6));
    ASSERT_EQ(stack->count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        const Matrix& m = *stack->matrices[i];
        EXPECT_EQ(m.rows, 3);
        EXPECT_EQ(m.cols, 6);
        for (int32_t r = 0; r < 3; ++r) {
            EXPECT_EQ(m.data[r], m.data[0] + r * 6);
            for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(zelnor_test::bits_of(m.data[r][c]), 0u);
        }
        for (int32_t j = 0; j < i; ++j) EXPECT_NE(stack->matrices[j]->data[0], m.data[0]);
    }
}

TEST(AllocMatrixStack, CountZeroGivesAnEmptyStackThatReleasesCleanly) {
    MatrixStack* stack = alloc_matrix_stack(0, 4, 4);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->count, 0);
    free_matrix_stack(stack);
}

TEST(Submtx, WholeMatrixCopyIsExact) {
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, 3, 4));
    Matrix& b = *src->matrices[0];
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) b.data[r][c] = 0.1 * (r * 4 + c) - 0.35;
    b.data[2][3] = -0.0;
    submtx(dst->matrices[0], &b, 2, 3);
    EXPECT_TRUE(same_matrix(*dst->matrices[0], b));
}

struct AllocFailureCase {
    const char* name;
    int32_t count;
    int32_t rows;
    int32_t cols;
};
void PrintTo(const AllocFailureCase& c, std::ostream* os) { *os << c.name; }


class AllocNonPositiveSize : public ::testing::TestWithParam<AllocFailureCase> {};

TEST_P(AllocNonPositiveSize, EndsWithMessageAndFailureStatus) {
    const AllocFailureCase& c = GetParam();
    if (c.count < 0) {
        EXPECT_EXIT(alloc_pix(c.rows, c.cols), exited_with_failure,
                    ::testing::Eq("alloc_pix: cannot allocate array of non-positive size\n"));
    } else {
        EXPECT_EXIT(alloc_matrix_stack(c.count, c.rows, c.cols), exited_with_failure,
                    ::testing::Eq("alloc_pix: cannot allocate array of non-positive size\n"));
    }
}

// count -1 marks a direct alloc_pix call.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocNonPositiveSize,
    ::testing::Values(AllocFailureCase{"pix_zero_rows", -1, 0, 5},
                      AllocFailureCase{"pix_zero_cols", -1, 5, 0},
                      AllocFailureCase{"pix_negative_rows", -1, -1, 5},
                      AllocFailureCase{"pix_negative_cols", -1, 2, -3},
                      AllocFailureCase{"stack_zero_rows", 2, 0, 3},
                      AllocFailureCase{"stack_zero_cols", 1, 3, 0},
                      AllocFailureCase{"stack_negative_rows", 3, -4, 4}),
    [](const ::testing::TestParamInfo<AllocFailureCase>& info) { return info.param.name; });

// An element count beyond 32 bits can never be served: whichever of the two
// messages names it, the process ends with a failure status.
TEST(AllocPix, ElementCountBeyond32BitsEndsWithAFailureStatus) {
    const char kSizeFailure[] =
        "^(alloc_pix: cannot allocate array of non-positive size|Unable to allocate memory)\n$";
    EXPECT_EXIT(alloc_pix(65536, 65536), exited_with_failure,
                kSizeFailure);
    EXPECT_EXIT(alloc_matrix_stack(1, 50000, 50000), exited_with_failure,
                kSizeFailure);
}

TEST(Submtx, LastRowEqualToSourceRowsIsAnInvalidRange) {
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, 4, 4));
    EXPECT_EXIT(submtx(dst->matrices[0], src->matrices[0], 3, 3), exited_with_failure,
                ::testing::Eq("submtx: Invalid range parameters\n"));
}

TEST(Submtx, LastColumnEqualToSourceColsIsAnInvalidRange) {
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, 3, 5));
    EXPECT_EXIT(submtx(dst->matrices[0], src->matrices[0], 2, 4), exited_with_failure,
                ::testing::Eq("submtx: Invalid range parameters\n"));
}

TEST(Submtx, EmptySourceIsAnInvalidRange) {
    StackPtr dst(alloc_matrix_stack(1, 1, 1));
    Matrix empty;  // rows 0, cols 0
    EXPECT_EXIT(submtx(dst->matrices[0], &empty, -1, -1), exited_with_failure,
                ::testing::Eq("submtx: Invalid range parameters\n"));
}

struct ShortDestinationCase {
    const char* name;
    int32_t dst_rows;
    int32_t dst_cols;
    const char* stdout_text;
};
void PrintTo(const ShortDestinationCase& c, std::ostream* os) { *os << c.name; }


class SubmtxShortDestination : public ::testing::TestWithParam<ShortDestinationCase> {};

// The three diagnostic lines go to standard output, then the message to
// standard error, then the process ends with a failure status.
TEST_P(SubmtxShortDestination, PrintsDiagnosticsThenEnds) {
    const ShortDestinationCase& c = GetParam();
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, c.dst_rows, c.dst_cols));
    const TempFolder folder;
    const std::string out_path = folder.path() + "/stdout.txt";
    EXPECT_EXIT(
        {
            if (!std::freopen(out_path.c_str(), "w", stdout)) std::abort();
            submtx(dst->matrices[0], src->matrices[0], 2, 3);
        },
        exited_with_failure, ::testing::Eq("submtx: matrix a has invalid dimensions\n"));
    EXPECT_EQ(read_file(out_path), c.stdout_text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubmtxShortDestination,
    ::testing::Values(
        ShortDestinationCase{"one_row_short", 2, 4, "R: 0 : 1 : 2 \nC: 0 : 1 : 3 \na is 2 by 4 \n"},
        ShortDestinationCase{"one_column_short", 3, 3,
                             "R: 0 : 1 : 2 \nC: 0 : 1 : 3 \na is 3 by 3 \n"},
        ShortDestinationCase{"one_row_too_many", 4, 4,
                             "R: 0 : 1 : 2 \nC: 0 : 1 : 3 \na is 4 by 4 \n"}),
    [](const ::testing::TestParamInfo<ShortDestinationCase>& info) { return info.param.name; });

}  // namespace
