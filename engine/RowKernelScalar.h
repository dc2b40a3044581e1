// Scalar pieces shared by every instruction set's loops: the 64-bit sums
// and the final bound, used whole by the scalar table and for the tails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RowKernels.h"

namespace velbrook {

// Internal linkage: each instruction set's translation unit gets its own
// copy, so no copy compiled for a wider instruction set can be shared with
// code that runs on any processor.
namespace {

// The 8-bit result of a sum with 22 fractional bits: floor division by
// 2^22, then bounded to 0..255.
inline uint8_t BoundResult(int64_t sum) {
  return static_cast<uint8_t>(sum < 0 ? 0 : ((sum >> ResultShift) > 255 ? 255 : (sum >> ResultShift)));
}

// The weight of tap k from pair words (a column's or a row's).
inline int32_t PairedWeight(const int32_t* pairWeights, int32_t k) {
  const uint32_t word = static_cast<uint32_t>(pairWeights[k / 2]);
  return static_cast<int16_t>(static_cast<uint16_t>((k % 2 == 0) ? word : word >> 16));
}

inline void ScalarVerticalFromBytes(const uint8_t* const* rows, const int32_t* pairWeights,
                                    int32_t taps, size_t begin, size_t end, int32_t* out) {
  for (size_t i = begin; i < end; ++i) {
    int64_t sum = 0;
    for (int32_t j = 0; j < taps; ++j) sum += int64_t{PairedWeight(pairWeights, j)} * rows[j][i];
    out[i] = static_cast<int32_t>(sum);
  }
}

inline void ScalarVerticalToBytes(const int32_t* const* rows, const int32_t* weights,
                                         int32_t taps, size_t begin, size_t end, uint8_t* out) {
  for (size_t i = begin; i < end; ++i) {
    int64_t sum = 0;
    for (int32_t j = 0; j < taps; ++j) sum += int64_t{weights[j]} * rows[j][i];
    out[i] = BoundResult(sum);
  }
}

// One column's four lane sums over a padded row, its first pair at `first`.
inline void ScalarColumnSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs,
                             int32_t first, int64_t* sums) {
  for (int32_t lane = 0; lane < 4; ++lane) sums[lane] = 0;
  const int16_t* pair = padded + first;
  for (int32_t p = 0; p < pairs; ++p, pair += PairLanes) {
    const int64_t even = PairedWeight(pairWeights, 2 * p);
    const int64_t odd = PairedWeight(pairWeights, 2 * p + 1);
    for (int32_t lane = 0; lane < 4; ++lane) sums[lane] += even * pair[2 * lane] + odd * pair[2 * lane + 1];
  }
}

// The source pixel of pair q's first pixel in copy o (its second is the
// next one), before clamping.
inline int32_t PairSource(const PadLayout& layout, int32_t copy, int32_t q) {
  return copy + 2 * q - layout.padLeft;
}

// Pairs q0 <= q < q1 of one copy: `store(lane index, source column, channel)`
// writes the value of that source sample into the int16 lane, or 0 for a
// lane beyond the image's channels.
template <typename Store>
inline void ScalarPadPairs(const PadLayout& layout, int32_t copy, int32_t q0, int32_t q1, Store store) {
  const size_t base = static_cast<size_t>(copy) * static_cast<size_t>(layout.pairs) * PairLanes;
  for (int32_t q = q0; q < q1; ++q) {
    for (int32_t half = 0; half < 2; ++half) {
      int32_t column = PairSource(layout, copy, q) + half;
      column = column < 0 ? 0 : (column >= layout.width ? layout.width - 1 : column);
      for (int32_t lane = 0; lane < 4; ++lane) {
        store(base + static_cast<size_t>(q) * PairLanes + static_cast<size_t>(2 * lane + half), column, lane);
      }
    }
  }
}

// The first pair of a copy whose first pixel is source column `lowest` or
// further right.
inline int32_t FirstPairFrom(const PadLayout& layout, int32_t copy, int32_t lowest) {
  const int32_t doubled = lowest + layout.padLeft - copy;
  return doubled <= 0 ? 0 : (doubled + 1) / 2;
}

// Both pads through `store`, for pairs of each written copy from q0 to q1;
// the SIMD tables write the pairs between and call these for the edges.
inline void ScalarPadSamples(const uint8_t* row, const PadLayout& layout, int16_t* padded, int32_t copy,
                             int32_t q0, int32_t q1) {
  const size_t channels = static_cast<size_t>(layout.channels);
  ScalarPadPairs(layout, copy, q0, q1, [&](size_t at, int32_t column, int32_t lane) {
    padded[at] = static_cast<size_t>(lane) < channels ? row[static_cast<size_t>(column) * channels +
                                                            static_cast<size_t>(lane)]
                                                      : 0;
  });
}

inline void ScalarPadSplitSums(const int32_t* sums, const PadLayout& layout, int16_t* hi, int16_t* lo,
                               int32_t copy, int32_t q0, int32_t q1) {
  const size_t channels = static_cast<size_t>(layout.channels);
  ScalarPadPairs(layout, copy, q0, q1, [&](size_t at, int32_t column, int32_t lane) {
    const int32_t sum = static_cast<size_t>(lane) < channels
                            ? sums[static_cast<size_t>(column) * channels + static_cast<size_t>(lane)]
                            : 0;
    hi[at] = static_cast<int16_t>(sum >> LoBits);
    lo[at] = static_cast<int16_t>(sum & LoMask);
  });
}

// The whole pads, every written copy, for the tables without SIMD pads.
inline void ScalarPadRow(const uint8_t* row, const PadLayout& layout, int16_t* padded) {
  for (int32_t copy = 0; copy < 2; ++copy) {
    if (layout.copies[copy]) ScalarPadSamples(row, layout, padded, copy, 0, layout.pairs);
  }
}

inline void ScalarSplitRow(const int32_t* sums, const PadLayout& layout, int16_t* hi, int16_t* lo) {
  for (int32_t copy = 0; copy < 2; ++copy) {
    if (layout.copies[copy]) ScalarPadSplitSums(sums, layout, hi, lo, copy, 0, layout.pairs);
  }
}

}  // namespace

}  // namespace velbrook
