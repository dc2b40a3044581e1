// AVX-512 VNNI, chosen at run time on processors with AVX-512 F, BW, VL and
// VNNI: each 16-bit multiply-add and its sum in one vpdpwssd, the second
// pass down (RowKernels512.h) and the split pass across in 512-bit vectors,
// the rest the 256-bit loops in VL's EVEX form. An AMD Zen 5 runs 512-bit
// vectors at full width and clock, unlike the Skylake-SP that kept the
// AVX-512 level's other loops at 256 bits; the split pass across was faster
// there in 512 bits, the passes from the bytes were not (bench/README.md).
#include <immintrin.h>

#define VELBROOK_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace velbrook {
namespace {

VELBROOK_TARGET inline __m256i MultiplyAdd(__m256i sum, __m256i a, __m256i b) {
  return _mm256_dpwssd_epi32(sum, a, b);
}

VELBROOK_TARGET inline __m512i MultiplyAdd512(__m512i sum, __m512i a, __m512i b) {
  return _mm512_dpwssd_epi32(sum, a, b);
}

}  // namespace
}  // namespace velbrook

#include "RowKernels256.h"
#include "RowKernels512.h"

namespace velbrook {
namespace {

// The split pass across, four columns a step: each column's pairs four at a
// time, pair L of a step in 128-bit lane L, so eight taps of a column are
// one load and one vpdpwssd for its hi parts and the same for its lo parts.
// Where `pairs` is not a multiple of four the last step takes two, its loads
// masked so that nothing past the column's pairs is read. Columns left after
// the last four take the 256-bit loop. (The passes from the bytes stay
// 256-bit: across, four columns of three steps of two pairs each, one of
// them half empty, ran at 0.73 of the 256-bit loop's rate; down, 64 samples
// a step, at 0.98 to 1.02 of it; bench/README.md.)

// Four pair words, word L spread over lane L; `words` masks those loaded.
VELBROOK_TARGET __m512i FourPairWeights(const int32_t* pairWeights, __mmask16 words) {
  const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  return _mm512_permutexvar_epi32(spread, _mm512_maskz_loadu_epi32(words, pairWeights));
}

using loops256::Column;

// Lane L of hi[c] (lo[c]) gets column c's sums over pairs L, L + 4, ... of
// the hi (lo) row; the loops are unrolled so that the sums stay in
// registers.
VELBROOK_TARGET void FourColumnSums(const int16_t* paddedHi, const int16_t* paddedLo, int32_t pairs,
                                    const Column (&four)[4], __m512i (&hi)[4], __m512i (&lo)[4]) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) hi[c] = lo[c] = _mm512_setzero_si512();
  int32_t p = 0;
  for (; p + 4 <= pairs; p += 4) {
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const __m512i w = FourPairWeights(four[c].weights + p, 0xF);
      const ptrdiff_t at = four[c].first + static_cast<ptrdiff_t>(p) * PairLanes;
      hi[c] = _mm512_dpwssd_epi32(hi[c], _mm512_loadu_si512(static_cast<const void*>(paddedHi + at)), w);
      lo[c] = _mm512_dpwssd_epi32(lo[c], _mm512_loadu_si512(static_cast<const void*>(paddedLo + at)), w);
    }
  }
  if (p == pairs) return;
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const __m512i w = FourPairWeights(four[c].weights + p, 0x3);
    const ptrdiff_t at = four[c].first + static_cast<ptrdiff_t>(p) * PairLanes;
    hi[c] = _mm512_dpwssd_epi32(hi[c], _mm512_maskz_loadu_epi32(0x00FF, paddedHi + at), w);
    lo[c] = _mm512_dpwssd_epi32(lo[c], _mm512_maskz_loadu_epi32(0x00FF, paddedLo + at), w);
  }
}

// Each column's four lanes added: column c's four channel sums in lane c.
VELBROOK_TARGET __m512i FoldFour(const __m512i (&sums)[4]) {
  const __m512i first = _mm512_add_epi32(_mm512_shuffle_i32x4(sums[0], sums[1], 0x44),
                                         _mm512_shuffle_i32x4(sums[0], sums[1], 0xEE));
  const __m512i second = _mm512_add_epi32(_mm512_shuffle_i32x4(sums[2], sums[3], 0x44),
                                          _mm512_shuffle_i32x4(sums[2], sums[3], 0xEE));
  return _mm512_add_epi32(_mm512_shuffle_i32x4(first, second, 0x88), _mm512_shuffle_i32x4(first, second, 0xDD));
}

VELBROOK_TARGET void HorizontalToBytes(const int16_t* paddedHi, const int16_t* paddedLo,
                                       const int32_t* pairWeights, int32_t pairs, const int32_t* first,
                                       int32_t columns, int32_t channels, uint8_t* out) {
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 4 <= columns; x += 4) {
    Column four[4];
    for (int32_t c = 0; c < 4; ++c) four[c] = loops256::ColumnAt(pairWeights, pairs, first, x + c);
    __m512i hi[4], lo[4];
    FourColumnSums(paddedHi, paddedLo, pairs, four, hi, lo);
    const __m512i result = loops512::SplitResult(FoldFour(hi), FoldFour(lo));
    const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(result, _mm512_setzero_si512()));
    uint8_t* at = out + static_cast<ptrdiff_t>(x) * channels;
    if (channels == 3) {
      _mm_mask_storeu_epi8(at, 0x0FFF, _mm_shuffle_epi8(bytes, squeeze));
    } else {
      loops256::StoreFourColumns(at, bytes, channels);
    }
  }
  loops256::HorizontalToBytes(paddedHi, paddedLo, pairWeights + static_cast<ptrdiff_t>(x) * pairs, pairs,
                              first + x, columns - x, channels, out + static_cast<ptrdiff_t>(x) * channels);
}

RowKernels Avx512VnniTable() {
  RowKernels kernels = loops256::kernels;
  kernels.verticalToBytes = loops512::VerticalToBytes;
  kernels.horizontalToBytes = HorizontalToBytes;
  return kernels;
}

const RowKernels avx512VnniKernels = Avx512VnniTable();

}  // namespace

const RowKernels& Avx512VnniRowKernels() { return avx512VnniKernels; }

}  // namespace velbrook
