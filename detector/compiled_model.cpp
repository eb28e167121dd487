/*
 * Decodes the model's packed cell numbers into offsets for one level size, so the same model can
 * be walked over buffers of differing dimensions.
 */
#include "detector/compiled_model.h"

#include <cstddef>

namespace zelnor {

std::vector<PackedTerm> resolve_terms(const CompiledModel& model, int32_t cols, int32_t rows) {
    const int32_t a = model.terms_per_feature;
    const int32_t cells_per_channel = model.cell_columns * model.cell_rows;
    // Slots past a feature's term count keep offset 0 and weight 0.
    std::vector<PackedTerm> terms(static_cast<size_t>(a) * model.feature_count, PackedTerm{0, 0.0f});
    if (cells_per_channel <= 0) return terms;  // a window smaller than one cell reads nothing
    for (int32_t f = 0; f < model.feature_count; ++f) {
        for (int32_t m = 0; m < model.term_count[f]; ++m) {
            const size_t index = static_cast<size_t>(f) * a + m;
            if (index >= terms.size()) break;
            const int32_t cell = model.term_cell[index];
            const int32_t c = cell / cells_per_channel;
            const int32_t i = (cell % cells_per_channel) / model.cell_rows;
            const int32_t j = cell % model.cell_rows;
            // With 3 cell columns and 4 cell rows, cell 18 gives c 1, i 1, j 2; in a level of 10
            // columns by 20 rows its offset is (10 + 1) * 20 + 2 = 222.
            terms[index] = {(c * cols + i) * rows + j, model.term_weight[index]};
        }
    }
    return terms;
}

}  // namespace zelnor
