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

// `plane` (width x height samples of one channel: an alpha plane) resampled
// to dstWidth x dstHeight samples, one a pixel, as EngineResample does;
// taken by value, so that a plane moved in is freed with the call. Throws std::invalid_argument
// for a plane of another size, and what EngineResample throws.
std::vector<uint8_t> EngineResamplePlane(std::vector<uint8_t> plane, int32_t width,
                                         int32_t height, int32_t dstWidth, int32_t dstHeight,
                                         const EngineKernel& kernel);

}  // namespace velbrook
