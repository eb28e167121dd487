#pragma once
// The features a model's trees may test, each a weighted sum of up to
// terms_per_feature cells of the window (the model file's term table), and
// their values on a window's cells computed exactly as the window classifier
// computes them: terms in order, each multiplied and added in double
// precision, the sum rounded to single precision after every term.
//
// Families:
//  - cells: every cell alone (weight 1);
//  - rectangles: every cells rectangle of at most max_terms cells and sides
//    of at most four cells, summed with weight 1;
//  - filtered: the rectangles, plus the difference of every two neighbouring
//    equal rectangles (side by side or one above the other, weights +1 and
//    -1, together at most max_terms cells): a small bank of box and edge
//    filters over every channel.
// Cell index (c * cell_columns + column) * cell_rows + row, as the model
// file and the trainer's samples list them.
#include <cstdint>
#include <string>
#include <vector>

namespace zelnor {

enum class FeatureKind { cells, rectangles, filtered };

// "cells", "rectangles" or "filtered"; false for anything else.
bool parse_feature_kind(const std::string& name, FeatureKind& kind);

struct FeatureFamily {
    int32_t terms_per_feature = 1;
    std::vector<int32_t> term_count;  // per feature
    std::vector<int32_t> term_cell;   // terms_per_feature entries per feature
    std::vector<float> term_weight;   // unused entries hold cell 0, weight 0

    int32_t size() const { return static_cast<int32_t>(term_count.size()); }
};

// max_terms >= 1; the cells family ignores it.
FeatureFamily make_feature_family(FeatureKind kind, int32_t max_terms, int32_t channels,
                                  int32_t cell_columns, int32_t cell_rows);

// The family of the given features only, in that order (a model keeps only
// the features its trees test).
FeatureFamily feature_subset(const FeatureFamily& family, const std::vector<int32_t>& features);

// cells: one window's cells in the index order above, in single precision
// as the trainer keeps them.
float feature_value(const FeatureFamily& family, int32_t feature, const float* cells);

}  // namespace zelnor
