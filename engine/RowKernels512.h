// The 512-bit second pass down, compiled once for each instruction set that
// runs it: RowKernelsAvx512.cpp and RowKernelsAvx512Vnni.cpp include this
// after defining VELBROOK_TARGET and MultiplyAdd512(sum, a, b), as
// RowKernels256.h says for its loops.
//
// On an AVX-512 processor without VNNI (Skylake-SP) only this pass gained
// from 512-bit vectors: it is bound by its 32-bit multiplies, which do twice
// the lanes each. A 512-bit pass down from the source bytes, bound by its
// byte unpacks, gained at 25 % and lost at 50 % there (the core then ran the
// AVX2 passes across at a lower clock), so the AVX-512 level keeps the
// 256-bit loops for the rest; the AVX-512 VNNI level has its own
// (RowKernelsAvx512Vnni.cpp). Products are the same 32-bit multiplies and
// 16-bit multiply-adds as in the 256-bit loop, under the same bounds
// (RowKernels.h).
#pragma once

#include <immintrin.h>

#include "RowKernelScalar.h"

// GCC 12's AVX-512 intrinsics start some results from _mm512_undefined_*,
// which its own uninitialised-use analysis then reports where they are
// inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace velbrook {

namespace {
namespace loops512 {

// Sixteen 32-bit results as bytes bounded to 0..255: negative ones to 0
// first, then the unsigned saturating narrowing.
VELBROOK_TARGET void StoreBytes(uint8_t* at, __m512i results) {
  const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(results, _mm512_setzero_si512()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
}

VELBROOK_TARGET __m512i Load(const int32_t* at) { return _mm512_loadu_si512(static_cast<const void*>(at)); }

VELBROOK_TARGET __m512i SplitResult(__m512i hiSum, __m512i loSum) {
  return _mm512_srai_epi32(_mm512_add_epi32(hiSum, _mm512_srai_epi32(loSum, LoBits)), LoBits);
}

VELBROOK_TARGET void VerticalToBytes(const int32_t* const* rows, const int32_t* weights, int32_t taps,
                                     size_t count, SecondPass mode, uint8_t* out) {
  size_t i = 0;
  if (mode == SecondPass::Direct) {
    for (; i + 32 <= count; i += 32) {
      __m512i s0 = _mm512_setzero_si512(), s1 = s0;
      for (int32_t j = 0; j < taps; ++j) {
        const __m512i w = _mm512_set1_epi32(weights[j]);
        s0 = _mm512_add_epi32(s0, _mm512_mullo_epi32(Load(rows[j] + i), w));
        s1 = _mm512_add_epi32(s1, _mm512_mullo_epi32(Load(rows[j] + i + 16), w));
      }
      StoreBytes(out + i, _mm512_srai_epi32(s0, ResultShift));
      StoreBytes(out + i + 16, _mm512_srai_epi32(s1, ResultShift));
    }
  } else {
    const __m512i mask = _mm512_set1_epi32(LoMask);
    for (; i + 32 <= count; i += 32) {
      __m512i hi0 = _mm512_setzero_si512(), hi1 = hi0, lo0 = hi0, lo1 = hi0;
      for (int32_t j = 0; j < taps; ++j) {
        const __m512i w = _mm512_set1_epi32(weights[j] & 0xFFFF);
        const __m512i h0 = Load(rows[j] + i);
        const __m512i h1 = Load(rows[j] + i + 16);
        hi0 = MultiplyAdd512(hi0, _mm512_srai_epi32(h0, LoBits), w);
        hi1 = MultiplyAdd512(hi1, _mm512_srai_epi32(h1, LoBits), w);
        lo0 = MultiplyAdd512(lo0, _mm512_and_si512(h0, mask), w);
        lo1 = MultiplyAdd512(lo1, _mm512_and_si512(h1, mask), w);
      }
      StoreBytes(out + i, SplitResult(hi0, lo0));
      StoreBytes(out + i + 16, SplitResult(hi1, lo1));
    }
  }
  ScalarVerticalToBytes(rows, weights, taps, i, count, out);
}

}  // namespace loops512
}  // namespace

}  // namespace velbrook
