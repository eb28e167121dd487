#include "detector/window_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "detector/batched_walk.h"

namespace zelnor {

namespace {

// Window positions along one axis: ceil((shrink*cells - window + 1) / stride)
// in single precision; none when that is not positive.
int32_t position_count(int32_t shrink, int32_t cells, int32_t window, int32_t stride) {
    // The + 1 counts the position where the window ends exactly at the level's edge. With shrink
    // 4, 10 cells, window 32 and stride 4 this is 9 / 4 = 2.25, rounded up to 3 positions: 0, 4
    // and 8. With 7 cells it is -3 / 4, which gives none.
    const float count =
        std::ceil(static_cast<float>(shrink * cells - window + 1) / static_cast<float>(stride));
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

// Weighted sum of the feature's cells, each term multiplied and added in
// double precision and the sum rounded to single precision after every term.
float feature_value(const PackedTerm* terms, int32_t count, const double* window) {
    float v = 0.0f;
    for (int32_t m = 0; m < count; ++m) {
        // The rounding after each term makes the result depend on the order of the terms.
        // Reordering them or keeping the sum in double precision could move a value across a
        // node's threshold.
        v = static_cast<float>(static_cast<double>(terms[m].weight) * window[terms[m].offset] +
                               static_cast<double>(v));
    }
    return v;
}

}  // namespace

int32_t window_column_count(const CompiledModel& model, int32_t cols) {
    return position_count(model.shrink, cols, model.window_width, model.stride);
}

int32_t window_row_count(const CompiledModel& model, int32_t rows) {
    return position_count(model.shrink, rows, model.window_height, model.stride);
}

std::vector<DetectionBox> classify_windows(const CompiledModel& model, const double* level_buffer,
                                           int32_t cols, int32_t rows, float cascade_threshold) {
    const LevelTerms terms = resolve_level_terms(model, cols, rows);
    return classify_window_columns(model, terms, {level_buffer, nullptr}, cols, rows, 0,
                                   window_column_count(model, cols), cascade_threshold);
}

namespace {

// The terms of the walk the model takes, without estimates, into terms.
void resolve_walk_terms(const CompiledModel& model, int32_t cols, int32_t rows, LevelTerms& terms) {
    if (model.batched.usable) {
        resolve_batched_offsets(model, cols, rows, terms.batched);
        terms.plain.clear();
    } else {
        terms.plain = resolve_terms(model, cols, rows);
        terms.batched.clear();
    }
}

}  // namespace

LevelTerms resolve_level_terms(const CompiledModel& model, int32_t cols, int32_t rows) {
    LevelTerms terms;
    resolve_walk_terms(model, cols, rows, terms);
    return terms;
}

LevelTerms resolve_level_terms(const CompiledModel& model, const LevelBuffer& level) {
    LevelTerms terms;
    resolve_level_terms(model, level, terms);
    return terms;
}

void resolve_level_terms(const CompiledModel& model, const LevelBuffer& level, LevelTerms& terms) {
    terms.estimates.shared_cells = nullptr;
    terms.estimates.own_cells.clear();
    if (model.batched.usable && model.batched.filtered != nullptr && !level.cells.empty()) {
        level_estimates(model, level, terms.estimates);
    }
    if (terms.estimates.cells() != nullptr) {
        // Every column of the level takes the filtered walk, which finds the
        // cells of its rare exact values from the terms' places: no offsets
        // of the level's own.
        terms.batched.clear();
        terms.plain.clear();
        return;
    }
    resolve_walk_terms(model, level.cols, level.rows, terms);
}

LevelCells level_cells_for(const CompiledModel& model) {
    if (!model.batched.usable) return LevelCells::doubles;
    // The filtered walk makes its own single-precision planes (level_estimates()).
    if (model.batched.filtered != nullptr) return LevelCells::doubles;
    if (model.batched.level >= SimdLevel::avx512 && model.batched.needs_doubles) return LevelCells::both;
    return model.batched.needs_doubles ? LevelCells::both : LevelCells::floats;
}

std::vector<DetectionBox> classify_window_columns(const CompiledModel& model, const LevelTerms& terms,
                                                  ColumnCells level, int32_t cols, int32_t rows,
                                                  int32_t x_begin, int32_t x_end, float cascade_threshold) {
    if (!model.batched.usable) {
        return classify_window_columns(model, terms.plain, level.doubles, cols, rows, x_begin, x_end,
                                       cascade_threshold);
    }
    std::vector<DetectionBox> boxes;
    const int32_t stride = model.stride;
    const int32_t ny = position_count(model.shrink, rows, model.window_height, stride);
    const int32_t nx = std::min(x_end, window_column_count(model, cols));
    if (x_begin >= nx || ny == 0) return boxes;
    const double threshold = static_cast<double>(cascade_threshold);
    std::vector<WindowScore> survivors;
    // The estimates' planes begin with the float copy of the cells.
    const float* floats = terms.estimates.cells() != nullptr ? terms.estimates.cells() : level.floats;
    for (int32_t x = x_begin; x < nx; ++x) {
        // At a stride of one cell window (x, y) starts at cell (x, y).
        survivors.clear();
        const int64_t column = static_cast<int64_t>(x) * rows;
        const ColumnCells cells{level.doubles != nullptr ? level.doubles + column : nullptr,
                                floats != nullptr ? floats + column : nullptr};
        classify_column_batched(model.batched, terms.batched.data(), &terms.estimates, cells, ny, threshold,
                                survivors);
        for (const WindowScore& s : survivors) {
            boxes.push_back({stride * x, stride * s.y, model.window_width, model.window_height, s.score});
        }
    }
    return boxes;
}

std::vector<DetectionBox> classify_window_columns(const CompiledModel& model,
                                                  const std::vector<PackedTerm>& level_terms,
                                                  const double* level_buffer, int32_t cols, int32_t rows,
                                                  int32_t x_begin, int32_t x_end, float cascade_threshold) {
    std::vector<DetectionBox> boxes;
    const int32_t stride = model.stride;
    const int32_t shrink = model.shrink;
    const int32_t ny = position_count(shrink, rows, model.window_height, stride);
    const int32_t nx = std::min(x_end, position_count(shrink, cols, model.window_width, stride));
    if (x_begin >= nx || ny == 0) return boxes;

    const PackedNode* nodes = model.nodes.data();
    const PackedTerm* terms = level_terms.data();
    const int32_t a = model.terms_per_feature;
    const int32_t* term_count = model.term_count.data();
    const double threshold = static_cast<double>(cascade_threshold);
    const int32_t slots = model.nodes_per_tree;
    const int32_t tree_count = model.tree_count;
    for (int32_t x = x_begin; x < nx; ++x) {
        const int32_t x0 = (stride * x) / shrink;
        for (int32_t y = 0; y < ny; ++y) {
            const int32_t y0 = (stride * y) / shrink;
            const double* window = level_buffer + (static_cast<int64_t>(x0) * rows + y0);
            double score = 0.0;
            for (int32_t t = 0; t < tree_count; ++t) {
                const PackedNode* tree = nodes + static_cast<ptrdiff_t>(t) * slots;
                const PackedNode* node = tree;
                while (node->child != 0) {
                    const int32_t f = node->feature;
                    const float v = feature_value(terms + static_cast<ptrdiff_t>(f) * a, term_count[f], window);
                    // Below the threshold: the first child; otherwise (also
                    // for a value that is not a number) the second.
                    node = node->threshold > v ? tree + node->child - 1 : tree + node->child;
                }
                score = score + static_cast<double>(node->value);
                // Early rejection: a window at or below the threshold after
                // any tree is dropped.
                if (score <= threshold) break;
            }
            if (score > threshold) {
                boxes.push_back({stride * x, stride * y, model.window_width, model.window_height, score});
            }
        }
    }
    return boxes;
}

}  // namespace zelnor
