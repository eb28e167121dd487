/*
 * Turns a compiled model's packed trees into the flat arrays the batched walks read, and later
 * turns their window cell numbers into buffer offsets for a given level size.
 * build_batched_trees() checks a tree, lists its reachable nodes root first and copies their
 * features' terms; trees with few enough inner nodes also get a leaf table, worked out by
 * following every pattern of comparison bits. even_out() then appends a padded copy of the same
 * nodes and derives the estimates' terms from them. The resolve functions read model.batched, so
 * the built trees must be stored there first. Nothing is shared between builds but the counter
 * that hands out ids.
 */
#include "detector/batched_trees.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

#include "detector/batched_walk.h"
#include "detector/batched_walk_avx2.h"
#include "detector/batched_walk_avx512.h"

namespace zelnor {

namespace {

// The leaf tables of trees with up to three inner nodes are read as one
// vector of eight values, so they are padded to eight entries.
constexpr int32_t kMinLeafTable = 8;

// The reachable slots of the tree at slots [base, base + n), root first and
// every slot before its children (breadth first); false for a child outside
// the tree, a slot reached twice (not a tree), or a feature outside the
// model or with terms outside its own or the window.
bool collect_tree_slots(const CompiledModel& m, int32_t base, std::vector<int32_t>& slots) {
    const int32_t n = m.nodes_per_tree;
    slots.assign(1, 0);
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    // The root counts as reached from the start, so a child of 1, whose pair is slots 0 and 1,
    // fails as a slot reached twice; the smallest child that passes is 2.
    seen[0] = 1;
    // slots is both the result and the queue: it grows while it is read, hence the index instead
    // of an iterator. The loop ends because a slot is pushed at most once, so there are at most n
    // of them.
    for (size_t next = 0; next < slots.size(); ++next) {
        const PackedNode& node = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slots[next])];
        const int32_t child = node.child;
        if (child == 0) continue;
        const int32_t feature = node.feature;
        if (child < 1 || child >= n || feature < 0 || feature >= m.feature_count) return false;
        // Every term must be one of the feature's own and name a window cell.
        const int32_t terms = m.term_count[static_cast<size_t>(feature)];
        // Bounding the count keeps k within the feature's own run of terms_per_feature entries; a
        // larger count would read the next feature's terms.
        if (terms < 0 || terms > m.terms_per_feature) return false;
        for (int32_t k = 0; k < terms; ++k) {
            const int32_t cell = m.term_cell[static_cast<size_t>(feature) * m.terms_per_feature + k];
            if (cell < 0 || cell >= m.channel_count * m.cell_columns * m.cell_rows) return false;
        }
        for (const int32_t c : {child - 1, child}) {
            if (seen[static_cast<size_t>(c)] != 0) return false;
            seen[static_cast<size_t>(c)] = 1;
            slots.push_back(c);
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
    // A path that repeats no slot visits at most nodes_per_tree of them, so running out of steps
    // means the walk has come back to a slot.
    for (int32_t step = 0; step <= m.nodes_per_tree; ++step) {
        const PackedNode& node = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slot)];
        const int32_t child = node.child;
        if (child == 0) {
            value = node.value;
            return true;
        }
        // A slot's place in inner is its bit number, which holds as long as inner lists every
        // inner slot the walk can reach. With inner = {0, 2}, a root child of 2 and bits = 0b10,
        // the root's bit 0 is clear and leads to slot 2, whose bit 1 is set and leads to its child
        // - 1.
        const auto j = static_cast<uint32_t>(std::find(inner.begin(), inner.end(), slot) - inner.begin());
        slot = (bits >> j & 1u) != 0 ? child - 1 : child;
    }
    return false;
}

