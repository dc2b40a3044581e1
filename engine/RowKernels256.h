// The 256-bit loops, compiled once for each instruction set that runs them:
// RowKernelsAvx2.cpp, RowKernelsAvxVnni.cpp and RowKernelsAvx512Vnni.cpp
// include this after defining VELBROOK_TARGET (the target attribute every
// function here carries) and MultiplyAdd(sum, a, b), sum plus the 16-bit
// multiply-add of a and b. Every function carries the attribute instead of
// a file being compiled for the wider set: nothing here, and no template or
// inline function it instantiates, can then leak those instructions into
// code that runs on other processors.
//
// Products: 16-bit multiply-adds where both factors fit 16 bits (as in the
// SSE2 loops), and the 32-bit multiply (vpmulld) for a direct second pass
// down, whose exact sums FastPath has bounded below 2^31 (RowKernels.h).
// vpdpwssd adds its two products to the sum modulo 2^32 as vpmaddwd and
// vpaddd do, so both forms of MultiplyAdd give the same lanes.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "RowKernelScalar.h"

namespace velbrook {

namespace {
namespace loops256 {

VELBROOK_TARGET __m256i SplitResult(__m256i hiSum, __m256i loSum) {
  return _mm256_srai_epi32(_mm256_add_epi32(hiSum, _mm256_srai_epi32(loSum, LoBits)), LoBits);
}

VELBROOK_TARGET __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
VELBROOK_TARGET __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

VELBROOK_TARGET void VerticalFromBytes(const uint8_t* const* rows, const int32_t* pairWeights,
                                     int32_t taps, size_t count, int32_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    // Within each 128-bit half the byte unpacks keep their order; sums[q]
    // holds lanes 4q..4q+3 in its low half and 16+4q..19+4q in its high half.
    __m256i sums[4] = {zero, zero, zero, zero};
    for (int32_t j = 0; j < taps; j += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j + 1] + i));
      const __m256i w = _mm256_set1_epi32(pairWeights[j / 2]);
      const __m256i low = _mm256_unpacklo_epi8(a, b);
      const __m256i high = _mm256_unpackhi_epi8(a, b);
      sums[0] = MultiplyAdd(sums[0], _mm256_unpacklo_epi8(low, zero), w);
      sums[1] = MultiplyAdd(sums[1], _mm256_unpackhi_epi8(low, zero), w);
      sums[2] = MultiplyAdd(sums[2], _mm256_unpacklo_epi8(high, zero), w);
      sums[3] = MultiplyAdd(sums[3], _mm256_unpackhi_epi8(high, zero), w);
    }
    int32_t* at = out + i;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(sums[0], sums[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_permute2x128_si256(sums[2], sums[3], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16), _mm256_permute2x128_si256(sums[0], sums[1], 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 24), _mm256_permute2x128_si256(sums[2], sums[3], 0x31));
  }
  ScalarVerticalFromBytes(rows, pairWeights, taps, i, count, out);
}

// Sixteen 32-bit results, in order, as bytes bounded to 0..255.
VELBROOK_TARGET __m128i PackResults(__m256i first, __m256i second) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
  return _mm_packus_epi16(Low(words), High(words));
}

VELBROOK_TARGET void VerticalToBytes(const int32_t* const* rows, const int32_t* weights,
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
                       PackResults(_mm256_srai_epi32(s0, ResultShift), _mm256_srai_epi32(s1, ResultShift)));
    }
  } else {
    const __m256i mask = _mm256_set1_epi32(LoMask);
    for (; i + 16 <= count; i += 16) {
      __m256i hi0 = _mm256_setzero_si256(), hi1 = hi0, lo0 = hi0, lo1 = hi0;
      for (int32_t j = 0; j < taps; ++j) {
        const __m256i w = _mm256_set1_epi32(weights[j] & 0xFFFF);
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i + 8));
        hi0 = MultiplyAdd(hi0, _mm256_srai_epi32(h0, LoBits), w);
        hi1 = MultiplyAdd(hi1, _mm256_srai_epi32(h1, LoBits), w);
        lo0 = MultiplyAdd(lo0, _mm256_and_si256(h0, mask), w);
        lo1 = MultiplyAdd(lo1, _mm256_and_si256(h1, mask), w);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), PackResults(SplitResult(hi0, lo0), SplitResult(hi1, lo1)));
    }
  }
  ScalarVerticalToBytes(rows, weights, taps, i, count, out);
}

