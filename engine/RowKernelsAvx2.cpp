// The 256-bit loops with AVX2, chosen at run time on processors that have
// it: each 16-bit multiply-add (vpmaddwd) added to its sum by vpaddd.
#include <immintrin.h>

#define VELBROOK_TARGET __attribute__((target("avx2")))

namespace velbrook {
namespace {

VELBROOK_TARGET inline __m256i MultiplyAdd(__m256i sum, __m256i a, __m256i b) {
  return _mm256_add_epi32(sum, _mm256_madd_epi16(a, b));
}

}  // namespace
}  // namespace velbrook

#include "RowKernels256.h"

namespace velbrook {

const RowKernels& Avx2RowKernels() { return loops256::kernels; }

}  // namespace velbrook
