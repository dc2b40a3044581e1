// The engine run over a whole image with the module's row schedule
// (BandSchedule.h).
#pragma once

#include <cstdint>
#include <vector>

#include "velbrook/Resampler.h"

namespace velbrook {

struct EngineKernel {
  ResizeKernel kind = ResizeKernel::Kaiser;
  int32_t baseRadius = 4;
  double kaiserBeta = 10.0;
};

// `source` holds width x height pixels of `channels` (1, 3 or 4) samples;
// the result dstWidth x dstHeight of the same. Throws std::invalid_argument
// for what the engine refuses.
std::vector<uint8_t> EngineResample(const uint8_t* source, int32_t width,
                                    int32_t height, int32_t channels,
                                    int32_t dstWidth, int32_t dstHeight,
                                    const EngineKernel& kernel);

// The rows of a plane (width x height samples of one channel: an alpha
// plane) resampled to dstWidth x dstHeight, one sample a pixel, each
// evaluated when it is asked for, in any order, with the bytes of a whole
// resample: so the result is never held whole, only the plane (taken by
// value and held), whichever of the two is larger. Rows are asked for by
// one thread at a time.
class ResampledPlaneRows {
 public:
  // Throws std::invalid_argument for a plane of another size, and what
  // the engine throws.
  ResampledPlaneRows(std::vector<uint8_t> plane, int32_t width, int32_t height,
                     int32_t dstWidth, int32_t dstHeight, const EngineKernel& kernel);
  ResampledPlaneRows(const ResampledPlaneRows&) = delete;
  ResampledPlaneRows& operator=(const ResampledPlaneRows&) = delete;

  int32_t width() const { return resampler_.DstWidth(); }
  int32_t height() const { return resampler_.DstHeight(); }
  // Row `row` (0 <= row < height()): width() samples, valid until the
  // next call.
  const uint8_t* Row(int32_t row);

 private:
  std::vector<uint8_t> plane_;  // the engine reads it for as long as it lives
  Resampler resampler_;
  std::vector<uint8_t> row_;
};

}  // namespace velbrook
