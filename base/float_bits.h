#pragma once
// A float's bit pattern, for comparisons in which a changed sign of zero or
// a not-a-number counts as a change (and for keys of floats).
#include <cstdint>
#include <cstring>

namespace zelnor {

inline uint32_t float_bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool same_float_bits(float a, float b) { return float_bits(a) == float_bits(b); }

}  // namespace zelnor
