/*
 * Detects the highest vector level the processor supports, lets ZELNOR_SIMD lower it, and keeps
 * the result in one process-wide atomic. The first simd_level() call fills that atomic unless
 * force_simd_level() has already done so. Both paths cap the level at the machine's, by comparing
 * the enum's integer values.
 */
#include "base/simd_level.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zelnor {

namespace {

// Indexed by SimdLevel's value, and parse_simd_level casts an index back to a level, so the order
// must match the enum.
constexpr const char* kNames[] = {"scalar", "sse4", "avx2", "avx512"};

SimdLevel detect_machine_level() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
                        __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    // AVX-512 without AVX2 and FMA does not count, because a higher level may use every lower
    // kernel.
    if (avx2 && avx512) return SimdLevel::avx512;
    if (avx2) return SimdLevel::avx2;
    if (__builtin_cpu_supports("sse4.2") != 0) return SimdLevel::sse4;
#endif
    return SimdLevel::scalar;
}

SimdLevel lower(SimdLevel a, SimdLevel b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b; }

SimdLevel initial_level() {
    const SimdLevel machine = machine_simd_level();
    const char* forced = std::getenv("ZELNOR_SIMD");
    if (forced == nullptr || *forced == '\0') return machine;
    const std::optional<SimdLevel> level = parse_simd_level(forced);
    if (!level) {
        std::fprintf(stderr, "zelnor: ignoring ZELNOR_SIMD=%s (expected scalar, sse4, avx2 or avx512)\n", forced);
        return machine;
    }
    // On an avx2 machine, "avx512" gives avx2 (2 < 3) and "scalar" gives scalar.
    return lower(*level, machine);
}

// -1 until the first call reads the environment.
std::atomic<int32_t> current_level{-1};

}  // namespace

const char* simd_level_name(SimdLevel level) { return kNames[static_cast<int32_t>(level)]; }

std::optional<SimdLevel> parse_simd_level(std::string_view name) {
    for (int32_t k = 0; k < 4; ++k) {
        if (name == kNames[k]) return static_cast<SimdLevel>(k);
    }
    return std::nullopt;
}

SimdLevel machine_simd_level() {
    static const SimdLevel machine = detect_machine_level();
    return machine;
}

SimdLevel simd_level() {
    int32_t level = current_level.load(std::memory_order_relaxed);
    if (level < 0) {
        int32_t unset = -1;
        const auto initial = static_cast<int32_t>(initial_level());
        // If another thread set the level meanwhile, the exchange fails and loads that value into
        // unset, so the earlier value stands.
        level = current_level.compare_exchange_strong(unset, initial) ? initial : unset;
    }
    return static_cast<SimdLevel>(level);
}

SimdLevel force_simd_level(SimdLevel level) {
    const SimdLevel used = lower(level, machine_simd_level());
    current_level.store(static_cast<int32_t>(used));
    return used;
}

int32_t available_simd_levels(SimdLevel* out) {
    int32_t count = 0;
    // out needs room for up to four levels; an avx2 machine fills three.
    for (int32_t k = 0; k <= static_cast<int32_t>(machine_simd_level()); ++k) out[count++] = static_cast<SimdLevel>(k);
    return count;
}

}  // namespace zelnor
