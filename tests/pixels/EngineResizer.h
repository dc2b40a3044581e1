// The engine as the RGB resizer that the pixel preparations take, for their
// tests: each call resamples with the engine's default kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ChannelResize.h"
#include "EngineResample.h"

namespace velbrook::test {

using Bytes = std::vector<uint8_t>;

struct Size {
  int32_t width;
  int32_t height;
  size_t Pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

inline RgbResizer Engine(Size from, Size to) {
  return [from, to](const Bytes& rgb) {
    return EngineResample(rgb.data(), from.width, from.height, 3, to.width, to.height,
                          EngineKernel{});
  };
}

}  // namespace velbrook::test
