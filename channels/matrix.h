#pragma once
// Matrix: one feature channel, a zero-filled row-major block of doubles with
// row pointers (rows = image height, cols = image width).
// MatrixStack: a counted array of owned matrices, one per channel.
//
// The routines never return an error: an invalid size, an invalid copy
// range or a failed allocation writes a fixed message to standard error and
// ends the process with a non-zero status.
#include <cstdint>

namespace zelnor {

struct Matrix {
    double** data = nullptr;  // row pointers; data[0] is the element block
    int32_t rows = 0;
    int32_t cols = 0;
};

struct MatrixStack {
    Matrix** matrices = nullptr;
    int32_t count = 0;
};

// Row-pointer array of rows entries over one zero-filled block of rows*cols doubles.
double** alloc_pix(int32_t rows, int32_t cols);

// A new stack of count zero-filled rows x cols matrices (count may be 0).
MatrixStack* alloc_matrix_stack(int32_t count, int32_t rows, int32_t cols);

// Copies rows 0..last_row and columns 0..last_col of b into a, which must be
// exactly (last_row + 1) x (last_col + 1).
void submtx(Matrix* a, const Matrix* b, int32_t last_row, int32_t last_col);

// Releases a complete stack: every matrix's block, row pointers and record,
// then the matrix array and the stack record.
void free_matrix_stack(MatrixStack* stack);

}  // namespace zelnor
