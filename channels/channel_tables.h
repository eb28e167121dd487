#pragma once
// ChannelTables: the two lookup tables of the channel computation, built in
// full by the constructor and only read afterwards, so one instance serves
// any number of threads at once.
//
// - lightness[k], k = 0..1024: the scaled lightness L*/270 of the luminance
//   k/1024; entries 1025..1063 repeat entry 1024.
// - acos_center()[k], k = -10010..10009: the single-precision arc cosine of
//   k/10000 (pi below -10000, 0 from 10000 on), capped at pi - 1e-6 so that
//   no angle rounds into a bin one past the last.
#include <array>
#include <cstdint>
#include <vector>

namespace zelnor {

inline constexpr int32_t kLightnessTableSize = 1064;
inline constexpr int32_t kAcosTableSize = 20020;
inline constexpr int32_t kAcosTableCenter = 10010;

// Up to this many orientation bins have a binning by index.
inline constexpr int32_t kMaxBinnedOrientations = 16;

// The orientation bin as a function of the arc-cosine table index k: the
// table falls with k, so the rounded position (0..n, n folding onto bin 0)
// is the number of bin starts above k: #{b : k < start[b - 1]}, b = 1..n.
// usable is false when the table does not fall monotonically or a position
// leaves 0..n; the gradient then bins through the table itself.
struct OrientationBinning {
    bool usable = false;
    int32_t count = 0;
    std::array<int32_t, kMaxBinnedOrientations> start{};
};

struct ChannelTables {
    ChannelTables();

    // The binning for orientation_count bins (an unusable one beyond
    // kMaxBinnedOrientations).
    const OrientationBinning& binning(int32_t orientation_count) const;

    std::array<double, kLightnessTableSize> lightness{};
    std::vector<double> acos;  // kAcosTableSize entries
    std::array<OrientationBinning, kMaxBinnedOrientations + 1> binnings{};  // by orientation count

    // Entry 0 of the arc-cosine table; valid indices -10010..10009.
    const double* acos_center() const { return acos.data() + kAcosTableCenter; }
    double* acos_center() { return acos.data() + kAcosTableCenter; }
};

}  // namespace zelnor
