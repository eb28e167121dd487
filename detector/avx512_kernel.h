#pragma once
// What every AVX-512 tree-walk kernel file starts with. Include it only in
// those files: it switches a warning off for the rest of the file.
#include <immintrin.h>

// GCC 12's AVX-512 headers start several intrinsics from an undefined
// vector, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The instruction sets avx512_walks_supported() checks for.
#define ZELNOR_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma")))

namespace zelnor {

// Conversions through the zero-masking forms with every lane kept: the plain
// forms trip a false uninitialised-value warning in GCC's headers.
inline constexpr __mmask8 kEvery = 0xff;

}  // namespace zelnor
