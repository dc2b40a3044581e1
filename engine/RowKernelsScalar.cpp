// The portable inner loops, in 64 bits: exact for any weights, so they need
// no overflow argument. They also run the tails the SIMD loops leave.
#include <algorithm>
#include <cstring>

#include "RowKernelScalar.h"

namespace {

void VerticalFromBytes(const uint8_t* const* rows, const int32_t* weights, int32_t taps,
                       size_t count, int32_t* out) {
  ScalarVerticalFromBytes(rows, weights, taps, 0, count, out);
}

void VerticalToBytes(const int32_t* const* rows, const int32_t* weights, int32_t taps,
                     size_t count, SecondPass, uint8_t* out) {
  ScalarVerticalToBytes(rows, weights, taps, 0, count, out);
}

void HorizontalToSums(const int32_t* padded, const int32_t* weights, const int32_t* first,
                      int32_t taps, int32_t columns, int32_t channels, int32_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    int64_t sums[4];
    ScalarColumnSums(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps, sums);
    for (int32_t lane = 0; lane < channels; ++lane) {
      out[static_cast<ptrdiff_t>(x) * channels + lane] = static_cast<int32_t>(sums[lane]);
    }
  }
}

void HorizontalToBytes(const int32_t* padded, const int32_t* weights, const int32_t* first,
                       int32_t taps, int32_t columns, int32_t channels, SecondPass,
                       uint8_t* out) {
  for (int32_t x = 0; x < columns; ++x) {
    int64_t sums[4];
    ScalarColumnSums(padded, weights + static_cast<ptrdiff_t>(x) * taps, first[x], taps, sums);
    for (int32_t lane = 0; lane < channels; ++lane) {
      out[static_cast<ptrdiff_t>(x) * channels + lane] = BoundResult(sums[lane]);
    }
  }
}

const RowKernels scalarKernels = {VerticalFromBytes, VerticalToBytes, HorizontalToSums,
                                  HorizontalToBytes};

}  // namespace

const RowKernels& ScalarRowKernels() { return scalarKernels; }
