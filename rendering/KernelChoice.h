// The kernel a resize through the module uses: the sharpness levels a script
// names, and the base radius and Kaiser window each picks for a width ratio.
// The module's render step decides with it, and so do the command line and
// the Python module when they resize an alpha plane beside the module's
// colour, which must share its kernel. Knows nothing of the host.
#pragma once

#include <cstdint>

namespace velbrook {

// The levels as the scripting event's four-character codes, the first
// character in the most significant byte; the scripting vocabulary
// (ScriptingCodes.h) hands them on.
constexpr uint32_t SharpnessSmoother = 0x536D7468;  // "Smth"
constexpr uint32_t SharpnessNormal = 0x4E726D6C;    // "Nrml"
constexpr uint32_t SharpnessSharper = 0x53727072;   // "Srpr"

// Radius and window chosen for a sharpness level and width ratio; the kernel
// is always the Kaiser-windowed sinc.
struct KernelChoice {
  int32_t baseRadius;
  double kaiserBeta;
};

// The new width relative to the captured width in whole percent, in single
// precision and truncated toward zero. capturedWidth must be at least 1.
int32_t WidthPercent(int32_t newWidth, int32_t capturedWidth);

// The kernel for a sharpness code (one of the three above, or any other).
KernelChoice ChooseKernel(uint32_t sharpness, int32_t percent);

}  // namespace velbrook
