// The plug-in module's own resize, run in this process: the module's code is
// linked in, and our host drives it as the editor's scripting does ("first
// step", the document resized, "second step"), so the pixels are the ones
// `velbrook resize` makes.
#pragma once

#include <cstdint>
#include <vector>

#include "HostInterface.h"

namespace velbrook::python {

// `rgb` (width x height, 3 samples per pixel) rendered at newWidth x
// newHeight with the sharpness code ("Smth", "Nrml", "Srpr"); `rgb` becomes
// the host's document as it is, without a copy. The module has one set of
// globals per process, so calls run one at a time. Throws std::bad_alloc
// when the module runs out of memory, std::runtime_error for any other
// failure it reports.
std::vector<uint8_t> ModuleResize(std::vector<uint8_t> rgb, int32_t width,
                                  int32_t height, int32_t newWidth, int32_t newHeight,
                                  OSType sharpness);

}  // namespace velbrook::python
