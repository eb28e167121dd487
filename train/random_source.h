#pragma once
// RandomSource: a small seeded pseudo-random generator (splitmix64) whose
// sequence is fixed by the seed alone, on every platform and standard
// library, so that a training run can be repeated bit for bit. Not for
// cryptography; one instance per sequential stream of decisions.
#include <cstdint>

namespace zelnor {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed) : state_(seed) {}

    // The next 64 random bits.
    uint64_t next_bits() {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(next_bits() >> 11) * 0x1.0p-53; }

    // Uniform integer in [0, count); count must be positive.
    uint64_t below(uint64_t count) { return next_bits() % count; }

private:
    uint64_t state_;
};

}  // namespace zelnor
