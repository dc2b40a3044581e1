#include "ImageResize.h"

#include "ChannelResize.h"
#include "ModuleResize.h"
#include "RenderStep.h"

namespace {

size_t PixelCount(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

velbrook::RgbResizer EngineResizer(int32_t width, int32_t height, int32_t newWidth,
                                   int32_t newHeight, const velbrook::EngineKernel& kernel) {
  return [=](const std::vector<uint8_t>& rgb) {
    return velbrook::EngineResample(rgb.data(), width, height, 3, newWidth, newHeight, kernel);
  };
}

}  // namespace

std::vector<uint8_t> ResizeThroughModule(const std::vector<uint8_t>& samples, int32_t width,
                                         int32_t height, int32_t channels, int32_t newWidth,
                                         int32_t newHeight, OSType sharpness) {
  // The kernel the module's render step chooses, for the alpha plane.
  const KernelChoice choice = ChooseKernel(sharpness, WidthPercent(newWidth, width));
  velbrook::ChannelResizers resizers;
  resizers.colour = [=](const std::vector<uint8_t>& rgb) {
    return ModuleResize(rgb, width, height, newWidth, newHeight, sharpness);
  };
  resizers.alpha = EngineResizer(
      width, height, newWidth, newHeight,
      velbrook::EngineKernel{velbrook::ResizeKernel::Kaiser, choice.baseRadius, choice.kaiserBeta});
  return velbrook::ResizeChannels(samples, PixelCount(width, height), channels,
                                  PixelCount(newWidth, newHeight), resizers);
}

std::vector<uint8_t> ResampleWithEngine(const std::vector<uint8_t>& samples, int32_t width,
                                        int32_t height, int32_t channels, int32_t newWidth,
                                        int32_t newHeight, const velbrook::EngineKernel& kernel) {
  velbrook::ChannelResizers resizers;
  resizers.colour = EngineResizer(width, height, newWidth, newHeight, kernel);
  resizers.alpha = resizers.colour;
  return velbrook::ResizeChannels(samples, PixelCount(width, height), channels,
                                  PixelCount(newWidth, newHeight), resizers);
}
