/*
 * Copies the borrowed arrays of a model into vectors the compiled model owns, then builds the
 * batched trees from that copy. The slot counts gate the copying: a missing array makes its count
 * 0, so the loops that would read it do not run. Resolving terms is a separate step because
 * offsets depend on the columns and rows of a level, while the packed model holds for any level
 * size.
 */
#include "detector/compiled_model.h"

#include <cstddef>

#include "detector/batched_walk.h"
#include "detector/window_box.h"

namespace zelnor {

std::vector<PackedTerm> resolve_terms(const CompiledModel& model, int32_t cols, int32_t rows) {
    const int32_t a = model.terms_per_feature;
    const int32_t cells_per_channel = model.cell_columns * model.cell_rows;
    std::vector<PackedTerm> terms(static_cast<size_t>(a) * model.feature_count, PackedTerm{0, 0.0f});
    if (cells_per_channel <= 0) return terms;  // a window smaller than one cell reads nothing
    for (int32_t f = 0; f < model.feature_count; ++f) {
        for (int32_t m = 0; m < model.term_count[f]; ++m) {
            const size_t index = static_cast<size_t>(f) * a + m;
            if (index >= terms.size()) break;
            // With 4 cell columns and 8 cell rows a channel has 32 cells, so cell 45 is channel 1,
            // column 13 / 8 = 1, row 5. In a level of 20 columns and 30 rows its offset is (1 * 20
            // + 1) * 30 + 5 = 635.
            const int32_t cell = model.term_cell[index];
            const int32_t c = cell / cells_per_channel;
            const int32_t i = (cell % cells_per_channel) / model.cell_rows;
            const int32_t j = cell % model.cell_rows;
            terms[index] = {(c * cols + i) * rows + j, model.term_weight[index]};
        }
    }
    return terms;
}

size_t node_slot_count(const ModelArrays& a) {
    const bool present = a.node_child && a.node_feature && a.node_threshold && a.node_value;
    return present && a.nodes_per_tree > 0 && a.tree_count > 0
               ? static_cast<size_t>(a.nodes_per_tree) * static_cast<size_t>(a.tree_count)
               : 0;
}

size_t feature_slot_count(const ModelArrays& a) {
    const bool present = a.term_count && a.term_cell && a.term_weight;
    return present && a.feature_count > 0 ? static_cast<size_t>(a.feature_count) : 0;
}

CompiledModel compile_model(const ModelArrays& arrays) {
    CompiledModel model;
    model.window_width = arrays.window_width;
    model.window_height = arrays.window_height;
    model.stride = arrays.stride;
    model.shrink = arrays.shrink;
    model.channel_count = arrays.channel_count;
    // A shrink of 0 gives 0 cells instead of a division by zero, and resolve_terms() then returns
    // only zero terms. The division drops a partial cell at the window's edge.
    model.cell_columns = arrays.shrink > 0 ? arrays.window_width / arrays.shrink : 0;
    model.cell_rows = arrays.shrink > 0 ? arrays.window_height / arrays.shrink : 0;
    model.box_width = arrays.box_width * static_cast<float>(arrays.box_scale);
    model.box_height = arrays.box_height * static_cast<float>(arrays.box_scale);
    model.box_left_offset = kBoxLeftOffset * arrays.box_scale;
    model.box_top_offset = kBoxTopOffset * arrays.box_scale;

    const size_t slots = node_slot_count(arrays);
    // Both counts fall to 0 together with the slots, so their product stays equal to the size of
    // nodes.
    model.nodes_per_tree = slots > 0 ? arrays.nodes_per_tree : 0;
    model.tree_count = slots > 0 ? arrays.tree_count : 0;
    model.nodes.resize(slots);
    for (size_t i = 0; i < slots; ++i) {
        model.nodes[i] = {arrays.node_child[i], arrays.node_feature[i], arrays.node_threshold[i], arrays.node_value[i]};
    }

    const size_t features = feature_slot_count(arrays);
    const int32_t a = features > 0 ? arrays.terms_per_feature : 0;
    model.terms_per_feature = a;
    model.feature_count = static_cast<int32_t>(features);
    // Without features this is an empty range, so a null term_count is not read.
    model.term_count.assign(arrays.term_count, arrays.term_count + features);
    // Zero-filled first, because the loop below copies only the terms each feature uses.
    model.term_cell.assign(static_cast<size_t>(a) * features, 0);
    model.term_weight.assign(static_cast<size_t>(a) * features, 0.0f);
    const size_t term_slots = model.term_cell.size();
    for (size_t f = 0; f < features; ++f) {
        for (int32_t m = 0; m < arrays.term_count[f]; ++m) {
            const size_t index = f * static_cast<size_t>(a) + static_cast<size_t>(m);
            if (index >= term_slots) break;
            model.term_cell[index] = arrays.term_cell[index];
            model.term_weight[index] = arrays.term_weight[index];
        }
    }
    model.batched = build_batched_trees(model);
    return model;
}

}  // namespace zelnor
