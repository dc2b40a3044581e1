// The row schedule of two workers over bands of rows.
#include "EngineRender.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "velbrook/Resampler.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

// Same row schedule as the module's render step: bands of this many rows,
// the first half of each band to one worker and the rest to the other.
constexpr int32_t kBandRows = 20;

// One worker: its half of every band, with its own scratch set; after a
// signal it stops at the next band. The first worker reports the progress;
// only it touches the watch's line.
void RenderHalves(CResize& resizer, uint8_t* out, int32_t height, int scratchSet,
                  ResizeWatch& watch) {
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  for (int32_t top = 0; top < height && !watch.Interrupted(); top += kBandRows) {
    if (scratchSet == 1) watch.Progress(top, height);
    const int32_t rows = std::min(kBandRows, height - top);
    const int32_t first = scratchSet == 1 ? top : top + rows / 2;
    const int32_t end = scratchSet == 1 ? top + rows / 2 : top + rows;
    for (int32_t row = first; row < end; ++row) {
      resizer.ComputeRow(out + static_cast<size_t>(row) * rowBytes, row, scratchSet);
    }
  }
}

}  // namespace

Image RenderWithEngine(const Image& source, int32_t width, int32_t height, int32_t radius,
                       ResizeKernel kernel, double beta, ResizeWatch& watch) {
  watch.StartPhase("render");
  CResize resizer(source.width, source.height, source.pixels.data(), width, height, radius,
                  source.channels, static_cast<int32_t>(kernel), beta);
  Image result;
  result.width = width;
  result.height = height;
  result.channels = source.channels;
  result.iccProfile = source.iccProfile;
  result.exif = source.exif;
  result.pixels.resize(static_cast<size_t>(resizer.DstRowBytes()) * static_cast<size_t>(height));
  std::thread second(RenderHalves, std::ref(resizer), result.pixels.data(), height, 2,
                     std::ref(watch));
  RenderHalves(resizer, result.pixels.data(), height, 1, watch);
  second.join();
  InterruptWatch::ThrowIfRequested();
  return result;
}
