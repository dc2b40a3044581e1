/*
 * Resizes packed 8-bit samples of one to four channels with a pair of resizers, one for colour and
 * one for alpha. The module path and the engine path differ in the pair they build; both then
 * share one routine that decides whether the alpha needs resizing at all. RGB bound for the module
 * skips that routine and goes straight in.
 */
#include "ImageResize.h"

#include <utility>

#include "AlphaPlanes.h"
#include "ChannelResize.h"
#include "KernelChoice.h"
#include "ModuleResize.h"

namespace velbrook::python {

namespace {

// As the command line does, an alpha that is opaque everywhere is left out
// of the resize, so that the colour is exactly the resizer's; it comes back
// opaque.
std::vector<uint8_t> ResizeAnyChannels(const std::vector<uint8_t>& samples, size_t pixels,
                                       int32_t channels, size_t newPixels,
                                       const velbrook::ChannelResizers& resizers) {
  // Alpha is the last sample of a 2- or 4-channel pixel. Gray and RGB take the plain path without
  // a scan for opacity.
  const bool alpha = channels == 2 || channels == 4;
  if (!alpha || !velbrook::IsOpaque(samples.data(), pixels, channels)) {
    return velbrook::ResizeChannels(samples, pixels, channels, newPixels, resizers);
  }
  const std::vector<uint8_t> colour =
      velbrook::ResizeChannels(velbrook::DropAlpha(samples.data(), pixels, channels), pixels,
                               channels - 1, newPixels, resizers);
  // Filling with 255 sets the opaque alpha in advance, and the loop writes only the colour
  // samples. With 4 channels, pixel 1 takes colour samples 3 to 5 into places 4 to 6, and place 7
  // stays 255.
  std::vector<uint8_t> result(newPixels * static_cast<size_t>(channels), 255);
  for (size_t i = 0; i < newPixels; ++i) {
    for (int32_t c = 0; c + 1 < channels; ++c) {
      result[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          colour[i * static_cast<size_t>(channels - 1) + static_cast<size_t>(c)];
    }
  }
  return result;
}

// Each side is widened before the multiplication. A negative side would become a huge count, so
// sides must be checked beforehand.
size_t PixelCount(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

velbrook::RgbResizer EngineResizer(int32_t width, int32_t height, int32_t newWidth,
                                   int32_t newHeight, const velbrook::EngineKernel& kernel) {
  // Captures by value, the kernel included, because the function outlives this call and its
  // reference parameter. The colour it receives always has 3 samples per pixel.
  return [=](const std::vector<uint8_t>& rgb) {
    return velbrook::EngineResample(rgb.data(), width, height, 3, newWidth, newHeight, kernel);
  };
}

}  // namespace

// Only the width ratio and the sharpness choose the radius and beta; the height plays no part,
// even when it is scaled differently.
velbrook::EngineKernel ModuleAlphaKernel(int32_t width, int32_t newWidth, OSType sharpness) {
  // The kernel the module's render step chooses.
  const velbrook::KernelChoice choice =
      velbrook::ChooseKernel(sharpness, velbrook::WidthPercent(newWidth, width));
  return {velbrook::ResizeKernel::Kaiser, choice.baseRadius, choice.kaiserBeta};
}

velbrook::ChannelResizers ModuleResizers(int32_t width, int32_t height, int32_t newWidth,
                                         int32_t newHeight, OSType sharpness) {
  velbrook::ChannelResizers resizers;
  resizers.colour = [=](const std::vector<uint8_t>& rgb) {
    // rgb is only lent here, so ModuleResize's by-value parameter takes a copy, unlike the direct
    // RGB path below.
    return ModuleResize(rgb, width, height, newWidth, newHeight, sharpness);
  };
  resizers.alpha = EngineResizer(width, height, newWidth, newHeight,
                                 ModuleAlphaKernel(width, newWidth, sharpness));
  return resizers;
}

std::vector<uint8_t> ResizeThroughModule(std::vector<uint8_t> samples, int32_t width,
                                         int32_t height, int32_t channels, int32_t newWidth,
                                         int32_t newHeight, OSType sharpness) {
  // RGB is the module's own case: the samples become its document as they
  // are, so a large image is held once, not twice.
  if (channels == 3) {
    return ModuleResize(std::move(samples), width, height, newWidth, newHeight, sharpness);
  }
  return ResizeAnyChannels(samples, PixelCount(width, height), channels,
                           PixelCount(newWidth, newHeight),
                           ModuleResizers(width, height, newWidth, newHeight, sharpness));
}

std::vector<uint8_t> ResampleWithEngine(const std::vector<uint8_t>& samples, int32_t width,
                                        int32_t height, int32_t channels, int32_t newWidth,
                                        int32_t newHeight, const velbrook::EngineKernel& kernel) {
  velbrook::ChannelResizers resizers;
  resizers.colour = EngineResizer(width, height, newWidth, newHeight, kernel);
  // Colour and alpha share one kernel here, whereas the module path derives the alpha's kernel
  // from the width ratio and sharpness.
  resizers.alpha = resizers.colour;
  return ResizeAnyChannels(samples, PixelCount(width, height), channels,
                           PixelCount(newWidth, newHeight), resizers);
}

}  // namespace velbrook::python
