#pragma once

// TAVRIN_SIMD_SSE2 is 1 where the SSE2 paths are built: wherever the compiler
// targets SSE2, unless the build asks for the scalar code everywhere
// (TAVRIN_NO_SIMD), which is how the scalar branches get built and tested on
// a machine that has SSE2. Both give the same results, bit for bit.
#if defined(__SSE2__) && !defined(TAVRIN_NO_SIMD)
#define TAVRIN_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define TAVRIN_SIMD_SSE2 0
#endif

// TAVRIN_AVX2_CLONE before a hot function built for the SSE2 paths makes the
// compiler build it twice, once for processors with AVX2 (whose three-operand
// forms spare the copies between registers) and once as it is; the loader
// picks one for the processor it runs on. No fused multiply-add is enabled,
// so both give the same bits. Only with GCC on x86-64, where the dispatch is
// known to work with the sanitizers; and only on functions called from their
// own file: optimised at link time, a clone called from another file breaks
// the one-definition rule.
#if TAVRIN_SIMD_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAVRIN_AVX2_CLONE __attribute__((target_clones("avx2", "default"), flatten))
#else
#define TAVRIN_AVX2_CLONE
#endif
