#pragma once
// Test helpers shared by the channel, pyramid and detector tests: bit-exact
// comparison of doubles and matrices, and owned wrappers that release stacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "channels/matrix.h"

namespace zelnor_test {

using namespace zelnor;

inline uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Equal to the last bit (so 0.0 and -0.0 differ, and a NaN equals the same NaN).
inline ::testing::AssertionResult same_bits(double actual, double expected) {
    if (bits_of(actual) == bits_of(expected)) return ::testing::AssertionSuccess();
    std::ostringstream s;
    s.precision(17);
    s << "actual " << actual << " expected " << expected;
    return ::testing::AssertionFailure() << s.str();
}

inline ::testing::AssertionResult same_bits(float actual, float expected) {
    if (bits_of(actual) == bits_of(expected)) return ::testing::AssertionSuccess();
    std::ostringstream s;
    s.precision(9);
    s << "actual " << actual << " expected " << expected;
    return ::testing::AssertionFailure() << s.str();
}

// Same size and every element equal to the last bit; names the first mismatch.
inline ::testing::AssertionResult same_matrix(const Matrix& actual, const Matrix& expected) {
    if (actual.rows != expected.rows || actual.cols != expected.cols)
        return ::testing::AssertionFailure()
               << "size " << actual.rows << "x" << actual.cols << ", expected " << expected.rows
               << "x" << expected.cols;
    for (int32_t r = 0; r < actual.rows; ++r)
        for (int32_t c = 0; c < actual.cols; ++c) {
            auto same = same_bits(actual.data[r][c], expected.data[r][c]);
            if (!same) return same << " at row " << r << " column " << c;
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_stack(const MatrixStack& actual, const MatrixStack& expected) {
    if (actual.count != expected.count)
        return ::testing::AssertionFailure()
               << "count " << actual.count << ", expected " << expected.count;
    for (int32_t i = 0; i < actual.count; ++i) {
        auto same = same_matrix(*actual.matrices[i], *expected.matrices[i]);
        if (!same) return same << " in matrix " << i;
    }
    return ::testing::AssertionSuccess();
}

using StackPtr = MatrixStackPtr;

}  // namespace zelnor_test
