// The portable inner loops, in 64 bits: exact for any weights, so they need
// no overflow argument (the split row is joined back as 2048 hi + lo). They
// also run the tails the SIMD loops leave.
#include "RowKernelScalar.h"

namespace velbrook {

namespace {

// Starting at sample 0 makes the shared helper do the whole row; the SIMD loops call it with the
// index where their last full block ended.
void VerticalFromBytes(const uint8_t* const* rows, const int32_t* pairWeights, int32_t taps,
                       size_t count, int32_t* out) {
  ScalarVerticalFromBytes(rows, pairWeights, taps, 0, count, out);
}

// The SecondPass argument goes unnamed because the 64-bit sums need no split, so both modes run
// the same loop.
void VerticalToBytes(const int32_t* const* rows, const int32_t* weights, int32_t taps,
                     size_t count, SecondPass, uint8_t* out) {
  ScalarVerticalToBytes(rows, weights, taps, 0, count, out);
}

void HorizontalToSums(const int16_t* padded, const int32_t* pairWeights, int32_t pairs,
                      const int32_t* first, int32_t columns, int32_t channels, int32_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    int64_t sums[4];
    ScalarColumnSums(padded, pairWeights + static_cast<ptrdiff_t>(x) * pairs, pairs, first[x], sums);
    // There is room for four lanes but only the first `channels` are stored, so with 3 channels
    // column 1 starts at out[3].
    for (int32_t lane = 0; lane < channels; ++lane) {
      out[static_cast<ptrdiff_t>(x) * channels + lane] = static_cast<int32_t>(sums[lane]);
    }
  }
}

void HorizontalToBytes(const int16_t* paddedHi, const int16_t* paddedLo, const int32_t* pairWeights,
                       int32_t pairs, const int32_t* first, int32_t columns, int32_t channels,
                       uint8_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t* weights = pairWeights + static_cast<ptrdiff_t>(x) * pairs;
    int64_t hi[4];
    int64_t lo[4];
    ScalarColumnSums(paddedHi, weights, pairs, first[x], hi);
    ScalarColumnSums(paddedLo, weights, pairs, first[x], lo);
    for (int32_t lane = 0; lane < channels; ++lane) {
      // A multiply rather than a shift, because hi can be negative. With a single weight of 1, a
      // value of -1 splits into hi -1 and lo 2047, and -1 * 2048 + 2047 gives back -1.
      out[static_cast<ptrdiff_t>(x) * channels + lane] = BoundResult(hi[lane] * (int64_t{1} << LoBits) + lo[lane]);
    }
  }
}

const RowKernels scalarKernels = {ScalarPadRow, ScalarSplitRow, VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                                  HorizontalToBytes};

}  // namespace

const RowKernels& ScalarRowKernels() { return scalarKernels; }

}  // namespace velbrook
