// Any 8-bit image (1 gray, 2 gray and alpha, 3 RGB, 4 RGBA samples per
// pixel) resized by an RGB resizer. Gray goes through as R = G = B and
// comes back as one sample; alpha is split off, the colour multiplied by
// it, and the alpha plane resized beside the colour by a second resizer
// that must use the same kernel, then the colour divided by it again.
// Without alpha the result is exactly the resizer's (for gray: its one
// channel). Deciding to drop an opaque alpha or to flatten is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace velbrook {

// Resizes one RGB image of the source size to the destination size.
using RgbResizer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& rgb)>;

struct ChannelResizers {
  RgbResizer colour;
  RgbResizer alpha;  // given the alpha plane as gray R = G = B
};

// `source` holds `sourcePixels` pixels of `channels` samples; the result
// `resultPixels` pixels of the same. Throws std::runtime_error when a
// resizer gives a result of the wrong size or a gray image back with
// unequal channels.
std::vector<uint8_t> ResizeChannels(const std::vector<uint8_t>& source,
                                    size_t sourcePixels, int32_t channels,
                                    size_t resultPixels,
                                    const ChannelResizers& resizers);

}  // namespace velbrook
