// The instruction sets the engine's fast path has loops for, and how its
// second pass reaches 8-bit results (RowKernels.h in the engine's sources
// says why there are two ways). Both are named in EvaluationOptions and in
// what a CResize reports about its evaluation.
#pragma once

#include <cstdint>

namespace velbrook {

// Avx512 stands for AVX-512 F and BW together.
enum class SimdLevel : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

enum class SecondPass : int32_t { Direct, Split };

// Whether this processor runs the level's instructions.
bool SimdLevelAvailable(SimdLevel level);
// The fastest level this processor runs.
SimdLevel BestSimdLevel();

}  // namespace velbrook
