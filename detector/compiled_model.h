#pragma once
// CompiledModel: everything the window scan reads, packed once per model and
// tuning so that no scan task has to repack it.
//
// Layout (kept plain so that vectorised walks can index it directly):
// - nodes: nodes_per_tree (N) slots per tree, tree_count (T) trees; slot k of
//   tree t is nodes[t*N + k], slot 0 the root. A slot with child 0 is a leaf
//   whose value is added to the score; an inner slot goes to slot child - 1
//   of its tree when threshold > the feature value and to slot child
//   otherwise (also for a value that is not a number). value already holds
//   the loaded value plus the tuning offset.
// - features: feature f is the weighted sum of its term_count[f] terms; term
//   m of feature f is entry f*terms_per_feature + m of term_cell and
//   term_weight (entries at or past term_count[f] are zero and never read).
//   A term's cell is numbered channel first, then window column, then window
//   row: (c * cell_columns + i) * cell_rows + j.
// - resolve_terms() turns the cell numbers into offsets from the window's
//   first cell in the level buffer of one level size.
#include <cstdint>
#include <vector>

#include "detector/batched_trees.h"

namespace zelnor {

struct PackedNode {
    int32_t child;
    int32_t feature;
    float threshold;
    float value;
};

// One term of a feature resolved for one level size: its cell's offset from
// the window's first cell of channel 0, and its weight.
struct PackedTerm {
    int32_t offset;
    float weight;
};

struct CompiledModel {
    // Scan geometry, in level pixels.
    int32_t window_width = 0;
    int32_t window_height = 0;
    int32_t stride = 0;
    int32_t shrink = 0;
    int32_t channel_count = 0;
    int32_t cell_columns = 0;  // window_width / shrink
    int32_t cell_rows = 0;     // window_height / shrink
    // Reported box size at scale 1, in frame pixels, and the offsets of the
    // box from the window's first cell, in level pixels (window_box.h).
    float box_width = 0.0f;
    float box_height = 0.0f;
    int32_t box_left_offset = 0;
    int32_t box_top_offset = 0;
    // A window is dropped as soon as its running score is at or below this.
    float cascade_threshold = 0.0f;

    int32_t nodes_per_tree = 0;
    int32_t tree_count = 0;
    std::vector<PackedNode> nodes;

    int32_t terms_per_feature = 0;
    int32_t feature_count = 0;
    std::vector<int32_t> term_count;
    std::vector<int32_t> term_cell;
    std::vector<float> term_weight;

    // The trees for the batched walk (unusable when it does not apply).
    BatchedTrees batched;
};

// The terms of every feature with cells resolved to offsets in a level buffer
// of cols x rows cells (element of channel c, row y, column x at
// (c*cols + x)*rows + y); entry f*terms_per_feature + m as in the model.
std::vector<PackedTerm> resolve_terms(const CompiledModel& model, int32_t cols, int32_t rows);

}  // namespace zelnor
