// Rows converted as they pass between a file and an RGB resizer that
// streams (the module's capture and its rendered bands), so that the image
// is never prepared whole: gray is served as R = G = B, colour with alpha
// premultiplied by it while its alpha plane is kept for a resize of its
// own, and the resizer's rows are turned back the same way on their way to
// the encoder. Each row goes through the very steps of ChannelResize, so
// the result is the same to the byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AlphaPlanes.h"
#include "EngineResample.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook {

// `source`'s rows (1 to 4 channels of 8 bits) as RGB; `source` must
// outlive this. With `background`, alpha is flattened onto it instead and
// no plane is kept. Once the last row is read, the header is the source's
// (with what its file's end told) but for its 3 channels.
class RgbRowsServed : public imageio::RowSource {
 public:
  explicit RgbRowsServed(imageio::RowSource& source,
                         std::optional<Rgb> background = std::nullopt);
  // The alpha plane of the rows read so far (none without alpha, or when
  // flattened), and whether every one of them is opaque.
  const std::vector<uint8_t>& alpha() const { return alpha_; }
  bool opaque() const { return opaque_; }
  // The samples a pixel of the colour served before it was widened: 1 or
  // 3 (a flattened gray stays gray only over a gray background).
  int32_t colourChannels() const { return colourChannels_; }
  // The alpha plane, handed over; none is kept after.
  std::vector<uint8_t> TakeAlpha();

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override;

  imageio::RowSource& source_;
  std::optional<Rgb> background_;
  int32_t colourChannels_ = 3;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> alpha_;
  bool opaque_ = true;
};

// The rows of `held` (the decoded image, taken whole) as displayed for
// Exif `orientation` 2 to 8, each gathered as it is asked for, so that no
// turned copy is made; the header is the held image's with its sides
// swapped for 5 to 8.
std::unique_ptr<imageio::RowSource> UprightRowsOf(imageio::Image held, int orientation);

// A resizer's RGB rows of `width` x `height` into `sink`, whose image has
// `channels` (1 to 4): gray narrowed back to one sample, and, with alpha,
// divided by the resized alpha plane's rows (`alpha`, of width x height,
// outliving this; each row evaluated as its colour row comes) and
// interleaved with them. The sink is not finished. Throws
// std::invalid_argument for alpha without a plane of that size.
// Throws std::runtime_error when a gray row comes back with unequal
// channels.
class RgbRowsReturned : public imageio::RowSink {
 public:
  RgbRowsReturned(imageio::RowSink& sink, int32_t width, int32_t height, int32_t channels,
                  ResampledPlaneRows* alpha);

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override;

  imageio::RowSink& sink_;
  int32_t channels_;
  ResampledPlaneRows* alpha_;
};

}  // namespace velbrook