// 16 bytes from each of two places, the first into the low half.
VELBROOK_TARGET __m256i LoadTwoLanes(const void* low, const void* high) {
  const __m128i first = _mm_loadu_si128(static_cast<const __m128i*>(low));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// Each half's bytes from pixels a and a + 1, as padded pairs: the samples
// of a channel side by side, zero-extended to 16 bits, 0 for the lanes of
// channels the image lacks.
VELBROOK_TARGET __m256i SamplePairOrder(int32_t channels) {
  const __m128i order =
      channels == 1   ? _mm_setr_epi8(0, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
      : channels == 3 ? _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1)
                      : _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  return _mm256_broadcastsi128_si256(order);
}

// Each half's words, packed from the sums of pixels a and a + 1 (and more
// of the row after them), as padded pairs.
VELBROOK_TARGET __m256i SumPairOrder(int32_t channels) {
  const __m128i order =
      channels == 1   ? _mm_setr_epi8(0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
      : channels == 3 ? _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1)
                      : _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  return _mm256_broadcastsi128_si256(order);
}

// The pairs of a copy that the pads below write two at a time: from the
// first whose pixels lie inside the source to the last step whose loads
// stay inside the row, `margin` pixels from a step's first pixel on; the
// scalar pads write the pairs before and after.
struct PairRange {
  int32_t begin;
  int32_t end;
};

PairRange InteriorPairs(const PadLayout& layout, int32_t copy, int32_t margin) {
  PairRange range{FirstPairFrom(layout, copy, 0), 0};
  range.end = range.begin;
  while (range.end + 2 <= layout.pairs && PairSource(layout, copy, range.end) + margin <= layout.width) {
    range.end += 2;
  }
  return range;
}

size_t CopyStart(const PadLayout& layout, int32_t copy) {
  return static_cast<size_t>(copy) * static_cast<size_t>(layout.pairs) * PairLanes;
}

VELBROOK_TARGET void PadSamples(const uint8_t* row, const PadLayout& layout, int16_t* padded) {
  const int32_t channels = layout.channels;
  const __m256i order = SamplePairOrder(channels);
  for (int32_t copy = 0; copy < 2; ++copy) {
    if (!layout.copies[copy]) continue;
    // A step loads 16 bytes at pixel a + 2, which reach into a + 7 for RGB
    // and into a + 17 for one channel.
    const PairRange range = InteriorPairs(layout, copy, channels == 1 ? 18 : 8);
    int16_t* out = padded + CopyStart(layout, copy) + static_cast<size_t>(range.begin) * PairLanes;
    for (int32_t q = range.begin; q < range.end; q += 2, out += 2 * PairLanes) {
      const uint8_t* at = row + static_cast<ptrdiff_t>(PairSource(layout, copy, q)) * channels;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm256_shuffle_epi8(LoadTwoLanes(at, at + 2 * channels), order));
    }
    ScalarPadSamples(row, layout, padded, copy, 0, range.begin);
    ScalarPadSamples(row, layout, padded, copy, range.end, layout.pairs);
  }
}

