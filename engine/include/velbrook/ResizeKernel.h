// The kernel kinds of the resampler and the Bessel series the Kaiser window
// needs. The kernel functions themselves are members of Resampler
// (Resampler.h); they are evaluated only while weight tables are built, never
// per pixel.
#pragma once

#include <cstdint>

#include "velbrook/Export.h"

namespace velbrook {

enum class ResizeKernel : int32_t {
  Lanczos = 0,
  Blackman = 1,
  BlackmanHarris = 2,
  Kaiser = 3,
};

// Number of defined kinds: valid values are 0 to ResizeKernelCount - 1.
constexpr int32_t ResizeKernelCount = 4;

// I0(z), the modified Bessel function of the first kind and order zero, by its
// power series: the sum over k of (z*z/4)^k / (k!)^2, stopped at the first
// term of 1e-7 or less (that term is not added).
VELBROOK_API double BesselI0(double z);

}  // namespace velbrook
