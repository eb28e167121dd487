/*
 * Allocates, copies and releases blocks of doubles reached through row pointers, and stacks of
 * such matrices. The row pointers and the elements are two separate blocks, and the first row
 * pointer doubles as the handle of the element block. Zero-filled and unset variants share one
 * routine and differ only in how the elements are obtained. A failure throws after whatever was
 * already obtained has been freed.
 */
#include "channels/matrix.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/error.h"

namespace zelnor {

namespace {

[[noreturn]] void fail_size() {
    throw Error(ErrorKind::invalid_size, "alloc_pix: cannot allocate array of non-positive size");
}

[[noreturn]] void fail_memory() { throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage); }

double** allocate_rows(int32_t rows, int32_t cols, bool zero_filled) {
    // The element count is formed in 64 bits so that a product beyond the
    // 32-bit range is refused instead of wrapping to a wrong size.
    const int64_t count = static_cast<int64_t>(rows) * cols;
    // A zero size or a single negative one ends here: 3 x -2 gives -6.
    if (count <= 0) fail_size();
    // Two negative sizes give a positive count but no array can have them.
    if (count > INT32_MAX || rows < 0) fail_memory();
    auto** row_pointers = static_cast<double**>(std::malloc(sizeof(double*) * static_cast<size_t>(rows)));
    if (row_pointers == nullptr) fail_memory();
    auto* block = static_cast<double*>(zero_filled ? std::calloc(static_cast<size_t>(count), sizeof(double))
                                                   : std::malloc(static_cast<size_t>(count) * sizeof(double)));
    if (block == nullptr) {
        // Nothing owns the row pointers yet, so they must be freed by hand before the throw.
        std::free(row_pointers);
        fail_memory();
    }
    // Row r starts r * cols elements into the block: with 5 columns, row 2 starts at element 10.
    // Row 0 thus holds the block's own address, which free_pix() relies on.
    for (int32_t r = 0; r < rows; ++r) row_pointers[r] = block + static_cast<int64_t>(r) * cols;
    return row_pointers;
}

MatrixStack* allocate_stack(int32_t count, int32_t rows, int32_t cols, bool zero_filled) {
    if (count < 0) fail_memory();
    auto* stack = new (std::nothrow) MatrixStack;
    if (stack == nullptr) fail_memory();
    stack->matrices = new (std::nothrow) Matrix*[static_cast<size_t>(count)];
    if (stack->matrices == nullptr) {
        delete stack;
        fail_memory();
    }
    // count grows with every complete matrix, so that a failure part-way
    // releases exactly what exists.
    MatrixStackPtr owner(stack);
    for (int32_t i = 0; i < count; ++i) {
        auto* matrix = new (std::nothrow) Matrix;
        if (matrix == nullptr) fail_memory();
        // The matrix is not in the stack until its elements exist, so the owner cannot release it
        // and this handler has to.
        try {
            matrix->data = allocate_rows(rows, cols, zero_filled);
        } catch (...) {
            delete matrix;
            throw;
        }
        matrix->rows = rows;
        matrix->cols = cols;
        stack->matrices[i] = matrix;
        // Raised only once the pointer is stored, because free_matrix_stack() visits the first
        // count entries: a failure at i = 2 releases matrices 0 and 1.
        stack->count = i + 1;
    }
    stack->count = count;
    return owner.release();
}

}  // namespace

double** alloc_pix(int32_t rows, int32_t cols) { return allocate_rows(rows, cols, true); }

double** alloc_pix_for_overwrite(int32_t rows, int32_t cols) { return allocate_rows(rows, cols, false); }

void free_pix(double** rows) {
    if (rows == nullptr) return;
    // The element block goes first, since its address is read from the row pointer array.
    std::free(rows[0]);
    std::free(rows);
}

MatrixStack* alloc_matrix_stack(int32_t count, int32_t rows, int32_t cols) {
    return allocate_stack(count, rows, cols, true);
}

MatrixStack* alloc_matrix_stack_for_overwrite(int32_t count, int32_t rows, int32_t cols) {
    return allocate_stack(count, rows, cols, false);
}

void submtx(Matrix* a, const Matrix* b, int32_t last_row, int32_t last_col) {
    if (last_row >= b->rows || last_col >= b->cols || b->rows < 1 || b->cols < 1) {
        throw Error(ErrorKind::invalid_range, "submtx: Invalid range parameters");
    }
    // Both limits are inclusive, so a last_row of 3 needs exactly 4 rows in a.
    if (a->rows != last_row + 1 || a->cols != last_col + 1) {
        char diagnostics[200];
        std::snprintf(diagnostics, sizeof diagnostics, "R: %d : %d : %d \nC: %d : %d : %d \na is %d by %d \n", 0,
                      1, last_row, 0, 1, last_col, a->rows, a->cols);
        throw Error(ErrorKind::invalid_range,
                    std::string(diagnostics) + "submtx: matrix a has invalid dimensions");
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
        free_pix(matrix->data);
        delete matrix;
    }
    delete[] stack->matrices;
    delete stack;
}

}  // namespace zelnor
