#pragma once
// What one detection will need in memory, known before anything is
// allocated, and the budget it is held to.
//
// estimate_scan_memory() follows detect() through its batches of pyramid
// levels (detector/level_batches.h): the resized frames and channel stacks
// of the computed levels, the stacks kept for the levels resampled from
// them, the level buffers, and each thread's band of full-size channels. The
// frame itself, the boxes found (24 bytes each, as many as the model
// accepts) and what the process holds anyway (libraries, threads, the
// model) are not counted. It is meant to be at or a little above the peak
// that detection adds, never far below it.
//
// The budget: default_memory_budget() is half of the machine's memory (of
// the container's memory limit when that is lower). A detection whose
// estimate exceeds the budget is refused before it starts (Error
// over_budget, with the estimate and the budget in the message).
#include <cstdint>
#include <string>

#include "detector/compiled_model.h"
#include "pyramid/channel_pyramid.h"

namespace zelnor {

// Bytes per cell of a level that the scan with this model keeps: the copies
// of the cells the walk reads, and the planes of the single-precision
// estimates when its walk filters by them.
int64_t level_cell_bytes(const CompiledModel& model);

// Bytes that detect() on a cols x rows frame needs on top of the frame,
// each level's cells taking cell_bytes.
int64_t estimate_scan_memory(const PyramidSettings& settings, int64_t cell_bytes, int32_t cols, int32_t rows,
                             int32_t thread_count);

// Half of the physical memory, or of the memory limit of the process's
// control group when that is lower; 1 GiB when neither can be read.
int64_t default_memory_budget();

// A size as people read it: "850 MiB", "17.2 GiB".
std::string memory_size_text(int64_t bytes);

// throws: Error (over_budget) when budget > 0 and needed > budget:
// "<what> needs about <needed>, more than the memory limit of <budget>".
void check_memory_budget(int64_t needed, int64_t budget, const std::string& what);

}  // namespace zelnor
