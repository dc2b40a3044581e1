// Resampling with the engine directly, on two worker threads with its two
// scratch sets over bands of rows, as the module's render step does.
#pragma once

#include "Image.h"
#include "velbrook/ResizeKernel.h"
#include "ResizeWatch.h"

namespace velbrook::cli {

// `source` resampled to width x height. Throws Interrupted after a signal;
// the workers stop at their next band.
imageio::Image RenderWithEngine(const imageio::Image& source, int32_t width, int32_t height,
                                int32_t radius, velbrook::ResizeKernel kernel, double beta,
                                ResizeWatch& watch);

}  // namespace velbrook::cli
