#pragma once
// OverlapIndex: a spatial index of boxes for suppression, answering "which
// stored boxes share interior with this rectangle" without looking at every
// stored box.
//
// Boxes are grouped by size class (class k holds the boxes whose larger
// side is at most 2^k pixels); each class is a grid of 2^k-pixel cells
// keyed by the cell of a box's upper-left corner, so a box of the class can
// only reach the cells next to its own. A query visits, per class, the few
// cells that can hold a box reaching into the rectangle, or the class's box
// list when that is shorter. Boxes of zero or negative width or height share
// interior with nothing and are never stored.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "detector/detection_box.h"

namespace zelnor {

class OverlapIndex {
public:
    // Stores box under the caller's number id (ids need not be dense).
    void insert(const DetectionBox& box, int32_t id);

    // Calls visit(id) for every stored box whose interior meets the interior
    // of query, until visit returns true; returns whether one did. Ids come
    // in no particular order.
    template <typename Visit>
    bool find_meeting(const DetectionBox& query, Visit&& visit) const;

private:
    struct Member {
        int64_t left, top, right, bottom;
        int32_t id;
    };
    struct CellKey {
        int64_t x, y;
        bool operator==(const CellKey& other) const { return x == other.x && y == other.y; }
    };
    struct CellHash {
        size_t operator()(const CellKey& key) const {
            const auto x = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ULL;
            return static_cast<size_t>(x ^ (static_cast<uint64_t>(key.y) + (x >> 29)));
        }
    };
    struct SizeClass {
        std::vector<Member> members;  // every box of the class, in insertion order
        std::unordered_map<CellKey, std::vector<int32_t>, CellHash> cells;  // positions in members
    };
    // Sides are at most 2^31 - 1 pixels.
    static constexpr int kClassCount = 32;

    std::array<SizeClass, kClassCount> classes_;
    std::vector<int> used_;  // classes holding at least one box, in first-use order
};

// The smallest k with side <= 2^k, for a side of at least 1.
inline int size_class_of(int32_t side) {
    int k = 0;
    while ((int64_t{1} << k) < side) ++k;
    return k;
}

// Floor division for a positive divisor.
inline int64_t floor_div(int64_t value, int64_t divisor) {
    const int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

template <typename Visit>
bool OverlapIndex::find_meeting(const DetectionBox& query, Visit&& visit) const {
    if (query.width <= 0 || query.height <= 0) return false;
    const int64_t left = query.left;
    const int64_t top = query.top;
    const int64_t right = left + query.width;
    const int64_t bottom = top + query.height;
    const auto meets = [&](const Member& m) {
        return m.left < right && m.right > left && m.top < bottom && m.bottom > top;
    };
    // The query's own size class first: most boxes that overlap it much are
    // of about its size, so a search that stops at the first match ends soon.
    const int own = size_class_of(std::max(query.width, query.height));
    for (size_t u = 0; u <= used_.size(); ++u) {
        const int k = u == 0 ? own : used_[u - 1];
        if (u > 0 && k == own) continue;
        const SizeClass& size_class = classes_[static_cast<size_t>(k)];
        if (size_class.members.empty()) continue;
        const int64_t side = int64_t{1} << k;
        // A box of this class meeting the query starts less than one side
        // left of (above) it and before its right (bottom) edge.
        const int64_t x0 = floor_div(left - side + 1, side);
        const int64_t x1 = floor_div(right - 1, side);
        const int64_t y0 = floor_div(top - side + 1, side);
        const int64_t y1 = floor_div(bottom - 1, side);
        const auto cell_count = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
        if (cell_count >= static_cast<double>(size_class.members.size())) {
            for (const Member& m : size_class.members) {
                if (meets(m) && visit(m.id)) return true;
            }
            continue;
        }
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const auto cell = size_class.cells.find(CellKey{x, y});
                if (cell == size_class.cells.end()) continue;
                for (const int32_t position : cell->second) {
                    const Member& m = size_class.members[static_cast<size_t>(position)];
                    if (meets(m) && visit(m.id)) return true;
                }
            }
        }
    }
    return false;
}

}  // namespace zelnor
