// Resizing one input file to one output file: the unit every run repeats,
// once for a single file and once per file of a batch.
#pragma once

#include <string>

#include "HostInterface.h"
#include "ImageFile.h"
#include "ResizeRequest.h"
#include "ResizeWatch.h"

namespace velbrook::cli {

struct FileJob {
  std::string input;
  std::string output;
  imageio::ImageFormat format = imageio::ImageFormat::kPng;
};

// Decodes job.input, resizes it as `request` asks (through the module at
// `module` for resize, with the engine for resample) and writes job.output,
// naming each step on `watch`. Throws UsageError or ImageError (its kind
// says which) for bad input or a failed write, ModuleError when the module
// fails, Interrupted after a signal; writes nothing then.
void ResizeFile(const ResizeRequest& request, const FileJob& job, PluginMainProc module,
                      ResizeWatch& watch);

}  // namespace velbrook::cli
