#include "channels/channel_tables.h"

#include <cmath>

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

}  // namespace

ChannelTables::ChannelTables() : acos(kAcosTableSize) {
    fill_lightness_table(lightness);
    fill_acos_table(acos_center());
}

}  // namespace zelnor