// The depth of the trees when every one is complete to the same depth
// (see BatchedTrees::even_depth), else 0.
int32_t complete_depth(const BatchedTrees& b) {
    int32_t depth = 0;
    for (int32_t t = 0; t < b.tree_count; ++t) {
        const int32_t first = b.first_walk_node[static_cast<size_t>(t)];
        const int32_t n = b.first_walk_node[static_cast<size_t>(t) + 1] - first;
        // A complete tree of depth d has (2 << d) - 1 nodes: 3, 7 and 15 for depths 1, 2 and 3.
        // For n = 5 the loop stops at d = 2, and 7 != 5 gives 0; a tree that is a single leaf
        // stops at d = 0 and gives 0 as well.
        int32_t d = 0;
        while ((2 << d) - 1 < n) ++d;
        if ((2 << d) - 1 != n || d == 0 || (t > 0 && d != depth)) return 0;
        depth = d;
        const int32_t inner = (1 << d) - 1;
        for (int32_t p = 0; p < n; ++p) {
            const WalkNode& node = b.walk_nodes[static_cast<size_t>(first) + static_cast<size_t>(p)];
            // Listed breadth first, a complete tree has its 2^d - 1 inner nodes in front and the
            // children of node p at 2p + 1 and 2p + 2. The node count alone does not prove this,
            // since a lopsided tree can also have 7 nodes.
            const bool ok = p < inner ? node.below == 2 * p + 1 && node.above == 2 * p + 2 : node.above == 0;
            if (!ok) return 0;
        }
    }
    return depth;
}

// A node's terms for the estimates (BatchedTrees::estimate_*): each term
// paired, where it can be, with a later one of the same weight on the cell
// below it or to its right (or above or to its left) in the same channel,
// the pair read as one cell of the pair-sum plane.
struct EstimateTerm {
    int32_t cell = 0;
    EstimatePlane plane = kCellPlane;
    float weight = 0.0f;
};
// Pairs greedily in term order: a term takes the first later, still free term that fits, and taken
// keeps that one from being used twice. With four rows per column, equal weights on cells 0, 1 and
// 2 give two terms: the pair of cells 0 and 1, and cell 2 alone.
std::vector<EstimateTerm> estimate_terms(const BatchedTrees& b, const BatchedNode& node, int32_t cell_rows,
                                         int32_t cells_per_channel) {
    const auto cell_of = [&](int32_t k) { return b.term_cells[static_cast<size_t>(node.first_term) + static_cast<size_t>(k)]; };
    const auto weight_of = [&](int32_t k) { return b.term_weights[static_cast<size_t>(node.first_term) + static_cast<size_t>(k)]; };
    // The plane on which upper (or left) cell a and cell c pair up, if any.
    const auto pairing = [&](int32_t a, int32_t c) {
        if (a / cells_per_channel != c / cells_per_channel) return kCellPlane;
        // Cells are numbered down the columns, so a + 1 is the cell below unless a is in the last
        // row. With four rows, cells 2 and 3 pair up, but cell 4 is the top of the next column and
        // does not pair with 3.
        if (c == a + 1 && a % cell_rows != cell_rows - 1) return kBelowPairPlane;
        if (c == a + cell_rows) return kRightPairPlane;
        return kCellPlane;
    };
    std::vector<EstimateTerm> out;
    std::vector<uint8_t> taken(static_cast<size_t>(node.term_count), 0);
    for (int32_t k = 0; k < node.term_count; ++k) {
        if (taken[static_cast<size_t>(k)] != 0) continue;
        taken[static_cast<size_t>(k)] = 1;
        EstimateTerm term{cell_of(k), kCellPlane, static_cast<float>(weight_of(k))};
        for (int32_t n = k + 1; n < node.term_count && term.plane == kCellPlane; ++n) {
            // One weight multiplies the pair's sum, so terms of different weight cannot be merged.
            if (taken[static_cast<size_t>(n)] != 0 || weight_of(n) != weight_of(k)) continue;
            const int32_t a = cell_of(k);
            const int32_t c = cell_of(n);
            if (const EstimatePlane p = pairing(a, c); p != kCellPlane) {
                term.plane = p;
            } else if (const EstimatePlane q = pairing(c, a); q != kCellPlane) {
                // A pair is read at its upper or left cell, so the term moves to the later cell
                // when that one comes first in the window. With four rows, cell 7 followed by cell
                // 3 becomes cell 3 on the right-pair plane.
                term = {c, q, term.weight};
            }
            if (term.plane != kCellPlane) taken[static_cast<size_t>(n)] = 1;
        }
        out.push_back(term);
    }
    return out;
}

