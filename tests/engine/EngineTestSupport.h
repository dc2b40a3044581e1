// Images and an order-free reference evaluation for the engine's tests. The
// reference forms each pixel's whole double sum in 64 bits with every tap
// clamped into the source, straight from the plan's public tables, so it
// shares no loop, path choice or accumulator with the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "velbrook/CResize.h"

using velbrook::CResize;

struct TestImage {
  int32_t width;
  int32_t height;
  int32_t channels;
  std::vector<uint8_t> pixels;
};

inline TestImage RandomImage(int32_t width, int32_t height, int32_t channels,
                             uint32_t seed) {
  TestImage image{width, height, channels, {}};
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) *
                      static_cast<size_t>(channels));
  std::mt19937 random(seed);
  for (uint8_t& sample : image.pixels) sample = static_cast<uint8_t>(random() & 0xFF);
  return image;
}

inline std::vector<uint8_t> ResizeAll(CResize& resizer, int scratchSet) {
  std::vector<uint8_t> out(static_cast<size_t>(resizer.DstRowBytes()) *
                           static_cast<size_t>(resizer.DstHeight()));
  for (int32_t row = 0; row < resizer.DstHeight(); ++row) {
    resizer.ComputeRow(out.data() + static_cast<size_t>(row) * static_cast<size_t>(resizer.DstRowBytes()),
                       row, scratchSet);
  }
  return out;
}

// The exact two-pass sum of one output sample, before the shift.
inline int64_t ExactSum(const CResize& plan, const TestImage& image,
                        int32_t column, int32_t row, int32_t channel) {
  const int32_t c0 = static_cast<int32_t>(plan.SrcPosX()[static_cast<size_t>(column)]) - plan.RadiusX() + 1;
  const int32_t r0 = static_cast<int32_t>(plan.SrcPosY()[static_cast<size_t>(row)]) - plan.RadiusY() + 1;
  int64_t total = 0;
  for (int32_t j = 0; j < plan.TapsY(); ++j) {
    const int32_t r = std::clamp(r0 + j, 0, image.height - 1);
    const int64_t v = plan.WeightsY()[static_cast<size_t>(row * plan.TapsY() + j)];
    for (int32_t k = 0; k < plan.TapsX(); ++k) {
      const int32_t c = std::clamp(c0 + k, 0, image.width - 1);
      const int64_t w = plan.WeightsX()[static_cast<size_t>(column * plan.TapsX() + k)];
      const size_t at = (static_cast<size_t>(r) * static_cast<size_t>(image.width) + static_cast<size_t>(c)) *
                            static_cast<size_t>(image.channels) + static_cast<size_t>(channel);
      total += v * w * image.pixels[at];
    }
  }
  return total;
}

inline uint8_t BoundedResult(int64_t sum) {
  return static_cast<uint8_t>(std::clamp<int64_t>(sum >> 22, 0, 255));
}

inline std::vector<uint8_t> ReferenceResize(const CResize& plan, const TestImage& image) {
  std::vector<uint8_t> out;
  for (int32_t row = 0; row < plan.DstHeight(); ++row) {
    for (int32_t column = 0; column < plan.DstWidth(); ++column) {
      for (int32_t channel = 0; channel < image.channels; ++channel) {
        out.push_back(BoundedResult(ExactSum(plan, image, column, row, channel)));
      }
    }
  }
  return out;
}
