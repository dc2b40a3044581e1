/*
 * Runs the resampling engine with one set of kernel settings, either over a whole interleaved
 * image or for single rows of a one-channel plane. The first path renders every band into one
 * buffer and returns it; the second keeps the plane and engine alive and computes a row into a
 * reused buffer on each request.
 */
#include "EngineResample.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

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

namespace {

// Hands the plane straight back after the check, so that it can run inside the initializer list,
// before the engine gets a pointer to too few samples.
const std::vector<uint8_t>& OfSize(const std::vector<uint8_t>& plane, int32_t width,
                                   int32_t height) {
  if (plane.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("a plane of width x height samples");
  }
  return plane;
}

}  // namespace

// Members are initialized in declaration order, which this relies on: plane_ takes the samples
// first, the engine then points into plane_, and row_ is sized from the engine.
ResampledPlaneRows::ResampledPlaneRows(std::vector<uint8_t> plane, int32_t width,
                                       int32_t height, int32_t dstWidth, int32_t dstHeight,
                                       const EngineKernel& kernel)
    : plane_(std::move(plane)),
      resampler_(width, height, OfSize(plane_, width, height).data(), dstWidth, dstHeight,
                 kernel.baseRadius, 1, kernel.kind, kernel.kaiserBeta),
      row_(static_cast<size_t>(resampler_.DstRowBytes())) {}

const uint8_t* ResampledPlaneRows::Row(int32_t row) {
  if (row < 0 || row >= resampler_.DstHeight()) {
    throw std::out_of_range("a row of the resampled plane");
  }
  resampler_.ComputeRow(row_.data(), row, 1);
  return row_.data();
}

}  // namespace velbrook