// The estimates' terms of every evened-out node, evened out in turn.
void even_out_estimates(BatchedTrees& b, int32_t cell_rows, int32_t cells_per_channel) {
    // Needs two passes: the padding depends on the largest number of terms any node is left with,
    // known once all nodes have been merged.
    std::vector<std::vector<EstimateTerm>> node_terms;
    node_terms.reserve(static_cast<size_t>(b.tree_count) * b.even_nodes);
    b.even_estimate_terms = 1;
    for (int32_t t = 0; t < b.tree_count; ++t) {
        const int32_t first = b.first_node[static_cast<size_t>(t)];
        const int32_t end = b.first_node[static_cast<size_t>(t) + 1];
        for (int32_t j = 0; j < b.even_nodes; ++j) {
            node_terms.push_back(first + j < end ? estimate_terms(b, b.nodes[static_cast<size_t>(first) + static_cast<size_t>(j)], cell_rows,
                                                                  cells_per_channel)
                                                 : std::vector<EstimateTerm>{});
            b.even_estimate_terms = std::max(b.even_estimate_terms, static_cast<int32_t>(node_terms.back().size()));
        }
    }
    for (const std::vector<EstimateTerm>& terms : node_terms) {
        for (int32_t k = 0; k < b.even_estimate_terms; ++k) {
            const EstimateTerm term = k < static_cast<int32_t>(terms.size()) ? terms[static_cast<size_t>(k)] : EstimateTerm{};
            b.estimate_cells.push_back(term.cell);
            b.estimate_planes.push_back(term.plane);
            b.estimate_weights.push_back(term.weight);
        }
    }
}

// The places of cells[first, end) of the window (on planes[k] when given).
TermPlaces term_places(const std::vector<int32_t>& cells, size_t first, const std::vector<uint8_t>* planes,
                       int32_t channel_count, int32_t cell_rows, int32_t cells_per_channel) {
    TermPlaces places;
    for (size_t k = first; k < cells.size(); ++k) {
        const int32_t plane = planes != nullptr ? (*planes)[k] : 0;
        places.channels.push_back(plane * channel_count + cells[k] / cells_per_channel);
        // The remainder within the channel, divided by the rows, is the column. With 12 cells per
        // channel in columns of 4, cell 18 is channel 1, column 1, row 2.
        places.columns.push_back(cells[k] % cells_per_channel / cell_rows);
        places.rows.push_back(cells[k] % cell_rows);
    }
    return places;
}

