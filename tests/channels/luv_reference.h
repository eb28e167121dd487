#pragma once
// The colour transform of one pixel and the lightness table written out
// step by step with the documented constants, so tests can check the
// library's channels to the last bit on any pixel.
#include <cmath>
#include <cstdint>

namespace zelnor_test {

// Coefficients: the listed number times the double 1/255, as stored.
constexpr double kXR = 0.0016885254901960784, kXG = 0.0013394117647058824,
                 kXB = 0.0006993137254901961;
constexpr double kYR = 0.0008706470588235294, kYG = 0.0027711960784313726,
                 kYB = 0.0002797254901960784;
constexpr double kZR = 7.914901960784314e-05, kZG = 0.0005080509803921569,
                 kZB = 0.0036830588235294117;

inline double reference_lightness_entry(int32_t k) {
    if (k > 1024) k = 1024;
    const double y = k * 0.0009765625;
    const double l = y > 0.008856451679035631 ? std::pow(y, 0.3333333333333333) * 116 - 16
                                              : y * 903.2962962962961;
    return l * 0.003703703703703704;
}

struct LuvPixel {
    double l, u, v;
    int32_t index;
};

inline LuvPixel reference_luv(uint8_t blue, uint8_t green, uint8_t red) {
    const double b = blue, g = green, r = red;
    const double x = r * kXR + g * kXG + b * kXB;
    const double y = g * kYG + r * kYR + b * kYB;
    const double z = g * kZG + r * kZR + b * kZB;
    LuvPixel p;
    p.index = static_cast<int32_t>(y * 1024 + 0.0001);
    p.l = reference_lightness_entry(p.index);
    const double den = 3 * z + (x + 15 * y) + 1e-35;
    const double rr = 1 / den;
    p.u = (52 * x * rr - 2.571829) * p.l + 0.32592592592592595;
    p.v = (117 * y * rr - 6.088303) * p.l + 0.4962962962962963;
    return p;
}

}  // namespace zelnor_test
