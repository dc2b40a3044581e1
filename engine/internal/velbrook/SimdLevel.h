// The instruction sets the engine's fast path has loops for, and how its
// second pass reaches 8-bit results (RowKernels.h in the engine's sources
// says why there are two ways). Both are named in EvaluationOptions and in
// what a CResize reports about its evaluation.
#pragma once

#include <cstdint>

namespace velbrook {

// Avx512 stands for AVX-512 F and BW together; AvxVnni for AVX2 with
// AVX-VNNI; Avx512Vnni for AVX-512 F, BW, VL and VNNI together.
enum class SimdLevel : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3, AvxVnni = 4, Avx512Vnni = 5 };

// Every level, for whatever must try them all.
inline constexpr SimdLevel SimdLevels[] = {SimdLevel::Scalar, SimdLevel::Sse2,    SimdLevel::Avx2,
                                           SimdLevel::Avx512, SimdLevel::AvxVnni, SimdLevel::Avx512Vnni};

enum class SecondPass : int32_t { Direct, Split };

// Whether this processor runs the level's instructions.
bool SimdLevelAvailable(SimdLevel level);
// The fastest level this processor runs.
SimdLevel BestSimdLevel();

}  // namespace velbrook
