#pragma once
// The leaf values of eight windows from their bits of a tree (bit j set when
// the window's value lies below inner node j's threshold), for the vector
// walks. Include only in kernel files built for AVX2 or higher: the
// functions are compiled for AVX2 and inline into callers of any higher set.
#include <immintrin.h>

#include <cstdint>

namespace zelnor {

// Down a complete tree of the given depth: from node p to 2p+1 where its bit
// is set, else to 2p+2; then the leaf's value from the tree's leaves, which
// follow its (1 << depth) - 1 inner nodes.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 complete_leaf8(__m256i bits, int32_t depth,
                                                                               const float* tree_leaves) {
    __m256i p = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int32_t d = 0; d < depth; ++d) {
        const __m256i below = _mm256_and_si256(_mm256_srlv_epi32(bits, p), _mm256_set1_epi32(1));
        p = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(p, p), _mm256_set1_epi32(2)), below);
    }
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(tree_leaves), _mm256_sub_epi32(p, _mm256_set1_epi32((1 << depth) - 1)));
}

// The leaf from the tree's table of every outcome: a permutation of one
// vector for trees of up to three inner nodes (their tables hold at least
// eight entries), else a gather.
template <int J>
__attribute__((target("avx2,fma"), always_inline)) inline __m256 table_leaf8(__m256i bits, const float* table) {
    if (J <= 3) return _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), bits);
    return _mm256_i32gather_ps(table, bits, 4);
}

}  // namespace zelnor
