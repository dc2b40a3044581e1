// Which inner loops this processor can run, asked once at run time: the
// module runs on machines nobody here has seen, so nothing is assumed from
// how it was compiled.
#include "RowKernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace velbrook {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// The compilers' run-time test covers the operating system's saving of the
// vector registers as well as the processor; AVX-VNNI, which not every
// compiler's test names, is read from CPUID leaf 7, subleaf 1 (EAX bit 4),
// beside AVX2's test for the registers it shares.
bool HasAvxVnni() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 4)) != 0;
}

bool Supports(SimdLevel level) {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw");
  switch (level) {
    case SimdLevel::Sse2:
      return true;  // part of x86-64 itself
    case SimdLevel::Avx2:
      return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
      return avx512;
    case SimdLevel::AvxVnni:
      return __builtin_cpu_supports("avx2") && HasAvxVnni();
    case SimdLevel::Avx512Vnni:
      return avx512 && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    default:
      return false;
  }
}
#endif

}  // namespace

bool SimdLevelAvailable(SimdLevel level) {
  if (level == SimdLevel::Scalar) return true;
#if defined(__x86_64__) || defined(_M_X64)
  return Supports(level);
#else
  return false;
#endif
}

SimdLevel BestSimdLevel() {
  static const SimdLevel best = [] {
    const SimdLevel fastestFirst[] = {SimdLevel::Avx512Vnni, SimdLevel::Avx512, SimdLevel::AvxVnni,
                                      SimdLevel::Avx2, SimdLevel::Sse2};
    for (SimdLevel level : fastestFirst) {
      if (SimdLevelAvailable(level)) return level;
    }
    return SimdLevel::Scalar;
  }();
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
    case SimdLevel::AvxVnni:
      return AvxVnniRowKernels();
    case SimdLevel::Avx512Vnni:
      return Avx512VnniRowKernels();
#endif
    default:
      return ScalarRowKernels();
  }
}

}  // namespace velbrook
