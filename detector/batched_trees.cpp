#include "detector/batched_trees.h"

#include <algorithm>
#include <cstddef>

#include "detector/batched_walk.h"

namespace zelnor {

namespace {

// The leaf tables of trees with up to three inner nodes are read as one
// vector of eight values, so they are padded to eight entries.
constexpr int32_t kMinLeafTable = 8;

// Reachable inner nodes of the tree at slots [base, base + n), root first,
// each once; false for a child outside the tree, a feature outside the
// model or with terms outside its own or the window, or more than
// kMaxBatchedInnerNodes inner nodes.
bool collect_inner_nodes(const CompiledModel& m, int32_t base, std::vector<int32_t>& inner) {
    const int32_t n = m.nodes_per_tree;
    std::vector<int32_t> pending = {0};
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    seen[0] = 1;
    for (size_t next = 0; next < pending.size(); ++next) {
        const int32_t slot = pending[next];
        const PackedNode& node = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slot)];
        const int32_t child = node.child;
        if (child == 0) continue;
        const int32_t feature = node.feature;
        if (child < 1 || child >= n || feature < 0 || feature >= m.feature_count) return false;
        // Every term must be one of the feature's own and name a window cell.
        const int32_t terms = m.term_count[static_cast<size_t>(feature)];
        if (terms < 0 || terms > m.terms_per_feature) return false;
        for (int32_t k = 0; k < terms; ++k) {
            const int32_t cell = m.term_cell[static_cast<size_t>(feature) * m.terms_per_feature + k];
            if (cell < 0 || cell >= m.channel_count * m.cell_columns * m.cell_rows) return false;
        }
        inner.push_back(slot);
        if (static_cast<int32_t>(inner.size()) > kMaxBatchedInnerNodes) return false;
        for (const int32_t c : {child - 1, child}) {
            if (seen[static_cast<size_t>(c)] == 0) {
                seen[static_cast<size_t>(c)] = 1;
                pending.push_back(c);
            }
        }
    }
    return true;
}

// The leaf the plain walk reaches when inner node j (in the order of
// inner) is below its threshold exactly when bit j of bits is set; false
// when the walk does not end within the tree's slot count (a cycle).
bool leaf_for_bits(const CompiledModel& m, int32_t base, const std::vector<int32_t>& inner, uint32_t bits,
                   float& value) {
    int32_t slot = 0;
    for (int32_t step = 0; step <= m.nodes_per_tree; ++step) {
        const PackedNode& node = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slot)];
        const int32_t child = node.child;
        if (child == 0) {
            value = node.value;
            return true;
        }
        const auto j = static_cast<uint32_t>(std::find(inner.begin(), inner.end(), slot) - inner.begin());
        slot = (bits >> j & 1u) != 0 ? child - 1 : child;
    }
    return false;
}

}  // namespace

BatchedTrees build_batched_trees(const CompiledModel& m) {
    BatchedTrees b;
    b.tree_count = m.tree_count;
    if (m.tree_count < 1 || m.nodes_per_tree < 1 || m.stride != m.shrink || m.shrink < 1 ||
        m.nodes.size() != static_cast<size_t>(m.tree_count) * m.nodes_per_tree || !batched_walk_supported()) {
        return b;
    }
    b.first_node.reserve(static_cast<size_t>(m.tree_count) + 1);
    b.first_leaf.reserve(static_cast<size_t>(m.tree_count) + 1);
    std::vector<int32_t> inner;
    for (int32_t t = 0; t < m.tree_count; ++t) {
        const int32_t base = t * m.nodes_per_tree;
        inner.clear();
        if (!collect_inner_nodes(m, base, inner)) return b;
        b.first_node.push_back(static_cast<int32_t>(b.nodes.size()));
        b.first_leaf.push_back(static_cast<int32_t>(b.leaf_values.size()));
        for (const int32_t slot : inner) {
            const PackedNode& packed = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slot)];
            const int32_t f = packed.feature;
            BatchedNode node;
            node.first_term = static_cast<int32_t>(b.term_cells.size());
            node.term_count = m.term_count[static_cast<size_t>(f)];
            node.threshold = packed.threshold;
            for (int32_t k = 0; k < node.term_count; ++k) {
                const size_t index = static_cast<size_t>(f) * m.terms_per_feature + k;
                b.term_cells.push_back(m.term_cell[index]);
                b.term_weights.push_back(static_cast<double>(m.term_weight[index]));
            }
            node.single_cell = node.term_count == 1 && m.term_weight[static_cast<size_t>(f) * m.terms_per_feature] == 1.0f;
            b.needs_doubles = b.needs_doubles || node.single_cell == 0;
            b.nodes.push_back(node);
        }
        const uint32_t entries = 1u << inner.size();
        for (uint32_t bits = 0; bits < entries; ++bits) {
            float value = 0.0f;
            if (!leaf_for_bits(m, base, inner, bits, value)) return b;
            b.leaf_values.push_back(value);
        }
        for (uint32_t e = entries; e < static_cast<uint32_t>(kMinLeafTable); ++e) b.leaf_values.push_back(0.0f);
    }
    b.first_node.push_back(static_cast<int32_t>(b.nodes.size()));
    b.first_leaf.push_back(static_cast<int32_t>(b.leaf_values.size()));
    b.usable = true;
    return b;
}

std::vector<int32_t> resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows) {
    // The offset of every window cell once (channel, then column, then row),
    // then each term's from its cell: no division per term.
    std::vector<int32_t> cell_offsets;
    cell_offsets.reserve(static_cast<size_t>(model.channel_count) * model.cell_columns * model.cell_rows);
    for (int32_t c = 0; c < model.channel_count; ++c) {
        for (int32_t i = 0; i < model.cell_columns; ++i) {
            for (int32_t j = 0; j < model.cell_rows; ++j) cell_offsets.push_back((c * cols + i) * rows + j);
        }
    }
    const std::vector<int32_t>& cells = model.batched.term_cells;
    std::vector<int32_t> offsets(cells.size());
    for (size_t k = 0; k < offsets.size(); ++k) offsets[k] = cell_offsets[static_cast<size_t>(cells[k])];
    return offsets;
}

}  // namespace zelnor
