// Matrix storage: zero fill, row-major row pointers, whole-matrix copies and
// the errors (fixed message, nothing left allocated).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <ostream>

#include "base/error.h"
#include "channels/matrix.h"
#include "tests/address_space_limit.h"
#include "tests/channels/stack_checks.h"

using namespace zelnor;

using zelnor_test::same_matrix;
using zelnor_test::StackPtr;

namespace {

TEST(AllocMatrixStack, OneByOneMatrixHasOneRowPointerAtItsOnlyElement) {
    StackPtr stack(alloc_matrix_stack(1, 1, 1));
    ASSERT_EQ(stack->count, 1);
    const Matrix& m = *stack->matrices[0];
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols, 1);
    EXPECT_EQ(zelnor_test::bits_of(m.data[0][0]), 0u);
}

// The arguments are count, rows and columns. Three different numbers are used so that a mix-up of
// any two shows in the sizes checked below.
TEST(AllocMatrixStack, EveryMatrixIsSeparateSizedAndZero) {
    StackPtr stack(alloc_matrix_stack(4, 3, 6));
    ASSERT_EQ(stack->count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        const Matrix& m = *stack->matrices[i];
        EXPECT_EQ(m.rows, 3);
        EXPECT_EQ(m.cols, 6);
        for (int32_t r = 0; r < 3; ++r) {
            // Rows must follow each other without gaps in one block: with 6 columns, row 2 starts
            // 12 elements after row 0.
            EXPECT_EQ(m.data[r], m.data[0] + r * 6);
            for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(zelnor_test::bits_of(m.data[r][c]), 0u);
        }
        // Comparing only with the earlier matrices still covers each pair once, six pairs for four
        // matrices. Two matrices sharing storage would have the same first row pointer.
        for (int32_t j = 0; j < i; ++j) EXPECT_NE(stack->matrices[j]->data[0], m.data[0]);
    }
}

// The stack is held by a plain pointer here, so that the release of a stack without matrices is an
// explicit step of the test.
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
    // The values differ from element to element, from -0.35 at the first up to 0.65 at row 2
    // column 2, so a copy that swaps or shifts elements is noticed.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) b.data[r][c] = 0.1 * (r * 4 + c) - 0.35;
    // A negative zero equals 0.0 under ==, so only the bitwise comparison in same_matrix can tell
    // whether its sign survived the copy.
    b.data[2][3] = -0.0;
    // The last two arguments are the last row and column to copy, both included: 2 and 3 cover the
    // whole 3 x 4 source.
    submtx(dst->matrices[0], &b, 2, 3);
    EXPECT_TRUE(same_matrix(*dst->matrices[0], b));
}

struct AllocFailureCase {
    // Becomes part of the generated test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    int32_t count;
    int32_t rows;
    int32_t cols;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const AllocFailureCase& c, std::ostream* os) { *os << c.name; }

// The error a call throws, as kind and message; a call that throws nothing
// or something else fails the test.
template <typename Call>
::testing::AssertionResult throws_error(Call call, ErrorKind kind, const std::string& message) {
    try {
        call();
    } catch (const Error& e) {
        // The message is a std::string, so this compares the whole text, line breaks included, and
        // not a pointer or a part of it.
        if (e.kind() == kind && e.what() == message) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw \"" << e.what() << "\" of another kind or text";
    } catch (...) {
        // Turns a foreign exception such as std::bad_alloc into a failed assertion with a clear
        // text instead of letting it leave the helper.
        return ::testing::AssertionFailure() << "threw something other than zelnor::Error";
    }
    // Reached only when the call returned normally, since every path through the two handlers
    // returns.
    return ::testing::AssertionFailure() << "threw nothing";
}

class AllocNonPositiveSize : public ::testing::TestWithParam<AllocFailureCase> {};

