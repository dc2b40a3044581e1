#include "EngineRender.h"

#include <algorithm>

#include "BandSchedule.h"
#include "Interrupt.h"
#include "velbrook/Resampler.h"

namespace velbrook::cli {

namespace {

constexpr uint64_t kRgb = 3;

// Rows read at a time while capturing: a signal is seen between them.
constexpr int32_t kCaptureRows = 16;

// The engine's taps for one axis are at most 2 x radius x max(1, source /
// target) per output position, so a table holds at most 2 x radius x
// max(source, target) weights; its positions are doubles, one per output.
uint64_t AxisTables(int64_t source, int64_t target, int32_t radius) {
  const uint64_t longer = static_cast<uint64_t>(std::max(source, target));
  return 2 * static_cast<uint64_t>(radius) * longer * sizeof(int32_t) +
         static_cast<uint64_t>(target) * (sizeof(double) + 2 * sizeof(int32_t) + 1);
}

}  // namespace

uint64_t EngineBytes(options::PixelSize source, options::PixelSize target,
                     const velbrook::EngineKernel& kernel, bool alpha) {
  const uint64_t sourcePixels = imageio::PlaneBytes(source.width, source.height, 1);
  const uint64_t tables = AxisTables(source.width, target.width, kernel.baseRadius) +
                          AxisTables(source.height, target.height, kernel.baseRadius);
  // Each of the two scratch sets: 32-bit sums of a source row or, filtering
  // across first, of a ring of tapsY target rows; and the padded source row.
  const uint64_t tapsY = 2 * static_cast<uint64_t>(kernel.baseRadius) *
                         std::max<uint64_t>(1, static_cast<uint64_t>(source.height) /
                                                   static_cast<uint64_t>(target.height) + 1);
  const uint64_t scratch = 2 * sizeof(int32_t) * kRgb *
                           (static_cast<uint64_t>(source.width) * 2 +
                            tapsY * static_cast<uint64_t>(target.width));
  const uint64_t band = imageio::PlaneBytes(target.width, velbrook::BandRows, kRgb) * 2;
  // The plane, and its resampler's tables, scratch and row
  // (ResampledPlaneRows): its result is never held whole.
  const uint64_t alphaBytes =
      alpha ? sourcePixels + tables + scratch + static_cast<uint64_t>(target.width) : 0;
  return sourcePixels * kRgb + tables + scratch + band + alphaBytes;
}

EngineSession::EngineSession(const velbrook::EngineKernel& kernel, ResizeWatch& watch)
    : kernel_(kernel), watch_(watch) {}

void EngineSession::Capture(imageio::RowSource& source) {
  watch_.StartPhase("capture");
  width_ = source.info().width;
  height_ = source.info().height;
  const size_t rowBytes = static_cast<size_t>(width_) * kRgb;
  held_.reset(new uint8_t[rowBytes * static_cast<size_t>(height_)]);
  for (int32_t top = 0; top < height_; top += kCaptureRows) {
    InterruptWatch::ThrowIfRequested();
    watch_.Progress(top, height_);
    const int32_t rows = std::min(kCaptureRows, height_ - top);
    source.ReadRows(held_.get() + static_cast<size_t>(top) * rowBytes, rowBytes, rows);
  }
  InterruptWatch::ThrowIfRequested();
}

void EngineSession::Render(int32_t width, int32_t height, imageio::RowSink& sink) {
  watch_.StartPhase("render");
  velbrook::Resampler resampler(width_, height_, held_.get(), width, height, kernel_.baseRadius,
                                static_cast<int32_t>(kRgb), kernel_.kind, kernel_.kaiserBeta);
  const size_t rowBytes = static_cast<size_t>(resampler.DstRowBytes());
  std::vector<uint8_t> band(rowBytes * static_cast<size_t>(velbrook::BandRows));
  for (int32_t top = 0; top < height; top += velbrook::BandRows) {
    InterruptWatch::ThrowIfRequested();
    watch_.Progress(top, height);
    const int32_t rows = std::min(velbrook::BandRows, height - top);
    velbrook::RenderBand(resampler, top, rows, band.data());
    sink.WriteRows(band.data(), rowBytes, rows);
  }
  InterruptWatch::ThrowIfRequested();
}

}  // namespace velbrook::cli
