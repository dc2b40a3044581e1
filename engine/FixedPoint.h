// The engine's fixed-point budget, decided once: the literal evaluation, the
// fast path's plan and every instruction set's loops take their bits from
// here.
//
// A weight has 11 fractional bits (WeightOne = 1.0); a sample has 8 integer
// bits. A horizontal sum, sample x weight summed over the taps, is at most
// 255 x (sum of |weights|): with the sum of |weights| near WeightOne
// (slightly more where negative lobes exist) that is about 2^19 to 2^20,
// comfortably a 32-bit value. The vertical pass multiplies those sums by
// weights of the same 11 bits, so the result carries 22 fractional bits and
// its magnitude reaches 255 x (sum |wx|) x (sum |wy|): about 2^30 for a
// smooth image, but above 2^31 where bright and dark pixels follow the signs
// of the weights of a wide kernel with strong negative lobes. The second
// pass therefore accumulates in 64 bits; the shift by ResultShift and the
// bound to 0..255 happen on the 64-bit value. (The fast path reaches the
// same values in 32 bits where it can prove them: RowKernels.h.)
#pragma once

#include <cstdint>

namespace velbrook {

constexpr int32_t WeightBits = 11;
constexpr int32_t WeightOne = 1 << WeightBits;
constexpr int32_t ResultShift = 2 * WeightBits;

// The split second pass (RowKernels.h) cuts a first-pass sum h into
// hi = h >> LoBits and lo = h & LoMask. Cutting at the weight's own bits
// makes both shifts of its result equal: floor(S / 2^ResultShift) =
// (A + (B >> LoBits)) >> LoBits.
constexpr int32_t LoBits = WeightBits;
constexpr int32_t LoMask = (1 << LoBits) - 1;
static_assert(2 * LoBits == ResultShift, "the split's two shifts make the result's");

}  // namespace velbrook
