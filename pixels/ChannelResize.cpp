/*
 * Resizes images of 1 to 4 channels with callbacks that take and return RGB. Without alpha, the
 * source goes straight to ResizeColour, which widens gray to RGB and narrows it afterwards. With
 * alpha, the premultiplied colour and the alpha plane each make that trip with their own resizer
 * before Unpremultiply joins them.
 */
#include "ChannelResize.h"

#include <stdexcept>

#include "AlphaPlanes.h"
#include "GrayPlanes.h"

namespace velbrook {

namespace {

std::vector<uint8_t> Checked(std::vector<uint8_t> rgb, size_t pixels) {
  if (rgb.size() != pixels * 3) {
    throw std::runtime_error("the resizer returned an image of the wrong size");
  }
  return rgb;
}

// `colourChannels` 1 or 3 through the RGB resizer and back.
std::vector<uint8_t> ResizeColour(const std::vector<uint8_t>& colour,
                                  size_t sourcePixels, int32_t colourChannels,
                                  size_t resultPixels,
                                  const RgbResizer& resizer) {
  if (colourChannels == 3) return Checked(resizer(colour), resultPixels);
  // The size is checked before RgbToGray runs, because that function gets only a pointer and a
  // pixel count and would read past a short result.
  const std::vector<uint8_t> rgb =
      Checked(resizer(GrayToRgb(colour.data(), sourcePixels)), resultPixels);
  auto gray = RgbToGray(rgb.data(), resultPixels);
  if (!gray) {
    throw std::runtime_error(
        "the resizer gave a gray image back with unequal channels");
  }
  // The vector sits inside the optional, so without the explicit move it would be copied.
  return std::move(*gray);
}

}  // namespace

std::vector<uint8_t> ResizeChannels(const std::vector<uint8_t>& source,
                                    size_t sourcePixels, int32_t channels,
                                    size_t resultPixels,
                                    const ChannelResizers& resizers) {
  if (channels < 1 || channels > 4 ||
      source.size() != sourcePixels * static_cast<size_t>(channels)) {
    throw std::invalid_argument("an image of 1 to 4 channels of this size");
  }
  const bool alpha = channels == 2 || channels == 4;
  const int32_t colourChannels = alpha ? channels - 1 : channels;
  if (!alpha) {
    return ResizeColour(source, sourcePixels, colourChannels, resultPixels,
                        resizers.colour);
  }
  // For gray with alpha both planes have one sample per pixel, so both take the gray path. Checked
  // holds each to resultPixels, which gives Unpremultiply the matching sizes it demands.
  const SplitPlanes planes = Premultiply(source.data(), sourcePixels, channels);
  SplitPlanes resized;
  resized.colour = ResizeColour(planes.colour, sourcePixels, colourChannels,
                                resultPixels, resizers.colour);
  resized.alpha =
      ResizeColour(planes.alpha, sourcePixels, 1, resultPixels, resizers.alpha);
  return Unpremultiply(resized, colourChannels);
}

}  // namespace velbrook
