#pragma once
// Matrix: one feature channel, a zero-filled row-major block of doubles with
// row pointers (rows = image height, cols = image width).
// MatrixStack: a counted array of owned matrices, one per channel.
// MatrixStackPtr: the owner of a stack; it releases the stack with
// free_matrix_stack() on every path.
//
// Failures throw zelnor::Error with the fixed message as its text: an
// invalid size ("alloc_pix: cannot allocate array of non-positive size"), a
// failed allocation ("Unable to allocate memory"), an invalid copy range
// ("submtx: Invalid range parameters") or destination ("submtx: matrix a has
// invalid dimensions", after the three diagnostic lines). A routine that
// throws has released whatever it had allocated.
#include <cstdint>
#include <memory>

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

// Row-pointer array of rows entries over one zero-filled block of rows*cols
// doubles; release with free_pix().
double** alloc_pix(int32_t rows, int32_t cols);
// The same without the zero fill, for a caller that writes every element
// before any is read; released with free_pix() too.
double** alloc_pix_for_overwrite(int32_t rows, int32_t cols);
void free_pix(double** rows);

// A new stack of count zero-filled rows x cols matrices (count may be 0),
// owned by the caller.
MatrixStack* alloc_matrix_stack(int32_t count, int32_t rows, int32_t cols);
// The same with the elements left unset (alloc_pix_for_overwrite).
MatrixStack* alloc_matrix_stack_for_overwrite(int32_t count, int32_t rows, int32_t cols);

// Copies rows 0..last_row and columns 0..last_col of b into a, which must be
// exactly (last_row + 1) x (last_col + 1).
void submtx(Matrix* a, const Matrix* b, int32_t last_row, int32_t last_col);

// Releases a complete stack: every matrix's block, row pointers and record,
// then the matrix array and the stack record.
void free_matrix_stack(MatrixStack* stack);

struct MatrixStackDeleter {
    void operator()(MatrixStack* stack) const {
        if (stack != nullptr) free_matrix_stack(stack);
    }
};
using MatrixStackPtr = std::unique_ptr<MatrixStack, MatrixStackDeleter>;

// alloc_matrix_stack() with an owner.
inline MatrixStackPtr make_matrix_stack(int32_t count, int32_t rows, int32_t cols) {
    return MatrixStackPtr(alloc_matrix_stack(count, rows, cols));
}

// alloc_matrix_stack_for_overwrite() with an owner.
inline MatrixStackPtr make_matrix_stack_for_overwrite(int32_t count, int32_t rows, int32_t cols) {
    return MatrixStackPtr(alloc_matrix_stack_for_overwrite(count, rows, cols));
}

}  // namespace zelnor
