/*
 * Lists the weighted cell sums that trees may test, and evaluates them. make_feature_family walks
 * channels, rectangle sizes and positions and hands each shape to a builder, which flattens it
 * into term arrays with a fixed stride per feature. A feature is known only by its place in that
 * walk, so changing the loop order renumbers the features that trees refer to. feature_subset
 * copies chosen rows into a smaller table, and feature_value sums one row over a window's cells.
 */
#include "train/feature_family.h"

#include <algorithm>

namespace zelnor {

namespace {

constexpr int32_t kLongestSide = 4;

struct Rectangle {
    int32_t column, row, width, height;
};

class FamilyBuilder {
public:
    FamilyBuilder(int32_t terms, int32_t columns, int32_t rows) : columns_(columns), rows_(rows) {
        family_.terms_per_feature = terms;
    }

    // One feature: the cells of each rectangle with its weight, in order.
    void add(int32_t channel, const std::vector<std::pair<Rectangle, float>>& parts) {
        // The parts together must not have more cells than terms_per_feature. A longer row would
        // shift all the rows after it, because readers find a row by multiplying the feature index
        // by the stride.
        int32_t count = 0;
        for (const auto& [r, weight] : parts) {
            for (int32_t x = r.column; x < r.column + r.width; ++x) {
                for (int32_t y = r.row; y < r.row + r.height; ++y) {
                    // With 8 columns and 16 rows, channel 1, column 2, row 3 becomes (1 * 8 + 2) *
                    // 16 + 3 = 163.
                    family_.term_cell.push_back((channel * columns_ + x) * rows_ + y);
                    family_.term_weight.push_back(weight);
                    ++count;
                }
            }
        }
        // Short rows are filled up to the fixed stride; term_count keeps the real length, so
        // feature_value never reads the filler.
        for (int32_t k = count; k < family_.terms_per_feature; ++k) {
            family_.term_cell.push_back(0);
            family_.term_weight.push_back(0.0f);
        }
        family_.term_count.push_back(count);
    }

    // Moves the tables out, so the builder is finished after this call.
    FeatureFamily take() { return std::move(family_); }

private:
    int32_t columns_;
    int32_t rows_;
    FeatureFamily family_;
};

}  // namespace

bool parse_feature_kind(const std::string& name, FeatureKind& kind) {
    if (name == "cells") kind = FeatureKind::cells;
    else if (name == "rectangles") kind = FeatureKind::rectangles;
    else if (name == "filtered") kind = FeatureKind::filtered;
    else return false;
    return true;
}

FeatureFamily make_feature_family(FeatureKind kind, int32_t max_terms, int32_t channels,
                                  int32_t cell_columns, int32_t cell_rows) {
    // At least one term is kept, so that the 1 by 1 rectangle always fits. With exactly one term
    // it is the only shape that passes the size test below, which is how the cells family arises.
    const int32_t terms = kind == FeatureKind::cells ? 1 : std::max(1, max_terms);
    FamilyBuilder builder(terms, cell_columns, cell_rows);
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t w = 1; w <= kLongestSide; ++w) {
            for (int32_t h = 1; h <= kLongestSide; ++h) {
                if (w * h > terms) continue;
                for (int32_t x = 0; x + w <= cell_columns; ++x) {
                    for (int32_t y = 0; y + h <= cell_rows; ++y) builder.add(c, {{{x, y, w, h}, 1.0f}});
                }
            }
        }
        if (kind != FeatureKind::filtered) continue;
        for (int32_t w = 1; w <= kLongestSide; ++w) {
            for (int32_t h = 1; h <= kLongestSide; ++h) {
                // Both halves count towards the limit: with 4 terms each half may have at most 2
                // cells, so 1 by 1, 1 by 2 and 2 by 1 remain.
                if (2 * w * h > terms) continue;
                // Side by side: left minus right.
                for (int32_t x = 0; x + 2 * w <= cell_columns; ++x) {
                    for (int32_t y = 0; y + h <= cell_rows; ++y) {
                        builder.add(c, {{{x, y, w, h}, 1.0f}, {{x + w, y, w, h}, -1.0f}});
                    }
                }
                // One above the other: top minus bottom.
                for (int32_t x = 0; x + w <= cell_columns; ++x) {
                    for (int32_t y = 0; y + 2 * h <= cell_rows; ++y) {
                        builder.add(c, {{{x, y, w, h}, 1.0f}, {{x, y + h, w, h}, -1.0f}});
                    }
                }
            }
        }
    }
    return builder.take();
}

FeatureFamily feature_subset(const FeatureFamily& family, const std::vector<int32_t>& features) {
    FeatureFamily subset;
    subset.terms_per_feature = family.terms_per_feature;
    const size_t a = static_cast<size_t>(family.terms_per_feature);
    // The k-th listed feature becomes feature k of the subset. Indices must lie within the family;
    // a repeated index would be copied again.
    for (int32_t f : features) {
        subset.term_count.push_back(family.term_count[static_cast<size_t>(f)]);
        const size_t first = static_cast<size_t>(f) * a;
        subset.term_cell.insert(subset.term_cell.end(), family.term_cell.begin() + first,
                                family.term_cell.begin() + first + a);
        subset.term_weight.insert(subset.term_weight.end(), family.term_weight.begin() + first,
                                  family.term_weight.begin() + first + a);
    }
    return subset;
}

float feature_value(const FeatureFamily& family, int32_t feature, const float* cells) {
    const size_t first = static_cast<size_t>(feature) * static_cast<size_t>(family.terms_per_feature);
    const int32_t* cell = family.term_cell.data() + first;
    const float* weight = family.term_weight.data() + first;
    float v = 0.0f;
    for (int32_t m = 0; m < family.term_count[static_cast<size_t>(feature)]; ++m) {
        // The products and the addition are done in double and rounded to float after each term.
        // Reordering the terms or keeping the sum in double could change the last bits and so flip
        // a comparison with a threshold.
        v = static_cast<float>(static_cast<double>(weight[m]) * static_cast<double>(cells[cell[m]]) +
                               static_cast<double>(v));
    }
    return v;
}

}  // namespace zelnor
