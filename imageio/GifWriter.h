// GIF files written through giflib: each frame quantised to a palette of
// its own (Quantiser.h), its alpha made one transparent index (below half
// transparent, else opaque), written to the byte sink as it comes. An
// animation keeps its loop count and delays; every frame covers the whole
// screen and, where it has transparent pixels, is cleared before the next
// (disposal 2), so each shows as it was made. A still is one frame with no
// loop extension. Comments go before the first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Animation.h"
#include "Image.h"
#include "RowSink.h"

namespace velbrook::imageio {

// GIF's largest side (its sizes are 16-bit).
constexpr int32_t kMaxGifSide = 65535;

// Frames of the header's size into `output`; ImageError naming `name` when
// giflib or the quantiser fail, what `output` throws passes through.
std::unique_ptr<FrameSink> OpenGifFrameSink(const AnimationHeader& header, ByteSink& output,
                                            const std::string& name, bool dither);

// The image as a still GIF.
std::vector<uint8_t> EncodeGif(const Image& image, const std::string& name, bool dither,
                               const Cancellation& cancellation = Cancellation::Never());

}  // namespace velbrook::imageio
