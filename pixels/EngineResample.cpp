#include "EngineResample.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "BandSchedule.h"
#include "GrayPlanes.h"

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
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (plane.size() != pixels) throw std::invalid_argument("a plane of width x height samples");
  // Widened in place, from the last sample back: without a copy of the
  // plane beside it when its capacity holds three samples a pixel.
  std::vector<uint8_t> rgb = std::move(plane);
  rgb.resize(pixels * 3);
  for (size_t i = pixels; i-- > 0;) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = rgb[i];
  Resampler resampler(width, height, rgb.data(), dstWidth, dstHeight, kernel.baseRadius, 3,
                      kernel.kind, kernel.kaiserBeta);
  const size_t across = static_cast<size_t>(dstWidth);
  std::vector<uint8_t> out(across * static_cast<size_t>(dstHeight));
  std::vector<uint8_t> row(static_cast<size_t>(resampler.DstRowBytes()));
  for (int32_t y = 0; y < dstHeight; ++y) {
    resampler.ComputeRow(row.data(), y, 1);
    const auto gray = RgbToGray(row.data(), across);
    if (!gray) throw std::runtime_error("the resizer gave a gray image back with unequal channels");
    std::copy(gray->begin(), gray->end(), out.begin() + static_cast<std::ptrdiff_t>(across * static_cast<size_t>(y)));
  }
  return out;
}

}  // namespace velbrook
