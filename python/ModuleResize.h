// The plug-in module's own resize, run in this process: the module's code is
// linked in, and our host drives it as the editor's scripting does ("first
// step", the document resized, "second step"), so the pixels are the ones
// `velbrook resize` makes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "HostInterface.h"
#include "StreamedResize.h"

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

// Runs `resize` with the module's two steps as streams (the capture reads
// RGB rows as the module asks for them, the render hands its bands to a
// sink as it makes them; the admission of a size is the caller's to set),
// the module held for this call from its first step to its second. `aside`: the rows may be read and written on our
// host's own threads, beside the module (regular files). Each step throws
// what the rows threw, then what ModuleResize throws.
void ModuleResizeStreamed(OSType sharpness, bool aside,
                          const std::function<void(const velbrook::StreamedSteps&)>& resize);

}  // namespace velbrook::python
