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
  return static_cast<uint8_t>(sum < 0 ? 0 : ((sum >> 22) > 255 ? 255 : (sum >> 22)));
}

inline void ScalarVerticalFromBytes(const uint8_t* const* rows, const int32_t* weights,
                                           int32_t taps, size_t begin, size_t end, int32_t* out) {
  for (size_t i = begin; i < end; ++i) {
    int64_t sum = 0;
    for (int32_t j = 0; j < taps; ++j) sum += int64_t{weights[j]} * rows[j][i];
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

// The weight of tap k from a column's pair words.
inline int32_t PairedWeight(const int32_t* pairWeights, int32_t k) {
  const uint32_t word = static_cast<uint32_t>(pairWeights[k / 2]);
  return static_cast<int16_t>(static_cast<uint16_t>((k % 2 == 0) ? word : word >> 16));
}

inline void ScalarColumnSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs,
                             int32_t first, int64_t* sums) {
  for (int32_t lane = 0; lane < 4; ++lane) sums[lane] = 0;
  const int16_t* pixel = padded + static_cast<ptrdiff_t>(first) * 4;
  for (int32_t k = 0; k < 2 * pairs; ++k, pixel += 4) {
    const int64_t weight = PairedWeight(pairWeights, k);
    for (int32_t lane = 0; lane < 4; ++lane) sums[lane] += weight * pixel[lane];
  }
}

}  // namespace

}  // namespace velbrook
