// The inner loops with SSE2, which every x86-64 processor has. SSE2 has no
// 32-bit multiply, so every product is a 16-bit multiply-add (pmaddwd):
// pairs of 8-bit samples against a pair of weights, or a 32-bit lane whose
// value fits 16 bits against a weight whose partner half is 0, which gives
// the plain product. Second passes therefore always run split (RowKernels.h):
// hi and lo of each sum fit 16 bits, which FastPath checks at construction.
#include <emmintrin.h>

#include <cstring>

#include "RowKernelScalar.h"

namespace {

constexpr int LoBits = 11;
constexpr int32_t LoMask = (1 << LoBits) - 1;

// A weight for pmaddwd against 32-bit lanes that fit 16 bits.
__m128i LaneWeight(int32_t weight) { return _mm_set1_epi32(weight & 0xFFFF); }

// Two weights for pmaddwd against interleaved pairs of 16-bit samples.
__m128i PairWeight(int32_t first, int32_t second) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(first) & 0xFFFFu) |
                                             (static_cast<uint32_t>(second) << 16)));
}

// The split second pass's result from its two sums, bounded to 0..255 in
// the low byte of each 32-bit lane (and packed further by the caller).
__m128i SplitResult(__m128i hiSum, __m128i loSum) {
  return _mm_srai_epi32(_mm_add_epi32(hiSum, _mm_srai_epi32(loSum, LoBits)), LoBits);
}

void VerticalFromBytes(const uint8_t* const* rows, const int32_t* weights, int32_t taps,
                       size_t count, int32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i sums[4] = {zero, zero, zero, zero};
    for (int32_t j = 0; j < taps; j += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j + 1] + i));
      const __m128i w = PairWeight(weights[j], weights[j + 1]);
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
  ScalarVerticalFromBytes(rows, weights, taps, i, count, out);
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

// Lane sums of one column over a padded row whose lanes fit 16 bits.
__m128i ColumnSums(const int32_t* padded, const int32_t* weights, int32_t first, int32_t taps) {
  const int32_t* pixel = padded + static_cast<ptrdiff_t>(first) * 4;
  __m128i sum = _mm_setzero_si128();
  for (int32_t k = 0; k < taps; ++k, pixel += 4) {
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(lanes, LaneWeight(weights[k])));
  }
  return sum;
}

// The split second pass of one column over a padded row of first-pass sums.
__m128i ColumnResult(const int32_t* padded, const int32_t* weights, int32_t first, int32_t taps) {
  const __m128i mask = _mm_set1_epi32(LoMask);
  const int32_t* pixel = padded + static_cast<ptrdiff_t>(first) * 4;
  __m128i hi = _mm_setzero_si128(), lo = hi;
  for (int32_t k = 0; k < taps; ++k, pixel += 4) {
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    const __m128i w = LaneWeight(weights[k]);
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_srai_epi32(lanes, LoBits), w));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_and_si128(lanes, mask), w));
  }
  const __m128i words = _mm_packs_epi32(SplitResult(hi, lo), hi);
  return _mm_packus_epi16(words, words);
}

void HorizontalToSums(const int32_t* padded, const int32_t* weights, const int32_t* first,
                      int32_t taps, int32_t columns, int32_t channels, int32_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const __m128i sums = ColumnSums(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * channels), sums);
  }
}

void HorizontalToBytes(const int32_t* padded, const int32_t* weights, const int32_t* first,
                       int32_t taps, int32_t columns, int32_t channels, SecondPass,
                       uint8_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const __m128i bytes = ColumnResult(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps);
    const int32_t pixel = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + static_cast<ptrdiff_t>(x) * channels, &pixel, static_cast<size_t>(channels));
  }
}

const RowKernels sse2Kernels = {VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                                HorizontalToBytes};

}  // namespace

const RowKernels& Sse2RowKernels() { return sse2Kernels; }
