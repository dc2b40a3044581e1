// Which inner loops this processor can run, asked once at run time: the
// module runs on machines nobody here has seen, so nothing is assumed from
// how it was compiled.
#include "RowKernels.h"

namespace velbrook {

bool SimdLevelAvailable(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar:
      return true;
#if defined(__x86_64__) || defined(_M_X64)
    case SimdLevel::Sse2:
      return true;  // part of x86-64 itself
    case SimdLevel::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
      // As for AVX2, the test covers the operating system's saving of the
      // registers as well as the processor.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw");
#else
    default:
      return false;
#endif
  }
  return false;
}

SimdLevel BestSimdLevel() {
  static const SimdLevel best = SimdLevelAvailable(SimdLevel::Avx512) ? SimdLevel::Avx512
                                : SimdLevelAvailable(SimdLevel::Avx2) ? SimdLevel::Avx2
                                : SimdLevelAvailable(SimdLevel::Sse2) ? SimdLevel::Sse2
                                                                      : SimdLevel::Scalar;
  return best;
}

const RowKernels& RowKernelsFor(SimdLevel level) {
  switch (level) {
#if defined(__x86_64__) || defined(_M_X64)
    case SimdLevel::Sse2:
      return Sse2RowKernels();
    case SimdLevel::Avx2:
      return Avx2RowKernels();
    case SimdLevel::Avx512:
      return Avx512RowKernels();
#endif
    default:
      return ScalarRowKernels();
  }
}

}  // namespace velbrook
