#pragma once
// CompiledModel: everything the window scan reads, packed once per model and
// tuning so that no scan task has to repack it.
//
// The cascade threshold is not part of it: the scan takes it per call, so
// a change of threshold needs no new compilation.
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
#include <cstddef>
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
    // box from the window's first cell, in level pixels (window_box.h); all
    // four already times the box scale.
    float box_width = 0.0f;
    float box_height = 0.0f;
    int32_t box_left_offset = 0;
    int32_t box_top_offset = 0;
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

// The arrays and geometry a compiled model is built from, as views: a
// model's node values with the run's offset already added, its term tables,
// its window and the scan's fixed steps. Missing arrays (null) or counts of
// zero give a model without trees or features.
struct ModelArrays {
    int32_t window_width = 0;
    int32_t window_height = 0;
    int32_t stride = 0;
    int32_t shrink = 0;
    int32_t channel_count = 0;
    float box_width = 0.0f;
    float box_height = 0.0f;
    int32_t box_scale = 1;  // the mapping of a window box_scale times 32 x 64
    int32_t nodes_per_tree = 0;
    int32_t tree_count = 0;
    const int32_t* node_child = nullptr;
    const int32_t* node_feature = nullptr;
    const float* node_threshold = nullptr;
    const float* node_value = nullptr;
    int32_t terms_per_feature = 0;
    int32_t feature_count = 0;
    const int32_t* term_count = nullptr;
    const int32_t* term_cell = nullptr;
    const float* term_weight = nullptr;
};

// The node slots the arrays hold (none while any node array is missing)
// and the features (none while any term array is missing).
size_t node_slot_count(const ModelArrays& arrays);
size_t feature_slot_count(const ModelArrays& arrays);

// Packs the arrays and builds the batched trees. Throws std::bad_alloc when
// memory runs out.
CompiledModel compile_model(const ModelArrays& arrays);

// The terms of every feature with cells resolved to offsets in a level buffer
// of cols x rows cells (element of channel c, row y, column x at
// (c*cols + x)*rows + y); entry f*terms_per_feature + m as in the model.
std::vector<PackedTerm> resolve_terms(const CompiledModel& model, int32_t cols, int32_t rows);

}  // namespace zelnor