// The inner nodes of every tree evened out (see BatchedTrees): as many per
// tree and as many terms per node as the largest.
void even_out(BatchedTrees& b, int32_t channel_count, int32_t cell_rows, int32_t cells_per_channel) {
    b.even_depth = complete_depth(b);
    if ((1 << b.even_depth) > kEvenLeafSlots) b.even_depth = 0;
    if (b.even_depth > 0) {
        for (int32_t t = 0; t < b.tree_count; ++t) {
            // The leaves follow the 2^d - 1 inner nodes in the tree's list. At depth 2 they are at
            // positions 3 to 6, and the last four of the eight slots are filled with 0.
            const int32_t leaves = b.first_walk_node[static_cast<size_t>(t)] + (1 << b.even_depth) - 1;
            for (int32_t k = 0; k < kEvenLeafSlots; ++k) {
                const size_t leaf = static_cast<size_t>(leaves) + static_cast<size_t>(k);
                b.even_leaves.push_back(k < 1 << b.even_depth ? static_cast<float>(b.walk_nodes[leaf].value) : 0.0f);
            }
        }
    }
    for (int32_t t = 0; t < b.tree_count; ++t) {
        b.even_nodes = std::max(b.even_nodes, b.first_node[static_cast<size_t>(t) + 1] - b.first_node[t]);
    }
    for (const BatchedNode& node : b.nodes) b.even_terms = std::max(b.even_terms, node.term_count);
    b.even_terms = std::max(b.even_terms, 1);
    // The evened-out terms go behind the nodes' own in the same two arrays, so one offset array
    // serves both. The start must be taken before the loop below appends to them.
    b.even_first_term = static_cast<int32_t>(b.term_cells.size());
    for (int32_t t = 0; t < b.tree_count; ++t) {
        const int32_t first = b.first_node[static_cast<size_t>(t)];
        const int32_t end = b.first_node[static_cast<size_t>(t) + 1];
        for (int32_t j = 0; j < b.even_nodes; ++j) {
            const BatchedNode* node = first + j < end ? &b.nodes[static_cast<size_t>(first) + static_cast<size_t>(j)] : nullptr;
            // A node is below when its threshold is greater than the value, which minus infinity
            // never is, so a filler node's bit stays 0.
            b.even_thresholds.push_back(node != nullptr ? node->threshold : -std::numeric_limits<float>::infinity());
            b.even_bound_scales.push_back((2.0 * (node != nullptr ? node->term_count : 0) + 2.0) * 0x1p-24);
            int32_t node_channel = -1;
            double node_weight = 0.0;
            for (int32_t k = 0; k < b.even_terms; ++k) {
                const bool used = node != nullptr && k < node->term_count;
                // Cell and weight are copied out before the appends below, which may move the
                // storage of the arrays they come from.
                const int32_t cell = used ? b.term_cells[static_cast<size_t>(node->first_term) + static_cast<size_t>(k)] : 0;
                const double weight = used ? b.term_weights[static_cast<size_t>(node->first_term) + static_cast<size_t>(k)] : 0.0;
                b.term_cells.push_back(cell);
                b.term_weights.push_back(weight);
                b.even_term_masks.push_back(used ? 0xff : 0);
                b.even_float_weights.push_back(static_cast<float>(weight));
                b.even_term_channels.push_back(cells_per_channel > 0 ? cell / cells_per_channel : 0);
                if (used) {
                    const int32_t channel = b.even_term_channels.back();
                    // The first term sets the channel and a differing one turns it to -2, which no
                    // later channel can equal. Terms on channels 3, 5, 3 thus stay at -2 and are
                    // stored as -1, as is a node without terms.
                    node_channel = k == 0 || channel == node_channel ? channel : -2;
                    node_weight += std::fabs(static_cast<double>(b.even_float_weights.back()));
                }
            }
            b.even_node_channels.push_back(node_channel >= 0 ? node_channel : -1);
            b.even_node_weights.push_back(node_weight);
        }
    }
    // Splitting cells into places divides by both numbers. Without them the places stay empty, and
    // even_terms_placed() is false if there are any evened-out terms.
    if (cell_rows > 0 && cells_per_channel > 0) {
        even_out_estimates(b, cell_rows, cells_per_channel);
        b.even_term_places = term_places(b.term_cells, static_cast<size_t>(b.even_first_term), nullptr, channel_count,
                                         cell_rows, cells_per_channel);
        b.estimate_places = term_places(b.estimate_cells, 0, &b.estimate_planes, channel_count, cell_rows,
                                        cells_per_channel);
    }
}

}  // namespace

