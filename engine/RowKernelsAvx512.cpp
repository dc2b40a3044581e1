// AVX-512 (F and BW), chosen at run time on processors that have both: the
// 512-bit second pass down (RowKernels512.h), the AVX2 loops for the rest.
#include <immintrin.h>

#define VELBROOK_TARGET __attribute__((target("avx512f,avx512bw")))

namespace velbrook {
namespace {

VELBROOK_TARGET inline __m512i MultiplyAdd512(__m512i sum, __m512i a, __m512i b) {
  return _mm512_add_epi32(sum, _mm512_madd_epi16(a, b));
}

}  // namespace
}  // namespace velbrook

#include "RowKernels512.h"

namespace velbrook {
namespace {

RowKernels Avx512Table() {
  RowKernels kernels = Avx2RowKernels();
  kernels.verticalToBytes = loops512::VerticalToBytes;
  return kernels;
}

const RowKernels avx512Kernels = Avx512Table();

}  // namespace

const RowKernels& Avx512RowKernels() { return avx512Kernels; }

}  // namespace velbrook
