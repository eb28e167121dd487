#include "channels/channel_tables.h"

#include <cmath>

#include "channels/gradient_channels.h"

namespace zelnor {

namespace {

constexpr double kPi = 3.141592653589793;
// pi minus 1e-6 (the latter at single precision): the largest angle kept, so
// that an angle of pi never rounds into a bin one past the last.
constexpr double kMaxAngle = 3.1415916535897956;

void fill_lightness_table(std::array<double, kLightnessTableSize>& table) {
    // L* of the luminance k/1024, divided by 270; the cube-root branch above
    // (6/29)^3, the linear one below it.
    for (int k = 0; k <= 1024; ++k) {
        const double y = k * 0.0009765625;
        const double l = y > 0.008856451679035631 ? std::pow(y, 0.3333333333333333) * 116 - 16
                                                  : y * 903.2962962962961;
        table[k] = l * 0.003703703703703704;
    }
    for (int k = 1025; k < kLightnessTableSize; ++k) table[k] = table[1024];
}

void fill_acos_table(double* center) {
    for (int32_t k = -10010; k <= -10001; ++k) center[k] = kPi;
    for (int32_t k = -10000; k <= 9999; ++k) {
        center[k] = static_cast<double>(std::acos(static_cast<float>(k) / 10000.0f));
    }
    for (int32_t k = 10000; k <= 10009; ++k) center[k] = 0;
    for (int32_t k = -10010; k <= 999; ++k) {
        if (center[k] > kMaxAngle) center[k] = kMaxAngle;
    }
}

constexpr int32_t kAcosFirst = -10010;
constexpr int32_t kAcosLast = 10009;

// On a falling table the position never falls as k falls, so each bin start
// is found by bisection: start[b - 1] is one past the highest k whose
// position is at least b.
OrientationBinning find_binning(const double* center, bool falling, int32_t n) {
    OrientationBinning binning;
    binning.count = n;
    if (!falling || orientation_position(center[kAcosLast], n) < 0 ||
        orientation_position(center[kAcosFirst], n) > n) {
        return binning;
    }
    for (int32_t b = 1; b <= n; ++b) {
        // Invariant: position(lo) >= b is true for lo = first - 1, false for hi.
        int32_t lo = kAcosFirst - 1;
        int32_t hi = kAcosLast + 1;
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            (orientation_position(center[mid], n) >= b ? lo : hi) = mid;
        }
        binning.start[static_cast<size_t>(b - 1)] = lo + 1;
    }
    binning.usable = true;
    return binning;
}

}  // namespace

ChannelTables::ChannelTables() : acos(kAcosTableSize) {
    fill_lightness_table(lightness);
    fill_acos_table(acos_center());
    const double* center = acos_center();
    bool falling = true;
    for (int32_t k = kAcosFirst; k < kAcosLast; ++k) falling = falling && center[k + 1] <= center[k];
    for (int32_t n = 1; n <= kMaxBinnedOrientations; ++n) binnings[static_cast<size_t>(n)] = find_binning(center, falling, n);
}

const OrientationBinning& ChannelTables::binning(int32_t orientation_count) const {
    const int32_t n = orientation_count >= 1 && orientation_count <= kMaxBinnedOrientations ? orientation_count : 0;
    return binnings[static_cast<size_t>(n)];
}

}  // namespace zelnor
