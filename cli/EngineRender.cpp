/*
 * Resamples one image in a single call: the engine is built over the source's pixels, and the
 * bands are written straight into the result's buffer. Progress and stop requests pass through the
 * caller's watch.
 */
#include "EngineRender.h"

#include "BandSchedule.h"
#include "velbrook/Resampler.h"

namespace velbrook::cli {

imageio::Image RenderWithEngine(const imageio::Image& source, int32_t width, int32_t height,
                                int32_t radius, velbrook::ResizeKernel kernel, double beta,
                                ResizeWatch& watch) {
  watch.StartPhase("render");
  velbrook::Resampler resampler(source.width, source.height, source.pixels.data(), width,
                                height, radius, source.channels, kernel, beta);
  imageio::Image result;
  result.width = width;
  result.height = height;
  result.channels = source.channels;
  result.iccProfile = source.iccProfile;
  result.exif = source.exif;
  // Row size comes from the engine, so it has to be built before this buffer.
  result.pixels.resize(static_cast<size_t>(resampler.DstRowBytes()) * static_cast<size_t>(height));
  // Only the first worker reports progress, so only it touches the line.
  velbrook::BandWatch bands;
  bands.stopped = [&watch] { return watch.Interrupted(); };
  bands.progress = [&watch](int32_t done, int32_t total) { watch.Progress(done, total); };
  velbrook::RenderInBands(resampler, result.pixels.data(), bands);
  // Bands skipped after a signal leave rows unfilled; throwing here keeps such a partial image
  // from the caller.
  InterruptWatch::ThrowIfRequested();
  return result;
}

}  // namespace velbrook::cli
