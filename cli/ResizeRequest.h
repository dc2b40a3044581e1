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
#include "ImagePreparation.h"
#include "ImageSize.h"
#include "JpegFormat.h"
#include "PngFormat.h"
#include "velbrook/ResizeKernel.h"
#include "ScriptingCodes.h"

namespace velbrook::cli {

enum class Resampler { kModule, kEngine };

struct ResizeRequest {
  Resampler resampler = Resampler::kModule;
  options::Geometry geometry;

  // The module's sharpness and file (resize).
  OSType sharpness = kSharpnessNormal;
  std::filesystem::path module;

  // The engine's kernel (resample).
  velbrook::ResizeKernel kernel = velbrook::ResizeKernel::Kaiser;
  int32_t radius = 4;
  double beta = 10.0;

  // The inputs, "-" for standard input; after --from-file, those it names.
  std::vector<std::string> inputs;
  // OUT or -o's value: a file ("-" for standard output), a folder, or a
  // pattern in which %s stands for each input's name without extension.
  std::string output;
  std::optional<std::string> inputList;    // --from-file: a file, or "-"
  int32_t jobs = 0;                        // files at once; 0: to fit the processor
  std::optional<std::string> formatName;   // --format
  int32_t quality = imageio::kDefaultJpegQuality;
  bool qualityGiven = false;  // --quality: refused when no output is a JPEG or lossy WebP
  bool lossless = false;  // WebP output
  bool palette = false;   // PNG output with a palette
  bool dither = false;    // where a palette is made: error diffusion
  imageio::PngChoices png{};       // --compression, --filter: refused when no output is a PNG
  bool toSrgb = false;    // an input with an ICC profile converted to sRGB
  PreparationOptions preparation;
  MetadataOptions metadata;
  int64_t limitPixels = imageio::kDefaultPixelLimit;  // --limit-pixels
  bool quiet = false;
};

}  // namespace velbrook::cli