BatchedTrees build_batched_trees(const CompiledModel& m) {
    static std::atomic<uint64_t> built{0};
    BatchedTrees b;
    // The first set gets id 1, so 0 remains the mark of a default-constructed one. The atomic
    // increment keeps ids distinct when models are built on several threads.
    b.id = ++built;
    b.tree_count = m.tree_count;
    b.level = simd_level();
    // This return and the ones inside the loop below leave usable at false, even where part of the
    // arrays is already filled. The size check makes every slot index base + slot fall inside
    // nodes.
    if (m.tree_count < 1 || m.nodes_per_tree < 1 || m.stride != m.shrink || m.shrink < 1 ||
        m.nodes.size() != static_cast<size_t>(m.tree_count) * m.nodes_per_tree || b.level < SimdLevel::avx2) {
        return b;
    }
    b.first_walk_node.reserve(static_cast<size_t>(m.tree_count) + 1);
    b.leaf_tables = true;
    std::vector<int32_t> slots;
    // Maps a slot to its place in the breadth-first list. It is not cleared between trees: entries
    // left from an earlier tree go unread, because both children of a reachable inner slot are
    // reachable too and have just been written.
    std::vector<int32_t> position(static_cast<size_t>(m.nodes_per_tree), 0);
    std::vector<int32_t> inner;
    for (int32_t t = 0; t < m.tree_count; ++t) {
        const int32_t base = t * m.nodes_per_tree;
        if (!collect_tree_slots(m, base, slots)) return b;
        b.first_walk_node.push_back(static_cast<int32_t>(b.walk_nodes.size()));
        b.max_walk_nodes = std::max(b.max_walk_nodes, static_cast<int32_t>(slots.size()));
        for (size_t k = 0; k < slots.size(); ++k) position[static_cast<size_t>(slots[k])] = static_cast<int32_t>(k);
        inner.clear();
        for (const int32_t slot : slots) {
            const PackedNode& packed = m.nodes[static_cast<size_t>(base) + static_cast<size_t>(slot)];
            WalkNode node;
            if (packed.child == 0) {
                node.value = static_cast<double>(packed.value);
                b.walk_nodes.push_back(node);
                continue;
            }
            const int32_t f = packed.feature;
            BatchedNode& terms = node.terms;
            terms.first_term = static_cast<int32_t>(b.term_cells.size());
            terms.term_count = m.term_count[static_cast<size_t>(f)];
            terms.threshold = packed.threshold;
            for (int32_t k = 0; k < terms.term_count; ++k) {
                const size_t index = static_cast<size_t>(f) * m.terms_per_feature + k;
                b.term_cells.push_back(m.term_cell[index]);
                b.term_weights.push_back(static_cast<double>(m.term_weight[index]));
            }
            terms.single_cell =
                terms.term_count == 1 && m.term_weight[static_cast<size_t>(f) * m.terms_per_feature] == 1.0f;
            node.below = position[static_cast<size_t>(packed.child - 1)];
            // Never 0 for an inner node, since position 0 is the root and the root is nobody's
            // child; that is what lets 0 mark a leaf.
            node.above = position[static_cast<size_t>(packed.child)];
            b.needs_doubles = b.needs_doubles || terms.single_cell == 0;
            b.walk_nodes.push_back(node);
            inner.push_back(slot);
        }
        if (b.leaf_tables && static_cast<int32_t>(inner.size()) > kMaxBatchedInnerNodes) {
            // Too large for the leaf tables: only the path walk can take this model.
            b.leaf_tables = false;
            // The tables of the trees before this one go too, as the leaf tables hold for the
            // whole model or not at all. walk_nodes and the terms stay, because the path walk
            // reads them.
            b.first_node.clear();
            b.first_leaf.clear();
            b.nodes.clear();
            b.leaf_values.clear();
        }
        if (!b.leaf_tables) continue;
        b.first_node.push_back(static_cast<int32_t>(b.nodes.size()));
        b.first_leaf.push_back(static_cast<int32_t>(b.leaf_values.size()));
        // The tree's nodes are the last slots.size() entries of walk_nodes. Taking the inner ones
        // in that order gives them the order of inner, so node j of the tree matches bit j of its
        // leaf table.
        for (size_t k = 0; k < slots.size(); ++k) {
            const WalkNode& w = b.walk_nodes[b.walk_nodes.size() - slots.size() + k];
            if (w.above != 0) b.nodes.push_back(w.terms);
        }
        // One entry per pattern of bits, up to 1024 for ten inner nodes. Bits of nodes off the
        // path do not matter, so several entries may hold the same leaf; a tree that is a single
        // leaf has one entry.
        const uint32_t entries = 1u << inner.size();
        for (uint32_t bits = 0; bits < entries; ++bits) {
            float value = 0.0f;
            if (!leaf_for_bits(m, base, inner, bits, value)) return b;
            b.leaf_values.push_back(value);
        }
        // A tree with one inner node has two entries and gets six zeros. Its bits never select
        // them, but without them loading eight values for the last tree would run past the end of
        // the array.
        for (uint32_t e = entries; e < static_cast<uint32_t>(kMinLeafTable); ++e) b.leaf_values.push_back(0.0f);
    }
    // Closes the last tree's range, so that t + 1 can be read for every tree; first_node and
    // first_leaf are closed the same way below.
    b.first_walk_node.push_back(static_cast<int32_t>(b.walk_nodes.size()));
    if (b.leaf_tables) {
        b.first_node.push_back(static_cast<int32_t>(b.nodes.size()));
        b.first_leaf.push_back(static_cast<int32_t>(b.leaf_values.size()));
        even_out(b, m.channel_count, m.cell_rows, m.cell_columns * m.cell_rows);
    }
    // Without leaf tables the path walk is the one left, and classify_column_batched() calls it
    // from AVX-512 up.
    b.usable = b.leaf_tables || b.level >= SimdLevel::avx512;
    // Runs after even_out(), which sets the node and term counts the kernel is chosen by. Where
    // filtered stays null, classify_column_batched() takes one of the other walks.
    if (b.leaf_tables && b.needs_doubles && b.even_nodes > 0 && even_terms_placed(b)) {
        b.filtered = b.level >= SimdLevel::avx512 ? filtered_kernel_avx512(b.even_nodes, b.even_estimate_terms)
                                                  : filtered_kernel_avx2(b.even_nodes, b.even_estimate_terms);
    }
    return b;
}

