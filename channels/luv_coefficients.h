#pragma once
// The constants of the scaled L*u*v* conversion, shared by the scalar and
// the vectorised row kernels.

namespace zelnor::luv_coefficients {

// sRGB (D65) to CIE XYZ, each coefficient divided by 255 so that 8-bit
// samples map straight to tristimulus values.
constexpr double kInv255 = 1.0 / 255.0;
constexpr double kXr = 0.430574 * kInv255, kXg = 0.341550 * kInv255, kXb = 0.178325 * kInv255;
constexpr double kYr = 0.222015 * kInv255, kYg = 0.706655 * kInv255, kYb = 0.071330 * kInv255;
constexpr double kZr = 0.020183 * kInv255, kZg = 0.129553 * kInv255, kZb = 0.939180 * kInv255;

// u* and v* of the white point times 13, and the offsets 88/270 and 134/270
// that make the scaled u and v non-negative.
constexpr double kWhiteU13 = 2.571829;
constexpr double kWhiteV13 = 6.088303;
constexpr double kUOffset = 0.32592592592592595;
constexpr double kVOffset = 0.4962962962962963;

}  // namespace zelnor::luv_coefficients
