// Resampling with the engine directly (`velbrook resample`), as the module's
// session does it: the image's RGB rows taken into one held copy as they
// are decoded, then the new size rendered band by band on two worker
// threads with the engine's two scratch sets, each band sent to the encoder
// before the next is rendered. Only the held copy (and the engine's tables)
// grows with the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineResample.h"
#include "Geometry.h"
#include "ResizeWatch.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::cli {

// At most what resampling `source` to `target` with `kernel` holds at once:
// the held RGB copy, the engine's tables and scratch, a band, and with
// `alpha` the alpha plane and its resize.
uint64_t EngineBytes(options::PixelSize source, options::PixelSize target,
                     const velbrook::EngineKernel& kernel, bool alpha);

class EngineSession {
 public:
  EngineSession(const velbrook::EngineKernel& kernel, ResizeWatch& watch);

  // The rest of `source`'s rows (3 channels, 8 bits), held. Throws what the
  // source threw, Interrupted after a signal.
  void Capture(imageio::RowSource& source);
  // The held image at width x height into `sink`, which is not finished.
  // Throws what the sink threw, Interrupted after a signal (at the next
  // band).
  void Render(int32_t width, int32_t height, imageio::RowSink& sink);

 private:
  velbrook::EngineKernel kernel_;
  ResizeWatch& watch_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  // Not filled when made: pages are committed as rows arrive, so a file
  // that claims more rows than it has costs only the ones it has.
  std::unique_ptr<uint8_t[]> held_;
};

}  // namespace velbrook::cli
