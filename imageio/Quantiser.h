// A palette of at most 256 colours made for an image by libimagequant (as
// pngquant and libvips make theirs), and the image as indices into it: for
// GIF output, and for a PNG written with --palette whose source had no
// palette of its own. Deterministic: the same image gives the same bytes;
// a gray image gets a gray palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "Image.h"

namespace velbrook::imageio {

struct QuantiserOptions {
  bool dither = false;  // error diffusion (Floyd-Steinberg) in the remapping
  // Alpha as GIF holds it: below half transparent, else opaque.
  bool binaryAlpha = false;
};

struct QuantisedImage {
  std::vector<uint8_t> palette;  // RGBA entries, 1 to 256 of them
  std::vector<uint8_t> indices;  // width x height, rows top to bottom
};

// Throws ImageError naming `name` when libimagequant fails, Interrupted
// once `cancellation` is requested (polled as it goes).
QuantisedImage Quantise(const Image& image, const QuantiserOptions& options,
                        const std::string& name,
                        const Cancellation& cancellation = Cancellation::Never());

}  // namespace velbrook::imageio
