/*
 * Separates alpha from colour and joins them again, on interleaved 8-bit samples with alpha last
 * in each pixel. One route ends without alpha: IsOpaque tells whether DropAlpha loses nothing, and
 * Flatten blends onto a background. The other keeps it: Premultiply yields two planes that can be
 * resized apart, and Unpremultiply divides and interleaves them. The functions share no state and
 * check the layout before reading a pixel.
 */
#include "AlphaPlanes.h"

#include <algorithm>
#include <stdexcept>

#include "SampleMath.h"

namespace velbrook {

namespace {

void RequireAlphaLayout(int32_t channels) {
  if (channels != 2 && channels != 4) {
    throw std::invalid_argument("an image with alpha has 2 or 4 channels");
  }
}

// The two weights add up to 255, so the sum is at most 255 × 255 = 65025 and the quotient fits a
// byte. Colour 200 at alpha 128 over 0 gives 25600 / 255, rounded to 100.
uint8_t Over(uint8_t colour, uint8_t alpha, uint8_t background) {
  return DivideBy255(uint32_t{colour} * alpha +
                     uint32_t{background} * (255u - alpha));
}

}  // namespace

bool IsOpaque(const uint8_t* pixels, size_t count, int32_t channels) {
  RequireAlphaLayout(channels);
  const size_t step = static_cast<size_t>(channels);
  // With no pixels the loop does not run and the answer is true.
  for (size_t i = 0; i < count; ++i) {
    if (pixels[i * step + step - 1] != 255) return false;
  }
  return true;
}

std::vector<uint8_t> DropAlpha(const uint8_t* pixels, size_t count,
                               int32_t channels) {
  RequireAlphaLayout(channels);
  const size_t colour = static_cast<size_t>(channels) - 1;
  std::vector<uint8_t> out(count * colour);
  for (size_t i = 0; i < count; ++i) {
    std::copy_n(pixels + i * (colour + 1), colour, out.data() + i * colour);
  }
  return out;
}

std::vector<uint8_t> Flatten(const uint8_t* pixels, size_t count,
                             int32_t channels, Rgb background) {
  RequireAlphaLayout(channels);
  const bool gray = channels == 2;
  const uint8_t shade[3] = {background.r, background.g, background.b};
  // A gray background has three equal shades, so one blended sample is enough. Over a coloured one
  // the gray sample is blended with r, g and b in turn.
  const size_t outChannels = gray && background.IsGray() ? 1 : 3;
  std::vector<uint8_t> out(count * outChannels);
  const size_t step = static_cast<size_t>(channels);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* pixel = pixels + i * step;
    const uint8_t alpha = pixel[step - 1];
    for (size_t c = 0; c < outChannels; ++c) {
      out[i * outChannels + c] = Over(pixel[gray ? 0 : c], alpha, shade[c]);
    }
  }
  return out;
}

SplitPlanes Premultiply(const uint8_t* pixels, size_t count,
                        int32_t channels) {
  RequireAlphaLayout(channels);
  const size_t colour = static_cast<size_t>(channels) - 1;
  SplitPlanes planes;
  planes.colour.resize(count * colour);
  planes.alpha.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* pixel = pixels + i * (colour + 1);
    const uint8_t alpha = pixel[colour];
    for (size_t c = 0; c < colour; ++c) {
      planes.colour[i * colour + c] = DivideBy255(uint32_t{pixel[c]} * alpha);
    }
    planes.alpha[i] = alpha;
  }
  return planes;
}

std::vector<uint8_t> Unpremultiply(const SplitPlanes& planes,
                                   int32_t colourChannels) {
  if (colourChannels != 1 && colourChannels != 3) {
    throw std::invalid_argument("colour has 1 or 3 channels");
  }
  const size_t colour = static_cast<size_t>(colourChannels);
  const size_t count = planes.alpha.size();
  // The loop below is bounded by the alpha plane, so this check keeps it inside the colour plane.
  if (planes.colour.size() != count * colour) {
    throw std::invalid_argument("colour and alpha planes differ in size");
  }
  std::vector<uint8_t> out(count * (colour + 1));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t alpha = planes.alpha[i];
    uint8_t* pixel = out.data() + i * (colour + 1);
    for (size_t c = 0; c < colour; ++c) {
      // Adding alpha / 2 makes the integer division round: value 50 at alpha 128 gives 12814 / 128
      // = 100. Value 60 at alpha 50 would give 306 and is held to 255.
      const uint32_t value = planes.colour[i * colour + c];
      // The resized colour may exceed its alpha where the kernel's lobes
      // differ between the planes; such a pixel is as bright as it gets.
      pixel[c] = alpha == 0 ? 0
                            : static_cast<uint8_t>(std::min<uint32_t>(
                                  255, (value * 255 + alpha / 2) / alpha));
    }
    pixel[colour] = static_cast<uint8_t>(alpha);
  }
  return out;
}

}  // namespace velbrook
