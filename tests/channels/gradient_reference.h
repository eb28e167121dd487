#pragma once
// The arc-cosine table entry and the gradient stack written out step by step
// with the documented precisions, so tests can check the library's gradient
// channels to the last bit.
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelnor_test {

constexpr double kAngleCap = 3.1415916535897956;

inline double reference_acos_entry(int32_t k) {
    double v;
    if (k < -10000)
        v = 3.141592653589793;
    else if (k >= 10000)
        v = 0.0;
    else
        v = static_cast<double>(std::acos(static_cast<float>(k) / 10000.0f));
    if (k <= 999 && v > kAngleCap) v = kAngleCap;
    return v;
}

// One element's gradient: magnitude m (0 when flat) and its bin.
struct GradientElement {
    float magnitude;
    int32_t index;
    int32_t bin;
};

inline GradientElement reference_gradient(double left, double right, double up, double down,
                                          int32_t n) {
    GradientElement e{0.0f, 0, -1};
    const float gx = static_cast<float>((right - left) * 0.5);
    const float gy = static_cast<float>((down - up) * 0.5);
    const float m = std::sqrt(gx * gx + gy * gy);
    e.magnitude = m;
    if (m == 0) return e;
    float t = gx * 10000.0f / m;
    if (gy < 0) t = -t;
    e.index = static_cast<int32_t>(t);
    const double theta = reference_acos_entry(e.index);
    const double w = static_cast<double>(180 / n);
    const double b = theta * 180.0 / 3.141592653589793 / w;
    e.bin = static_cast<int32_t>(std::nearbyint(b));
    if (e.bin == n) e.bin = 0;
    return e;
}

// Gradient stack of a row-major source: n + 1 planes of rows x cols.
using Planes = std::vector<std::vector<double>>;

inline Planes reference_gradient_stack(const std::vector<double>& s, int32_t rows, int32_t cols,
                                       int32_t n, bool write_magnitude) {
    Planes p(n + 1, std::vector<double>(static_cast<size_t>(rows) * cols, 0.0));
    auto at = [cols](int32_t r, int32_t c) { return static_cast<size_t>(r) * cols + c; };
    for (int32_t i = 1; i <= rows - 2; ++i)
        for (int32_t j = 1; j <= cols - 2; ++j) {
            const GradientElement e = reference_gradient(s[at(i, j - 1)], s[at(i, j + 1)],
                                                         s[at(i - 1, j)], s[at(i + 1, j)], n);
            if (e.magnitude == 0) continue;
            p[1 + e.bin][at(i, j)] = e.magnitude;
            if (write_magnitude) p[0][at(i, j)] = e.magnitude;
        }
    if (rows >= 3)
        for (auto& m : p)
            for (int32_t r = 1; r <= rows - 2; ++r) {
                m[at(r, 0)] = m[at(r, 1)];
                m[at(r, cols - 1)] = m[at(r, cols - 2)];
            }
    for (auto& m : p)
        for (int32_t q = 0; q < cols; ++q) {
            m[at(0, q)] = m[at(1, q)];
            m[at(rows - 1, q)] = m[at(rows - 2, q)];
        }
    return p;
}

}  // namespace zelnor_test
