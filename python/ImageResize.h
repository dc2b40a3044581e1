// Images of any kind the command line reads (1 gray, 2 gray and alpha,
// 3 RGB, 4 RGBA samples per pixel) resized by its rules: through the plug-in
// module, gray as R = G = B and back to one channel, alpha premultiplied
// and resized beside the module by the engine with the kernel the module
// chooses (an alpha opaque everywhere left out and put back opaque); or by
// the engine directly.
#pragma once

#include <cstdint>
#include <vector>

#include "ChannelResize.h"
#include "EngineResample.h"
#include "HostInterface.h"
#include "ScriptingCodes.h"

namespace velbrook::python {

// The engine's kernel for an alpha plane beside the module: the module's
// for this width and sharpness.
velbrook::EngineKernel ModuleAlphaKernel(int32_t width, int32_t newWidth, OSType sharpness);

// The colour through the module, the alpha plane through the engine with
// ModuleAlphaKernel.
velbrook::ChannelResizers ModuleResizers(int32_t width, int32_t height, int32_t newWidth,
                                         int32_t newHeight, OSType sharpness);

std::vector<uint8_t> ResizeThroughModule(std::vector<uint8_t> samples, int32_t width,
                                         int32_t height, int32_t channels, int32_t newWidth,
                                         int32_t newHeight, OSType sharpness);

std::vector<uint8_t> ResampleWithEngine(const std::vector<uint8_t>& samples, int32_t width,
                                        int32_t height, int32_t channels, int32_t newWidth,
                                        int32_t newHeight, const velbrook::EngineKernel& kernel);

}  // namespace velbrook::python
