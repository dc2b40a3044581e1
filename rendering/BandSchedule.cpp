#include "BandSchedule.h"

#include <algorithm>
#include <cstddef>
#include <thread>

namespace velbrook {

namespace {

// A band's rows for one worker: [first, end) of the band at `top`.
struct WorkerRows {
  int32_t first;
  int32_t end;
};

WorkerRows BandHalf(int32_t top, int32_t rows, int32_t scratchSet) {
  const int32_t middle = top + rows / 2;
  return scratchSet == 1 ? WorkerRows{top, middle} : WorkerRows{middle, top + rows};
}

// A worker's rows, at `bandOut` for the row `top` and on.
void RenderRows(Resampler& resampler, WorkerRows rows, uint8_t* bandOut, int32_t top,
                int32_t scratchSet) {
  const size_t rowBytes = static_cast<size_t>(resampler.DstRowBytes());
  for (int32_t row = rows.first; row < rows.end; ++row) {
    resampler.ComputeRow(bandOut + static_cast<size_t>(row - top) * rowBytes, row, scratchSet);
  }
}

// One worker: its half of every band, on its own scratch set.
void RenderHalves(Resampler& resampler, uint8_t* out, int32_t scratchSet, const BandWatch& watch) {
  const int32_t height = resampler.DstHeight();
  for (int32_t top = 0; top < height; top += BandRows) {
    if (watch.stopped && watch.stopped()) return;
    if (scratchSet == 1 && watch.progress) watch.progress(top, height);
    RenderRows(resampler, BandHalf(top, std::min(BandRows, height - top), scratchSet), out, 0,
               scratchSet);
  }
}

}  // namespace

void RenderBand(Resampler& resampler, int32_t top, int32_t rows, uint8_t* out) {
  std::thread second(RenderRows, std::ref(resampler), BandHalf(top, rows, 2), out, top, int32_t{2});
  try {
    RenderRows(resampler, BandHalf(top, rows, 1), out, top, 1);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
}

void RenderInBands(Resampler& resampler, uint8_t* out, const BandWatch& watch) {
  std::thread second(RenderHalves, std::ref(resampler), out, int32_t{2}, std::cref(watch));
  // The second worker reads the resampler and the watch: it has ended before
  // anything leaves, a failure of the caller's own half included.
  try {
    RenderHalves(resampler, out, 1, watch);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
}

}  // namespace velbrook
