// The 256-bit loops with AVX-VNNI, chosen at run time on processors that
// have it with AVX2: each 16-bit multiply-add and its sum in one vpdpwssd
// (the VEX form, which needs no AVX-512).
#include <immintrin.h>

#define VELBROOK_TARGET __attribute__((target("avx2,avxvnni")))

namespace velbrook {
namespace {

VELBROOK_TARGET inline __m256i MultiplyAdd(__m256i sum, __m256i a, __m256i b) {
  return _mm256_dpwssd_avx_epi32(sum, a, b);
}

}  // namespace
}  // namespace velbrook

#include "RowKernels256.h"

namespace velbrook {

const RowKernels& AvxVnniRowKernels() { return loops256::kernels; }

}  // namespace velbrook