VELBROOK_TARGET void PadSplitSums(const int32_t* sums, const PadLayout& layout, int16_t* hi, int16_t* lo) {
  const int32_t channels = layout.channels;
  const __m256i order = SumPairOrder(channels);
  const __m256i mask = _mm256_set1_epi32(LoMask);
  for (int32_t copy = 0; copy < 2; ++copy) {
    if (!layout.copies[copy]) continue;
    // A step loads 8 sums at pixel a + 2, which reach into a + 4 for RGB
    // and into a + 9 for one channel.
    const PairRange range = InteriorPairs(layout, copy, channels == 1 ? 10 : 5);
    const size_t start = CopyStart(layout, copy) + static_cast<size_t>(range.begin) * PairLanes;
    __m256i* hiOut = reinterpret_cast<__m256i*>(hi + start);
    __m256i* loOut = reinterpret_cast<__m256i*>(lo + start);
    for (int32_t q = range.begin; q < range.end; q += 2, ++hiOut, ++loOut) {
      const int32_t* at = sums + static_cast<ptrdiff_t>(PairSource(layout, copy, q)) * channels;
      const __m256i first = LoadTwoLanes(at, at + 2 * channels);
      const __m256i second = LoadTwoLanes(at + 4, at + 2 * channels + 4);
      const __m256i his = _mm256_packs_epi32(_mm256_srai_epi32(first, LoBits), _mm256_srai_epi32(second, LoBits));
      const __m256i los = _mm256_packs_epi32(_mm256_and_si256(first, mask), _mm256_and_si256(second, mask));
      _mm256_storeu_si256(hiOut, _mm256_shuffle_epi8(his, order));
      _mm256_storeu_si256(loOut, _mm256_shuffle_epi8(los, order));
    }
    ScalarPadSplitSums(sums, layout, hi, lo, copy, 0, range.begin);
    ScalarPadSplitSums(sums, layout, hi, lo, copy, range.end, layout.pairs);
  }
}

// Pair words p and p + 1, the first for the low half and the second for the
// high half of the vector: two broadcasts from memory and a blend, none of
// which needs the shuffle port the multiply-adds' neighbours compete for.
VELBROOK_TARGET __m256i TwoPairWeights(const int32_t* pairWeights) {
  return _mm256_blend_epi32(_mm256_set1_epi32(pairWeights[0]), _mm256_set1_epi32(pairWeights[1]), 0xF0);
}

// The same from one 8-byte load and a permute across the halves: fewer
// loads, where a loop has only one load of data per step.
VELBROOK_TARGET __m256i TwoPairWeightsPermuted(const int32_t* pairWeights) {
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairWeights));
  return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(two), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

VELBROOK_TARGET __m256i LoadPairs(const int16_t* pairs) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
}

// Two columns' sums folded into one vector: each column's partial sums
// over even and odd pairs added, the first column's four channels in the
// low half, the second's in the high half.
VELBROOK_TARGET __m256i Fold(__m256i first, __m256i second) {
  return _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                          _mm256_permute2x128_si256(first, second, 0x31));
}

// A column: its first pair in the padded rows and its pair words.
struct Column {
  int32_t first;
  const int32_t* weights;
};

VELBROOK_TARGET Column ColumnAt(const int32_t* pairWeights, int32_t pairs, const int32_t* first, int32_t x) {
  return Column{first[x], pairWeights + static_cast<ptrdiff_t>(x) * pairs};
}

// Two columns' four channel sums over a padded row, four taps a step
// (`pairs` is even), folded as above. The sums take vpaddd even where
// vpdpwssd exists: each waits one cycle for the last instead of the
// multiply-add's latency, and with three steps a column at 200 % the fused
// form ran at 0.97 of this on an AMD Zen 5.
VELBROOK_TARGET __m256i TwoColumnSums(const int16_t* padded, int32_t pairs, Column a, Column b) {
  const int16_t* pairA = padded + a.first;
  const int16_t* pairB = padded + b.first;
  __m256i sumA = _mm256_setzero_si256(), sumB = sumA;
  for (int32_t p = 0; p < pairs; p += 2) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(p) * PairLanes;
    sumA = _mm256_add_epi32(sumA, _mm256_madd_epi16(LoadPairs(pairA + at), TwoPairWeightsPermuted(a.weights + p)));
    sumB = _mm256_add_epi32(sumB, _mm256_madd_epi16(LoadPairs(pairB + at), TwoPairWeightsPermuted(b.weights + p)));
  }
  return Fold(sumA, sumB);
}