namespace {

// The offset of every window cell once (channel, then column, then row), so
// that each term's follows without a division.
std::vector<int32_t> window_cell_offsets(const CompiledModel& model, int32_t cols, int32_t rows) {
    std::vector<int32_t> cell_offsets;
    cell_offsets.reserve(static_cast<size_t>(model.channel_count) * model.cell_columns * model.cell_rows);
    for (int32_t c = 0; c < model.channel_count; ++c) {
        for (int32_t i = 0; i < model.cell_columns; ++i) {
            // The loops run in the order of the cell numbers, so a cell's number is its index
            // here. In a window of 3 columns by 4 rows, cell 18 is channel 1, column 1, row 2; in
            // a level of 10 columns by 8 rows its offset is (1 * 10 + 1) * 8 + 2 = 90.
            for (int32_t j = 0; j < model.cell_rows; ++j) cell_offsets.push_back((c * cols + i) * rows + j);
        }
    }
    return cell_offsets;
}

// The offsets of places in a level of cols x rows cells, into out.
void resolve_places(SimdLevel level, const TermPlaces& places, int32_t cols, int32_t rows, int32_t* out) {
    const int32_t channel_stride = cols * rows;
    if (level >= SimdLevel::avx512) {
        place_offsets(places.channels.data(), places.columns.data(), places.rows.data(), places.channels.size(),
                      channel_stride, rows, out);
        return;
    }
    if (level >= SimdLevel::avx2) {
        place_offsets_avx2(places.channels.data(), places.columns.data(), places.rows.data(), places.channels.size(),
                           channel_stride, rows, out);
        return;
    }
    // An estimate's channel already includes plane * channel_count, so the same product also skips
    // whole planes. With 10 channels in a level of 10 by 8 cells, plane 1, channel 1, column 1,
    // row 2 gives 11 * 80 + 8 + 2 = 890, which is 800 past the same cell on plane 0.
    for (size_t k = 0; k < places.channels.size(); ++k) {
        out[k] = places.channels[k] * channel_stride + places.columns[k] * rows + places.rows[k];
    }
}

}  // namespace

std::vector<int32_t> resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows) {
    std::vector<int32_t> offsets;
    resolve_batched_offsets(model, cols, rows, offsets);
    return offsets;
}

void resolve_batched_offsets(const CompiledModel& model, int32_t cols, int32_t rows, std::vector<int32_t>& offsets) {
    const std::vector<int32_t>& cells = model.batched.term_cells;
    const BatchedTrees& b = model.batched;
    offsets.resize(cells.size());
    // The evened-out terms by their places, the others by their cells.
    const bool placed = even_terms_placed(b);
    // With places, the table covers just the terms ahead of even_first_term; without them it
    // covers all, including evened-out ones. For a model without leaf tables even_first_term is 0
    // and there are no places, so its terms all take the table.
    const size_t table_end = placed ? static_cast<size_t>(b.even_first_term) : cells.size();
    if (table_end > 0) {
        const std::vector<int32_t> cell_offsets = window_cell_offsets(model, cols, rows);
        for (size_t k = 0; k < table_end; ++k) offsets[k] = cell_offsets[static_cast<size_t>(cells[k])];
    }
    if (placed) resolve_places(b.level, b.even_term_places, cols, rows, offsets.data() + b.even_first_term);
}

bool resolve_estimate_offsets(const CompiledModel& model, int32_t cols, int32_t rows, std::vector<int32_t>& offsets) {
    // The product is formed in 64 bits, so a level too large for 32-bit offsets is detected before
    // any offset is computed. In that case offsets keeps its old contents, and the caller must go
    // by the result.
    if (!estimate_planes_fit(int64_t{model.channel_count} * cols * rows)) return false;
    const BatchedTrees& b = model.batched;
    offsets.resize(b.estimate_places.channels.size());
    resolve_places(b.level, b.estimate_places, cols, rows, offsets.data());
    return true;
}
}  // namespace zelnor
