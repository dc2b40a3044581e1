#include "EngineResample.h"

#include <cstddef>
#include <stdexcept>

#include "BandSchedule.h"

namespace velbrook {

std::vector<uint8_t> EngineResample(const uint8_t* source, int32_t width,
                                    int32_t height, int32_t channels,
                                    int32_t dstWidth, int32_t dstHeight,
                                    const EngineKernel& kernel) {
  Resampler resampler(width, height, source, dstWidth, dstHeight,
                      kernel.baseRadius, channels, kernel.kind,
                      kernel.kaiserBeta);
  std::vector<uint8_t> out(static_cast<size_t>(resampler.DstRowBytes()) *
                           static_cast<size_t>(dstHeight));
  RenderInBands(resampler, out.data());
  return out;
}

std::vector<uint8_t> EngineResamplePlane(std::vector<uint8_t> plane, int32_t width,
                                         int32_t height, int32_t dstWidth, int32_t dstHeight,
                                         const EngineKernel& kernel) {
  if (plane.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("a plane of width x height samples");
  }
  return EngineResample(plane.data(), width, height, 1, dstWidth, dstHeight, kernel);
}

}  // namespace velbrook
