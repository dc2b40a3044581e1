// The inner loops of the fast evaluation path, one table per instruction
// set. Each is a plain weighted sum over integer lanes; which rows or
// columns it combines, and in which order the passes run, is decided by
// FastPath. The scalar table is portable; SSE2, AVX2, AVX-512 and the two
// VNNI ones exist on x86-64.
//
// Exactness. The SIMD loops multiply and add 32-bit lanes modulo 2^32, or
// use the 16-bit multiply-add (pmaddwd), which multiplies two pairs of
// signed 16-bit lanes and adds each pair's two products into one 32-bit
// lane. That pair sum is exact unless it reaches 2^31, which takes both
// pairs' factors at -2^15; the weights never are (|w| <= 2^15 - 1, below),
// so none of its three uses can overflow:
//  - an 8-bit sample times a weight: each product below 255 x 2^15 < 2^23,
//    the pair below 2^24;
//  - a hi part (below) times a weight: |hi| <= 2^15 and |w| < 2^15, so
//    each product is below 2^30 and the pair below 2^31;
//  - a lo part, 0 to 2047, times a weight: the pair below 2^27.
// The 32-bit accumulators add those pair sums modulo 2^32. Integer
// addition is associative, so any order of summation gives the exact sum
// whenever that sum itself fits in 32 bits, however the partial sums wrap.
// FastPath proves at construction that every sum a loop returns fits:
//  - every weight fits 16 bits (|w| <= 32767);
//  - a first-pass sum is at most 255 x (largest sum of |weights| on its
//    axis), checked against 2^26, so that its hi part below fits 16 bits;
//  - a second-pass sum "direct" is at most 255 x (Px Py + Nx Ny) and at
//    least -255 x (Px Ny + Nx Py), P and N being the largest sums of a
//    record's positive and negative weights (FastPath.cpp says why);
//    where that bound fails, the second pass runs "split": each first-pass
//    sum h is cut into hi = h >> 11 and lo = h & 2047 (h = 2048 hi + lo),
//    and A = sum(w x hi), B = sum(w x lo) are both small. With the exact
//    sum S = 2048 A + B, floor(S / 2^22) = (A + (B >> 11)) >> 11, because
//    the bits dropped by each shift cannot carry into the next. Across a
//    row the second pass always runs split: hi and lo fit 16 bits, so it
//    is all 16-bit multiply-adds, faster than 32-bit products.
// The margins, for the render step's "normal" kernels (beta 10, base
// radius 4, or 6 when enlarging) on a 6000 x 4000 image, the same scale on
// both axes: the largest sums of |weights| of a record are 3095 (200 %) to
// 3610 (25 %), the positive weights exceeding 2048 by what the negative
// lobes take away (523 to 782), and both count. A first-pass sum is then
// below 255 x 3610 < 2^20, 64 times inside its bound; split, A is below
// 3610 x 2^9 < 2^21 and B below 3610 x 2047 < 2^23, far inside 2^31; the
// direct bound is met at 200 % (0.82 of 2^31) and 50 % (0.92) but not at
// 25 % (1.02), whose reduction runs vertical first and its second pass
// split anyway. A first-pass sum has about 20 bits and a weight 12, so a
// product of the second pass takes two 16-bit lanes (hi and lo) or one
// 32-bit lane whichever way it is multiplied.
// The scalar loops use 64 bits and need neither bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FixedPoint.h"
#include "velbrook/SimdLevel.h"

namespace velbrook {

// Padded rows are laid out in the order the 16-bit multiply-add takes them:
// pixel pairs, each pair 8 int16 lanes holding channel c of its two pixels
// side by side, [c0 c0' c1 c1' c2 c2' c3 c3'] (c3 is 0 for RGB, c1 to c3
// for one channel), so that one pmaddwd against a pair of weights gives the
// four channels' sums of two taps. Padded pixel P holds source column
// P - padLeft clamped into the source, as the literal evaluation reads it:
// the edge pixels repeat outwards, every pixel beyond the right edge
// included. A row has two copies: pair q of copy o holds padded pixels
// o + 2q and o + 2q + 1, so a column whose first tap is odd starts on a
// whole pair of copy 1; only the copies some column reads are written.
// `first` gives each output column's first pair as an int16 offset into the
// row. `pairWeights` holds, per column, `pairs` words (an even count), word
// p carrying the weights of taps 2p and 2p + 1 as its low and high 16 bits,
// zero beyond the column's taps.
struct PadLayout {
  int32_t width;     // source pixels in a row
  int32_t channels;  // 1, 3 or 4 samples (or sums) per source pixel
  int32_t padLeft;   // padded pixels before source column 0
  int32_t pairs;     // pairs in each copy; copy o starts at int16 o x pairs x 8
  bool copies[2];    // which copies are written
};

constexpr int32_t PairLanes = 8;

struct RowKernels {
  // A source row of 8-bit samples as a padded row.
  void (*padSamples)(const uint8_t* row, const PadLayout& layout, int16_t* padded);
  // A row of first-pass sums (each of magnitude below 2^26) as two padded
  // rows: hi = sum >> 11 and lo = sum & 2047, the split described above.
  void (*padSplitSums)(const int32_t* sums, const PadLayout& layout, int16_t* hi,
                       int16_t* lo);
  // out[i] = sum over j of w[j] x rows[j][i], for i < count (taps even),
  // the weights given as pair words like a column's: word p carries w[2p]
  // and w[2p + 1], ready to be broadcast from memory.
  void (*verticalFromBytes)(const uint8_t* const* rows, const int32_t* pairWeights,
                            int32_t taps, size_t count, int32_t* out);
  // out[i] = the 8-bit result of the sum over j of weights[j] x rows[j][i].
  void (*verticalToBytes)(const int32_t* const* rows, const int32_t* weights,
                          int32_t taps, size_t count, SecondPass mode,
                          uint8_t* out);
  // For each column x < columns: the lane sums over its taps of weight x
  // padded lane; the first `channels` lanes are stored at out + x * channels,
  // and up to 4 lanes may be written there (the caller leaves room after
  // the last column).
  void (*horizontalToSums)(const int16_t* padded, const int32_t* pairWeights,
                           int32_t pairs, const int32_t* first, int32_t columns,
                           int32_t channels, int32_t* out);
  // The split second pass across: the padded rows hold hi and lo of each
  // first-pass sum; exactly `channels` result bytes per column.
  void (*horizontalToBytes)(const int16_t* paddedHi, const int16_t* paddedLo,
                            const int32_t* pairWeights, int32_t pairs,
                            const int32_t* first, int32_t columns,
                            int32_t channels, uint8_t* out);
};

const RowKernels& ScalarRowKernels();
#if defined(__x86_64__) || defined(_M_X64)
const RowKernels& Sse2RowKernels();
const RowKernels& Avx2RowKernels();
const RowKernels& Avx512RowKernels();
const RowKernels& AvxVnniRowKernels();
const RowKernels& Avx512VnniRowKernels();
#endif

// The table of a level; only for an available one.
const RowKernels& RowKernelsFor(SimdLevel level);

}  // namespace velbrook
