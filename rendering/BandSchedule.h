// Output rows in bands, the module's way: bands of at most BandRows rows,
// the first half of each band (rounded down) on one worker with scratch set
// 1 and the rest on a second worker with scratch set 2. The module's render
// step runs its own schedule band by band with the host (RenderStep.cpp);
// RenderInBands is that schedule for every other caller of the engine. The
// bytes do not depend on the schedule; it only matches the module's use of
// the engine.
#pragma once

#include <cstdint>
#include <functional>

#include "velbrook/Resampler.h"

namespace velbrook {

// The host hands out output in bands of at most this many rows, so it never
// has to hold more than 20 rows of the new image at once.
constexpr int32_t BandRows = 20;

// What a caller may see of a run: `stopped` is asked by both workers before
// each band, and a run stops at its next band once it answers true;
// `progress` gets the rows done and the total from the first worker alone.
struct BandWatch {
  std::function<bool()> stopped;
  std::function<void(int32_t done, int32_t total)> progress;
};

// Every output row of `resampler`, DstRowBytes() apart from `out`, on two
// threads (the caller's and one more). Throws what starting the thread
// throws; after a stop, the rows of the bands not begun are left unwritten.
void RenderInBands(Resampler& resampler, uint8_t* out, const BandWatch& watch = {});

// The band of `rows` (at most BandRows) output rows from `top`, DstRowBytes()
// apart from `out`, on two threads (the caller's and one started for it),
// as the module renders a band: for a caller that sends each band on
// before it renders the next. Throws what starting the thread throws.
void RenderBand(Resampler& resampler, int32_t top, int32_t rows, uint8_t* out);

}  // namespace velbrook
