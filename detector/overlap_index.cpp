/*
 * Files each box that has interior under its size class and the grid cell of its corner.
 */
#include "detector/overlap_index.h"

#include <algorithm>

namespace zelnor {

void OverlapIndex::insert(const DetectionBox& box, int32_t id) {
    if (box.width <= 0 || box.height <= 0) return;
    const int k = size_class_of(std::max(box.width, box.height));
    SizeClass& size_class = classes_[static_cast<size_t>(k)];
    if (size_class.members.empty()) used_.push_back(k);
    const int64_t side = int64_t{1} << k;
    const CellKey key{floor_div(box.left, side), floor_div(box.top, side)};
    // The cell stores the position the member is about to take, so this must run before the push
    // below.
    size_class.cells[key].push_back(static_cast<int32_t>(size_class.members.size()));
    size_class.members.push_back({box.left, box.top, int64_t{box.left} + box.width, int64_t{box.top} + box.height, id});
}

}  // namespace zelnor
