// The inner loops with AVX2, chosen at run time on processors that have it.
// Every function here carries the avx2 target attribute instead of the whole
// file being compiled for AVX2: nothing in this file, and no template or
// inline function it instantiates, can then leak AVX2 instructions into code
// that runs on other processors.
//
// Products: 16-bit multiply-adds where both factors fit 16 bits (as in the
// SSE2 loops), and the 32-bit multiply (vpmulld) for a direct second pass,
// whose exact sums FastPath has bounded below 2^31 (RowKernels.h).
#include <immintrin.h>

#include <cstring>

#include "RowKernelScalar.h"

#define VELBROOK_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int LoBits = 11;
constexpr int32_t LoMask = (1 << LoBits) - 1;
constexpr int ResultBits = 22;

VELBROOK_AVX2 __m256i PairWeight(int32_t first, int32_t second) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(first) & 0xFFFFu) |
                                                (static_cast<uint32_t>(second) << 16)));
}

// Lanes 0-3 take weights[0], lanes 4-7 weights[1]; with `lane16` only the
// low 16 bits, for pmaddwd against lanes that fit 16 bits.
VELBROOK_AVX2 __m256i TwoTapWeights(const int32_t* weights, bool lane16) {
  __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights));
  if (lane16) pair = _mm_and_si128(pair, _mm_set1_epi32(0xFFFF));
  return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(pair),
                                     _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

VELBROOK_AVX2 __m256i SplitResult(__m256i hiSum, __m256i loSum) {
  return _mm256_srai_epi32(_mm256_add_epi32(hiSum, _mm256_srai_epi32(loSum, LoBits)), LoBits);
}

VELBROOK_AVX2 __m128i SplitResult(__m128i hiSum, __m128i loSum) {
  return _mm_srai_epi32(_mm_add_epi32(hiSum, _mm_srai_epi32(loSum, LoBits)), LoBits);
}

VELBROOK_AVX2 __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
VELBROOK_AVX2 __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

VELBROOK_AVX2 void VerticalFromBytes(const uint8_t* const* rows, const int32_t* weights,
                                     int32_t taps, size_t count, int32_t* out) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Lanes in the order [0-3 | 8-11] and [4-7 | 12-15], put right below.
    __m256i first = _mm256_setzero_si256(), second = first;
    for (int32_t j = 0; j < taps; j += 2) {
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i)));
      const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + i)));
      const __m256i w = PairWeight(weights[j], weights[j + 1]);
      first = _mm256_add_epi32(first, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
      second = _mm256_add_epi32(second, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), _mm256_permute2x128_si256(first, second, 0x31));
  }
  ScalarVerticalFromBytes(rows, weights, taps, i, count, out);
}

// Sixteen 32-bit results, in order, as bytes bounded to 0..255.
VELBROOK_AVX2 __m128i PackResults(__m256i first, __m256i second) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
  return _mm_packus_epi16(Low(words), High(words));
}

VELBROOK_AVX2 void VerticalToBytes(const int32_t* const* rows, const int32_t* weights,
                                   int32_t taps, size_t count, SecondPass mode, uint8_t* out) {
  size_t i = 0;
  if (mode == SecondPass::Direct) {
    for (; i + 16 <= count; i += 16) {
      __m256i s0 = _mm256_setzero_si256(), s1 = s0;
      for (int32_t j = 0; j < taps; ++j) {
        const __m256i w = _mm256_set1_epi32(weights[j]);
        s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i)), w));
        s1 = _mm256_add_epi32(s1, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i + 8)), w));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       PackResults(_mm256_srai_epi32(s0, ResultBits), _mm256_srai_epi32(s1, ResultBits)));
    }
  } else {
    const __m256i mask = _mm256_set1_epi32(LoMask);
    for (; i + 16 <= count; i += 16) {
      __m256i hi0 = _mm256_setzero_si256(), hi1 = hi0, lo0 = hi0, lo1 = hi0;
      for (int32_t j = 0; j < taps; ++j) {
        const __m256i w = _mm256_set1_epi32(weights[j] & 0xFFFF);
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i + 8));
        hi0 = _mm256_add_epi32(hi0, _mm256_madd_epi16(_mm256_srai_epi32(h0, LoBits), w));
        hi1 = _mm256_add_epi32(hi1, _mm256_madd_epi16(_mm256_srai_epi32(h1, LoBits), w));
        lo0 = _mm256_add_epi32(lo0, _mm256_madd_epi16(_mm256_and_si256(h0, mask), w));
        lo1 = _mm256_add_epi32(lo1, _mm256_madd_epi16(_mm256_and_si256(h1, mask), w));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), PackResults(SplitResult(hi0, lo0), SplitResult(hi1, lo1)));
    }
  }
  ScalarVerticalToBytes(rows, weights, taps, i, count, out);
}

// One column's four lane sums over a padded row; taps is even (2 x radius),
// so the taps go two pixels at a time.
VELBROOK_AVX2 __m128i ColumnSums(const int32_t* padded, const int32_t* weights, int32_t first,
                                 int32_t taps) {
  const int32_t* pixel = padded + static_cast<ptrdiff_t>(first) * 4;
  __m256i sum = _mm256_setzero_si256();
  for (int32_t k = 0; k < taps; k += 2, pixel += 8) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(lanes, TwoTapWeights(weights + k, true)));
  }
  return _mm_add_epi32(Low(sum), High(sum));
}

VELBROOK_AVX2 __m128i ColumnResult(const int32_t* padded, const int32_t* weights, int32_t first,
                                   int32_t taps, SecondPass mode) {
  const int32_t* pixel = padded + static_cast<ptrdiff_t>(first) * 4;
  __m128i result;
  if (mode == SecondPass::Direct) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t k = 0; k < taps; k += 2, pixel += 8) {
      const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(lanes, TwoTapWeights(weights + k, false)));
    }
    result = _mm_srai_epi32(_mm_add_epi32(Low(sum), High(sum)), ResultBits);
  } else {
    const __m256i mask = _mm256_set1_epi32(LoMask);
    __m256i hi = _mm256_setzero_si256(), lo = hi;
    for (int32_t k = 0; k < taps; k += 2, pixel += 8) {
      const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
      const __m256i w = TwoTapWeights(weights + k, true);
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_srai_epi32(lanes, LoBits), w));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_and_si256(lanes, mask), w));
    }
    result = SplitResult(_mm_add_epi32(Low(hi), High(hi)), _mm_add_epi32(Low(lo), High(lo)));
  }
  const __m128i words = _mm_packs_epi32(result, result);
  return _mm_packus_epi16(words, words);
}

VELBROOK_AVX2 void HorizontalToSums(const int32_t* padded, const int32_t* weights,
                                    const int32_t* first, int32_t taps, int32_t columns,
                                    int32_t channels, int32_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const __m128i sums = ColumnSums(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * channels), sums);
  }
}

VELBROOK_AVX2 void HorizontalToBytes(const int32_t* padded, const int32_t* weights,
                                     const int32_t* first, int32_t taps, int32_t columns,
                                     int32_t channels, SecondPass mode, uint8_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const __m128i bytes =
        ColumnResult(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps, mode);
    const int32_t pixel = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + static_cast<ptrdiff_t>(x) * channels, &pixel, static_cast<size_t>(channels));
  }
}

const RowKernels avx2Kernels = {VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                                HorizontalToBytes};

}  // namespace

const RowKernels& Avx2RowKernels() { return avx2Kernels; }
