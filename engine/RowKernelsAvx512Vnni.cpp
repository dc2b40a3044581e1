// AVX-512 VNNI, chosen at run time on processors with AVX-512 F, BW, VL and
// VNNI: the same loops as the AVX-512 level, each 16-bit multiply-add and
// its sum in one vpdpwssd, in 512-bit vectors down and in 256-bit ones
// (VL's EVEX form) across.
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

RowKernels Avx512VnniTable() {
  RowKernels kernels = loops256::kernels;
  kernels.verticalToBytes = loops512::VerticalToBytes;
  return kernels;
}

const RowKernels avx512VnniKernels = Avx512VnniTable();

}  // namespace

const RowKernels& Avx512VnniRowKernels() { return avx512VnniKernels; }

}  // namespace velbrook
