// What the user asked of one `velbrook resize` or `velbrook resample` run,
// once parsed: the files, the new size, and how to resample. The commands
// differ only in what resamples: the plug-in module through our host, or
// the engine directly with any kernel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "HostInterface.h"
#include "JpegFormat.h"
#include "velbrook/ResizeKernel.h"
#include "ScriptingCodes.h"

enum class Resampler { kModule, kEngine };

struct ResizeRequest {
  Resampler resampler = Resampler::kModule;
  Geometry geometry;

  // The module's sharpness and file (resize).
  OSType sharpness = kSharpnessNormal;
  std::filesystem::path module;

  // The engine's kernel (resample).
  velbrook::ResizeKernel kernel = velbrook::ResizeKernel::Kaiser;
  int32_t radius = 4;
  double beta = 10.0;

  std::vector<std::string> inputs;
  std::string output;                      // OUT
  std::optional<std::string> formatName;   // --format
  int32_t quality = kDefaultJpegQuality;
  bool quiet = false;
};