// The split second pass of two columns: their 8-bit results in the low
// byte of each 32-bit lane, bounded to 0..255 by the caller's packing.
VELBROOK_TARGET __m256i TwoColumnResults(const int16_t* paddedHi, const int16_t* paddedLo, int32_t pairs,
                                       Column a, Column b) {
  __m256i hiA = _mm256_setzero_si256(), hiB = hiA, loA = hiA, loB = hiA;
  for (int32_t p = 0; p < pairs; p += 2) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(p) * PairLanes;
    const __m256i wA = TwoPairWeights(a.weights + p);
    const __m256i wB = TwoPairWeights(b.weights + p);
    hiA = MultiplyAdd(hiA, LoadPairs(paddedHi + a.first + at), wA);
    loA = MultiplyAdd(loA, LoadPairs(paddedLo + a.first + at), wA);
    hiB = MultiplyAdd(hiB, LoadPairs(paddedHi + b.first + at), wB);
    loB = MultiplyAdd(loB, LoadPairs(paddedLo + b.first + at), wB);
  }
  return SplitResult(Fold(hiA, hiB), Fold(loA, loB));
}

// Two columns at a time, each column's four lanes stored in column order
// (the next column's store overwrites the lanes beyond `channels`).
VELBROOK_TARGET void HorizontalToSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs,
                                    const int32_t* first, int32_t columns, int32_t channels,
                                    int32_t* out) {
  int32_t x = 0;
  for (; x + 2 <= columns; x += 2) {
    const __m256i sums = TwoColumnSums(padded, pairs, ColumnAt(pairWeights, pairs, first, x),
                                       ColumnAt(pairWeights, pairs, first, x + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * channels), Low(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x + 1) * channels), High(sums));
  }
  if (x < columns) {
    const Column last = ColumnAt(pairWeights, pairs, first, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * channels),
                     Low(TwoColumnSums(padded, pairs, last, last)));
  }
}

// Four columns' results, four bytes a column, as `channels` bytes a column
// at `at`: for RGB squeezed to 12 and stored as 8 and 4, for one channel
// each column's first byte gathered into 4.
VELBROOK_TARGET void StoreFourColumns(uint8_t* at, __m128i bytes, int32_t channels) {
  if (channels == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
  } else if (channels == 3) {
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i rgb = _mm_shuffle_epi8(bytes, squeeze);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), rgb);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(rgb, 8));
    std::memcpy(at + 8, &last, sizeof last);
  } else {
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int32_t samples = _mm_cvtsi128_si32(_mm_shuffle_epi8(bytes, gather));
    std::memcpy(at, &samples, sizeof samples);
  }
}

// Four columns at a time, their results packed to 16 bytes, four per
// column, and stored as above.
VELBROOK_TARGET void HorizontalToBytes(const int16_t* paddedHi, const int16_t* paddedLo,
                                     const int32_t* pairWeights, int32_t pairs, const int32_t* first,
                                     int32_t columns, int32_t channels, uint8_t* out) {
  int32_t x = 0;
  for (; x + 4 <= columns; x += 4) {
    const __m256i first2 = TwoColumnResults(paddedHi, paddedLo, pairs, ColumnAt(pairWeights, pairs, first, x),
                                            ColumnAt(pairWeights, pairs, first, x + 1));
    const __m256i second2 = TwoColumnResults(paddedHi, paddedLo, pairs,
                                             ColumnAt(pairWeights, pairs, first, x + 2),
                                             ColumnAt(pairWeights, pairs, first, x + 3));
    StoreFourColumns(out + static_cast<ptrdiff_t>(x) * channels, PackResults(first2, second2), channels);
  }
  for (; x < columns; ++x) {
    const Column column = ColumnAt(pairWeights, pairs, first, x);
    const __m128i result = Low(TwoColumnResults(paddedHi, paddedLo, pairs, column, column));
    const __m128i words = _mm_packs_epi32(result, result);
    const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + static_cast<ptrdiff_t>(x) * channels, &pixel, static_cast<size_t>(channels));
  }
}

const RowKernels kernels = {PadSamples, PadSplitSums, VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                            HorizontalToBytes};

}  // namespace loops256
}  // namespace

}  // namespace velbrook