TEST_P(AllocNonPositiveSize, ThrowsTheFixedMessage) {
    const AllocFailureCase& c = GetParam();
    const char* message = "alloc_pix: cannot allocate array of non-positive size";
    if (c.count < 0) {
        // If the call wrongly succeeds, its result goes straight to free_pix, so the failed test
        // does not leak as well.
        EXPECT_TRUE(throws_error([&] { free_pix(alloc_pix(c.rows, c.cols)); }, ErrorKind::invalid_size, message));
    } else {
        // The stack cases expect the same text, alloc_pix prefix included, because a bad size is
        // reported in the same words whichever function was called.
        EXPECT_TRUE(throws_error([&] { StackPtr s(alloc_matrix_stack(c.count, c.rows, c.cols)); },
                                 ErrorKind::invalid_size, message));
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

// An element count beyond 32 bits can never be served: "Unable to allocate
// memory", and nothing stays allocated (the leak checker of the sanitizer
// build sees to that).
TEST(AllocPix, ElementCountBeyond32BitsIsAnAllocationFailure) {
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so the product has to be
    // judged before it is cut to 32 bits.
    EXPECT_TRUE(throws_error([] { free_pix(alloc_pix(65536, 65536)); }, ErrorKind::out_of_memory,
                             "Unable to allocate memory"));
    // 50000 * 50000 is 2,500,000,000: it would fit an unsigned 32-bit number but is above
    // 2,147,483,647, the largest signed one.
    EXPECT_TRUE(throws_error([] { StackPtr s(alloc_matrix_stack(1, 50000, 50000)); }, ErrorKind::out_of_memory,
                             "Unable to allocate memory"));
}

// A failure part-way through a stack releases the matrices made before it:
// run in a child whose address space allows a few matrices but not all.
TEST(AllocMatrixStack, AFailurePartWayReleasesWhatWasMade) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a very large range of addresses for its own records, far more than
    // the limit set below would leave.
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    // The exit code names the step that went wrong: 4 the limit could not be set, 5 the large
    // stack was allocated after all, 6 the error was of another kind.
    EXPECT_EXIT(
        {
            if (!zelnor_test::limit_address_space_to_current_plus(rlim_t{96} << 20)) ::_exit(4);
            // 16 matrices of 16 MB each: some fit, not all. Afterwards all
            // the memory is free again, so the same stack fails the same
            // way every time instead of running out earlier.
            for (int attempt = 0; attempt < 20; ++attempt) {
                // A leaking attempt would end in out_of_memory too, so the loop alone proves
                // little. The stack of two matrices after it needs 32 MB and succeeds only if the
                // memory of the failed attempts came back.
                try {
                    StackPtr s(alloc_matrix_stack(16, 1024, 2048));
                    ::_exit(5);
                } catch (const Error& e) {
                    if (e.kind() != ErrorKind::out_of_memory) ::_exit(6);
                }
            }
            StackPtr small(alloc_matrix_stack(2, 1024, 2048));
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Rows 0 to 2 exist, so 3 is the first bad value. The destination has 4 rows, the size such a
// request would need, which leaves the range as the only fault.
TEST(Submtx, LastRowEqualToSourceRowsIsAnInvalidRange) {
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, 4, 4));
    EXPECT_TRUE(throws_error([&] { submtx(dst->matrices[0], src->matrices[0], 3, 3); }, ErrorKind::invalid_range,
                             "submtx: Invalid range parameters"));
}

// The same for columns: 4 is one past the last, and the destination is 5 wide to match the
// request.
TEST(Submtx, LastColumnEqualToSourceColsIsAnInvalidRange) {
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, 3, 5));
    EXPECT_TRUE(throws_error([&] { submtx(dst->matrices[0], src->matrices[0], 2, 4); }, ErrorKind::invalid_range,
                             "submtx: Invalid range parameters"));
}

TEST(Submtx, EmptySourceIsAnInvalidRange) {
    StackPtr dst(alloc_matrix_stack(1, 1, 1));
    // The last row and column passed below are -1, which is rows - 1 and cols - 1 for this matrix.
    // Even this consistent request for "everything" has to be refused.
    Matrix empty;  // rows 0, cols 0
    EXPECT_TRUE(throws_error([&] { submtx(dst->matrices[0], &empty, -1, -1); }, ErrorKind::invalid_range,
                             "submtx: Invalid range parameters"));
}

struct ShortDestinationCase {
    const char* name;
    int32_t dst_rows;
    int32_t dst_cols;
    // Expected at the front of the error's text, before the fixed message; the test does not look
    // at standard output.
    const char* stdout_text;
};
void PrintTo(const ShortDestinationCase& c, std::ostream* os) { *os << c.name; }


class SubmtxShortDestination : public ::testing::TestWithParam<ShortDestinationCase> {};

// The three diagnostic lines, then the message, all in the error's text.
TEST_P(SubmtxShortDestination, ThrowsTheDiagnosticsAndTheMessage) {
    const ShortDestinationCase& c = GetParam();
    StackPtr src(alloc_matrix_stack(1, 3, 4));
    StackPtr dst(alloc_matrix_stack(1, c.dst_rows, c.dst_cols));
    // The range 2, 3 is valid for the 3 x 4 source, so only the destination's size can cause the
    // error. The std::string is needed because two character pointers cannot be added.
    EXPECT_TRUE(throws_error([&] { submtx(dst->matrices[0], src->matrices[0], 2, 3); }, ErrorKind::invalid_range,
                             std::string(c.stdout_text) + "submtx: matrix a has invalid dimensions"));
}

// The R and C lines describe the request and stay the same; only the last line follows the
// destination. The 4 x 4 case shows that a destination with room to spare is refused too: the size
// must match exactly.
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
