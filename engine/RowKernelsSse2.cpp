// The inner loops with SSE2, which every x86-64 processor has. SSE2 has no
// 32-bit multiply, so every product is a 16-bit multiply-add (pmaddwd):
// pairs of samples or of 16-bit lanes against a pair of weights, or a 32-bit
// lane whose value fits 16 bits against a weight whose partner half is 0,
// which gives the plain product. The second pass down therefore also runs
// split (RowKernels.h): hi and lo of each sum fit 16 bits, which FastPath
// checks at construction.
#include <emmintrin.h>

#include <cstring>

#include "RowKernelScalar.h"

namespace velbrook {

namespace {

// A weight for pmaddwd against 32-bit lanes that fit 16 bits.
__m128i LaneWeight(int32_t weight) { return _mm_set1_epi32(weight & 0xFFFF); }

// The split second pass's result from its two sums, bounded to 0..255 in
// the low byte of each 32-bit lane (and packed further by the caller).
__m128i SplitResult(__m128i hiSum, __m128i loSum) {
  return _mm_srai_epi32(_mm_add_epi32(hiSum, _mm_srai_epi32(loSum, LoBits)), LoBits);
}

void VerticalFromBytes(const uint8_t* const* rows, const int32_t* pairWeights, int32_t taps,
                       size_t count, int32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i sums[4] = {zero, zero, zero, zero};
    for (int32_t j = 0; j < taps; j += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + i));
      const __m128i w = _mm_set1_epi32(pairWeights[j / 2]);
      const __m128i low = _mm_unpacklo_epi8(a, b);
      const __m128i high = _mm_unpackhi_epi8(a, b);
      sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
      sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
      sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
      sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
    }
    for (int part = 0; part < 4; ++part) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * static_cast<size_t>(part)), sums[part]);
    }
  }
  ScalarVerticalFromBytes(rows, pairWeights, taps, i, count, out);
}

void VerticalToBytes(const int32_t* const* rows, const int32_t* weights, int32_t taps,
                     size_t count, SecondPass, uint8_t* out) {
  const __m128i mask = _mm_set1_epi32(LoMask);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i hi0 = _mm_setzero_si128(), hi1 = hi0, lo0 = hi0, lo1 = hi0;
    for (int32_t j = 0; j < taps; ++j) {
      const __m128i w = LaneWeight(weights[j]);
      const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
      const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i + 4));
      hi0 = _mm_add_epi32(hi0, _mm_madd_epi16(_mm_srai_epi32(h0, LoBits), w));
      hi1 = _mm_add_epi32(hi1, _mm_madd_epi16(_mm_srai_epi32(h1, LoBits), w));
      lo0 = _mm_add_epi32(lo0, _mm_madd_epi16(_mm_and_si128(h0, mask), w));
      lo1 = _mm_add_epi32(lo1, _mm_madd_epi16(_mm_and_si128(h1, mask), w));
    }
    const __m128i words = _mm_packs_epi32(SplitResult(hi0, lo0), SplitResult(hi1, lo1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  ScalarVerticalToBytes(rows, weights, taps, i, count, out);
}

// One column's four lane sums over a padded row: each pair is already in
// the order pmaddwd takes it.
__m128i ColumnSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs, int32_t first) {
  const int16_t* pair = padded + first;
  __m128i sum = _mm_setzero_si128();
  for (int32_t p = 0; p < pairs; ++p, pair += PairLanes) {
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair)),
                                            _mm_set1_epi32(pairWeights[p])));
  }
  return sum;
}

void HorizontalToSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs,
                      const int32_t* first, int32_t columns, int32_t channels, int32_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const __m128i sums = ColumnSums(padded, pairWeights + static_cast<ptrdiff_t>(x) * pairs, pairs, first[x]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * channels), sums);
  }
}

void HorizontalToBytes(const int16_t* paddedHi, const int16_t* paddedLo, const int32_t* pairWeights,
                       int32_t pairs, const int32_t* first, int32_t columns, int32_t channels,
                       uint8_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t* weights = pairWeights + static_cast<ptrdiff_t>(x) * pairs;
    const __m128i result = SplitResult(ColumnSums(paddedHi, weights, pairs, first[x]),
                                       ColumnSums(paddedLo, weights, pairs, first[x]));
    const __m128i words = _mm_packs_epi32(result, result);
    const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + static_cast<ptrdiff_t>(x) * channels, &pixel, static_cast<size_t>(channels));
  }
}

// SSE2 has no byte shuffle to lay pixels out in pairs: the scalar pads
// serve it.
const RowKernels sse2Kernels = {ScalarPadRow, ScalarSplitRow, VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                                HorizontalToBytes};

}  // namespace

const RowKernels& Sse2RowKernels() { return sse2Kernels; }

}  // namespace velbrook
