#include "EngineResample.h"

#include <algorithm>
#include <cstddef>
#include <thread>

namespace velbrook {

namespace {

constexpr int32_t kBandRows = 20;

void RenderHalves(CResize& resizer, uint8_t* out, int32_t height,
                  int scratchSet) {
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  for (int32_t top = 0; top < height; top += kBandRows) {
    const int32_t rows = std::min(kBandRows, height - top);
    const int32_t first = scratchSet == 1 ? top : top + rows / 2;
    const int32_t end = scratchSet == 1 ? top + rows / 2 : top + rows;
    for (int32_t row = first; row < end; ++row) {
      resizer.ComputeRow(out + static_cast<size_t>(row) * rowBytes, row,
                         scratchSet);
    }
  }
}

}  // namespace

std::vector<uint8_t> EngineResample(const uint8_t* source, int32_t width,
                                    int32_t height, int32_t channels,
                                    int32_t dstWidth, int32_t dstHeight,
                                    const EngineKernel& kernel) {
  CResize resizer(width, height, source, dstWidth, dstHeight,
                  kernel.baseRadius, channels,
                  static_cast<int32_t>(kernel.kind), kernel.kaiserBeta);
  std::vector<uint8_t> out(static_cast<size_t>(resizer.DstRowBytes()) *
                           static_cast<size_t>(dstHeight));
  std::thread second(RenderHalves, std::ref(resizer), out.data(), dstHeight, 2);
  RenderHalves(resizer, out.data(), dstHeight, 1);
  second.join();
  return out;
}

}  // namespace velbrook
