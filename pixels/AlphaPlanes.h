// The alpha channel of an interleaved image with 2 (gray, alpha) or 4
// (RGB, alpha) samples per pixel, taken apart from its colour. An RGB
// resizer never sees alpha: it is dropped when every pixel is opaque,
// flattened onto a background colour, or resized as a plane of its own
// beside colour multiplied by it, so that transparent pixels lend their
// neighbours no colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrook {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool IsGray() const { return r == g && g == b; }
};

// The colour and the alpha of `count` pixels as separate planes: colour has
// channels - 1 samples per pixel, alpha one.
struct SplitPlanes {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;
};

// True when every pixel's alpha (the last of its `channels` samples) is 255.
bool IsOpaque(const uint8_t* pixels, size_t count, int32_t channels);

// The colour samples alone, alpha left out.
std::vector<uint8_t> DropAlpha(const uint8_t* pixels, size_t count,
                               int32_t channels);

// Each pixel composited over `background`: round((c a + b (255 - a)) / 255)
// per sample. Gray with alpha over a gray background stays gray (one
// sample per pixel); anything else comes out RGB.
std::vector<uint8_t> Flatten(const uint8_t* pixels, size_t count,
                             int32_t channels, Rgb background);

// Colour multiplied by alpha, rounded (round(c a / 255)), and the alpha.
SplitPlanes Premultiply(const uint8_t* pixels, size_t count, int32_t channels);

// The inverse: colour divided by alpha and rounded (round(c 255 / a), at
// most 255), interleaved with the alpha again. A pixel of alpha 0 comes out
// colour 0. `colourChannels` is 1 or 3.
std::vector<uint8_t> Unpremultiply(const SplitPlanes& planes,
                                   int32_t colourChannels);

}  // namespace velbrook
