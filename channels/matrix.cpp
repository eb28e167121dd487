#include "channels/matrix.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace zelnor {

namespace {

// The numeric code has no error path of its own: a size it cannot serve
// ends the process with a fixed message and a failure status.
[[noreturn]] void fail(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

}  // namespace

double** alloc_pix(int32_t rows, int32_t cols) {
    // The element count is formed in 64 bits so that a product beyond the
    // 32-bit range is refused instead of wrapping to a wrong size.
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (count <= 0) fail("alloc_pix: cannot allocate array of non-positive size\n");
    // Two negative sizes give a positive count but no array can have them.
    if (count > INT32_MAX || rows < 0) fail("Unable to allocate memory\n");
    auto** row_pointers = static_cast<double**>(std::malloc(sizeof(double*) * static_cast<size_t>(rows)));
    if (row_pointers == nullptr) fail("Unable to allocate memory\n");
    auto* block = static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)));
    if (block == nullptr) fail("Unable to allocate memory\n");
    for (int32_t r = 0; r < rows; ++r) row_pointers[r] = block + static_cast<int64_t>(r) * cols;
    return row_pointers;
}

MatrixStack* alloc_matrix_stack(int32_t count, int32_t rows, int32_t cols) {
    auto* stack = new (std::nothrow) MatrixStack;
    if (stack == nullptr || count < 0) fail("Unable to allocate memory\n");
    stack->count = count;
    stack->matrices = new (std::nothrow) Matrix*[static_cast<size_t>(count)];
    if (stack->matrices == nullptr) fail("Unable to allocate memory\n");
    for (int32_t i = 0; i < count; ++i) {
        auto* matrix = new (std::nothrow) Matrix;
        if (matrix == nullptr) fail("Unable to allocate memory\n");
        matrix->rows = rows;
        matrix->cols = cols;
        matrix->data = alloc_pix(rows, cols);
        stack->matrices[i] = matrix;
    }
    return stack;
}

void submtx(Matrix* a, const Matrix* b, int32_t last_row, int32_t last_col) {
    if (last_row >= b->rows || last_col >= b->cols || b->rows < 1 || b->cols < 1) {
        fail("submtx: Invalid range parameters\n");
    }
    if (a->rows != last_row + 1 || a->cols != last_col + 1) {
        std::printf("R: %d : %d : %d \n", 0, 1, last_row);
        std::printf("C: %d : %d : %d \n", 0, 1, last_col);
        std::printf("a is %d by %d \n", a->rows, a->cols);
        std::fflush(stdout);
        fail("submtx: matrix a has invalid dimensions\n");
    }
    for (int32_t r = 0; r <= last_row; ++r) {
        const double* from = b->data[r];
        double* to = a->data[r];
        for (int32_t c = 0; c <= last_col; ++c) to[c] = from[c];
    }
}

void free_matrix_stack(MatrixStack* stack) {
    for (int32_t i = 0; i < stack->count; ++i) {
        Matrix* matrix = stack->matrices[i];
        std::free(matrix->data[0]);
        std::free(matrix->data);
        delete matrix;
    }
    delete[] stack->matrices;
    delete stack;
}

}  // namespace zelnor
