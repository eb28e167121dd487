#pragma once
// The instruction set the vector kernels use: chosen once per process, in
// this one place, from what the processor offers and the ZELNOR_SIMD
// environment variable ("scalar", "sse4", "avx2" or "avx512"), which can only
// lower it. Every kernel of every stage asks simd_level(); a compiled model
// picks its tree walk from the level current when it is compiled.
//
// Every level gives bit for bit the same boxes and scores: the vector
// kernels do each lane's operations in the plain code's order.
//
// Thread safety: simd_level() may be called from any thread.
// force_simd_level() is for tests and benchmarks that time or compare the
// levels in one process; call it while no detection runs.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelnor {

// Ordered: a higher level may use every kernel of a lower one. sse4 runs
// the scalar kernels (compiled for x86-64's SSE2 baseline): no kernel is
// written for it alone.
enum class SimdLevel : int32_t { scalar = 0, sse4 = 1, avx2 = 2, avx512 = 3 };

// "scalar", "sse4", "avx2", "avx512".
const char* simd_level_name(SimdLevel level);

// The level named so, or none for any other text.
std::optional<SimdLevel> parse_simd_level(std::string_view name);

// The highest level this processor runs: avx2 needs AVX2 and FMA; avx512
// also AVX-512 F, DQ, VL and BW.
SimdLevel machine_simd_level();

// The level in use: the machine's, lowered to ZELNOR_SIMD when that names a
// lower one (read once, at the first call). An unknown ZELNOR_SIMD is
// ignored with a warning on standard error.
SimdLevel simd_level();

// Sets the level in use to the lower of level and the machine's, and
// returns the level now in use.
SimdLevel force_simd_level(SimdLevel level);

// The levels this machine runs, lowest first (scalar is always one).
int32_t available_simd_levels(SimdLevel* out);

}  // namespace zelnor
