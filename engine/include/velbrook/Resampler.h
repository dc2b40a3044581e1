// Resampler: resamples an image of interleaved 8-bit samples (1, 3 or 4 per
// pixel) to new pixel dimensions with a windowed-sinc kernel in fixed-point
// integers. The interface of libvelbrook: the plan lives behind one pointer,
// so the engine may change it without breaking a program compiled against
// this header.
//
// The constructor plans: geometry, kernel evaluations and integer weight
// tables. ComputeRow executes: it reads the plan and writes one of two
// scratch sets and the caller's row, so two threads may evaluate rows at the
// same time, each on its own set. Which rows go to which thread is the
// caller's choice; every schedule gives the same bytes.
//
// Not for: owning the source (the caller keeps it valid and unchanged for the
// object's lifetime), colour management, or any other sample depth.
#pragma once

#include <cstdint>
#include <memory>

#include "velbrook/Export.h"
#include "velbrook/ResizeKernel.h"

namespace velbrook {

class CResize;

class VELBROOK_API Resampler {
 public:
  // Throws std::invalid_argument for sizes or a radius below 1, channels
  // other than 1, 3 or 4, or a kernel that is not a ResizeKernel; the standard
  // exceptions when memory runs out. VELBROOK_LITERAL=1 in the environment
  // evaluates each pixel by itself, as the evaluation is defined (the same
  // bytes, slower).
  Resampler(int32_t srcWidth, int32_t srcHeight, const uint8_t* srcPixels,
            int32_t dstWidth, int32_t dstHeight, int32_t baseRadius,
            int32_t channels, ResizeKernel kernel, double kaiserBeta);
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  ~Resampler();

  // Writes output row `row` (0 <= row < DstHeight()): exactly DstRowBytes()
  // bytes at `out`. scratchSet 1 selects scratch set 1, any other value set
  // 2. Calls that overlap in time must use different sets.
  void ComputeRow(uint8_t* out, int32_t row, int32_t scratchSet);

  int32_t DstWidth() const;
  int32_t DstHeight() const;
  int32_t Channels() const;
  int32_t DstRowBytes() const;  // DstWidth() x Channels()

  // The kernels: pure functions of their arguments, zero for |x| >= a.
  static double LanczosKernel(int32_t a, double x);
  static double BlackmanKernel(int32_t a, double x);
  static double BlackmanHarrisKernel(int32_t a, double x);
  static double KaiserKernel(int32_t a, double x, double beta, double i0Beta);

 private:
  std::unique_ptr<CResize> plan_;
};

}  // namespace velbrook
