// The resize subcommand, in four stages kept apart so that each can grow on
// its own: parse the request, load the module, run the host session, write
// the result.
#include "ResizeCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "Arguments.h"
#include "Host.h"
#include "Image.h"
#include "ImageFile.h"
#include "ImageSize.h"
#include "ModuleLoader.h"
#include "ResizeWatch.h"
#include "ScriptingCodes.h"

const char* const ResizeHelp =
    "usage: velbrook resize IN OUT (--width W | --height H | --scale P)... [options]\n"
    "\n"
    "Resizes IN through the Velbrook plug-in module, run by velbrook's own\n"
    "host as the image editor's scripting runs it: the module captures the\n"
    "image, the document is resized, and the module renders the capture at\n"
    "the new size. IN is a PNG, JPEG, binary PPM or PAM file with RGB pixels\n"
    "(the module is an RGB filter: alpha is refused). OUT's format follows\n"
    "its extension unless --format names one. OUT appears only when it is\n"
    "complete. Ctrl-C stops the module at its next row or band; nothing is\n"
    "written and the exit code is 130.\n"
    "\n"
    "  --width W          new width in pixels, 1 to 32767\n"
    "  --height H         new height in pixels, 1 to 32767; with only one of\n"
    "                     the two, the other keeps the aspect ratio\n"
    "  --scale P          both sides scaled to P percent (not with --width or\n"
    "                     --height)\n"
    "  --sharpness S      smoother, normal or sharper (default normal)\n"
    "  --module PATH      the module file (default: the one beside velbrook)\n"
    "  --format F         output format: png, jpeg, ppm or pam\n"
    "  --quality Q        JPEG quality, 1 to 100 (default 92)\n"
    "  --quiet            no progress line (drawn only when stderr is a terminal)\n"
    "  --help             this text\n";

namespace {

// The largest --scale: a one-pixel side may grow to the largest one.
constexpr double kMaxScale = 100.0 * 32767.0;

struct SharpnessName {
  const char* name;
  OSType code;
};

constexpr SharpnessName kSharpnessNames[] = {
    {"smoother", kSharpnessSmoother},
    {"normal", kSharpnessNormal},
    {"sharper", kSharpnessSharper},
};

struct ResizeRequest {
  std::string input;
  std::string output;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<double> scale;  // percent
  OSType sharpness = kSharpnessNormal;
  std::filesystem::path module;
  ImageFormat format = ImageFormat::kPpm;
  int32_t quality = kDefaultJpegQuality;
};

OSType ParseSharpness(const std::string& name) {
  for (const SharpnessName& entry : kSharpnessNames) {
    if (name == entry.name) return entry.code;
  }
  throw UsageError("unknown sharpness '" + name.substr(0, 40) +
                   "'; use smoother, normal or sharper");
}

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                          static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : self.parent_path();
#endif
}

ResizeRequest ParseRequest(const Arguments& arguments) {
  if (arguments.Positional().size() != 2) {
    throw UsageError("resize needs an input and an output file (see velbrook resize --help)");
  }
  ResizeRequest request;
  request.input = arguments.Positional()[0];
  request.output = arguments.Positional()[1];
  const int32_t side = static_cast<int32_t>(kMaxImageSide);
  if (arguments.Value("width")) request.width = arguments.Integer("width", 0, 1, side);
  if (arguments.Value("height")) request.height = arguments.Integer("height", 0, 1, side);
  if (arguments.Value("scale")) {
    if (request.width || request.height) {
      throw UsageError("give either --scale or --width/--height, not both");
    }
    request.scale = arguments.Real("scale", 100.0, 0.0, kMaxScale);
    if (*request.scale <= 0.0) throw UsageError("--scale must be above 0 percent");
  }
  if (!request.width && !request.height && !request.scale) {
    throw UsageError("resize needs --width, --height or --scale");
  }
  request.sharpness = ParseSharpness(arguments.Value("sharpness").value_or("normal"));
  request.module = arguments.Value("module")
                       ? std::filesystem::path(*arguments.Value("module"))
                       : ProgramDirectory() / VELBROOK_MODULE_NAME;
  request.quality = arguments.Integer("quality", kDefaultJpegQuality, 1, 100);
  request.format = ChooseOutputFormat(request.output, arguments.Value("format"));
  return request;
}

// A side scaled by `factor`, to the nearest pixel and at least 1.
int64_t ScaledSide(int32_t side, double factor) {
  return std::max<int64_t>(1, std::llround(static_cast<double>(side) * factor));
}

int32_t CheckedSide(int64_t side, const char* which) {
  if (side > kMaxImageSide) {
    throw UsageError(std::string("the new ") + which + " would be " + std::to_string(side) +
                     " pixels; the module handles at most " + std::to_string(kMaxImageSide));
  }
  return static_cast<int32_t>(side);
}

// The new size: as given, or the missing side keeping the aspect ratio.
void NewSize(const ResizeRequest& request, const Image& source, int32_t& width,
             int32_t& height) {
  int64_t w = 0;
  int64_t h = 0;
  if (request.scale) {
    w = ScaledSide(source.width, *request.scale / 100.0);
    h = ScaledSide(source.height, *request.scale / 100.0);
  } else if (request.width && request.height) {
    w = *request.width;
    h = *request.height;
  } else if (request.width) {
    w = *request.width;
    h = ScaledSide(source.height, static_cast<double>(w) / source.width);
  } else {
    h = *request.height;
    w = ScaledSide(source.width, static_cast<double>(h) / source.height);
  }
  width = CheckedSide(w, "width");
  height = CheckedSide(h, "height");
}

std::string CodeText(OSType code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    text += (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

std::string ResultText(int16_t result) {
  switch (result) {
    case memFullErr:
      return "ran out of memory (the image may be too large)";
    case filterBadParameters:
      return "found no captured image to render";
    default:
      return "failed with the host error " + std::to_string(result);
  }
}

// Stops the run unless the invocation succeeded and the module answered
// that it knew the action.
void CheckStep(const vbhost::InvocationResult& outcome, const char* step) {
  const std::string prefix = std::string("the module's ") + step + " ";
  if (outcome.exceptionEscaped) throw ModuleError(prefix + "crashed with an exception");
  if (outcome.result != noErr) throw ModuleError(prefix + ResultText(outcome.result));
  const std::optional<OSType> status = outcome.answerReadable
                                           ? outcome.answer.Enumerated(kKeyResult)
                                           : std::nullopt;
  if (status != kStatusOK) {
    throw ModuleError(prefix + "answered " +
                      (status ? "\"" + CodeText(*status) + "\"" : std::string("nothing")) +
                      "; is this the Velbrook module?");
  }
}

// The host session of a scripted resize: capture, resize, render. Nothing
// when the user interrupted it.
std::optional<Image> RunSession(PluginMainProc entry, const Image& source, int32_t width,
                                int32_t height, OSType sharpness, ResizeWatch& watch) {
  vbhost::Host host(watch.HostOptions());
  host.document().Resize(source.width, source.height);
  host.document().pixels() = source.pixels;
  host.SetCommand(vbhost::MakeCommand(kActionFirstStep));
  watch.StartPhase("capture");
  CheckStep(host.Invoke(entry), "first step");
  // An interrupted capture keeps nothing, so there is nothing to render.
  if (watch.Interrupted()) return std::nullopt;

  host.document().Resize(width, height);
  host.SetCommand(vbhost::MakeCommand(kActionSecondStep, sharpness));
  watch.StartPhase("render");
  CheckStep(host.Invoke(entry), "second step");
  if (watch.Interrupted()) return std::nullopt;

  Image result;
  result.width = width;
  result.height = height;
  result.channels = vbhost::Document::kChannels;
  result.pixels = std::move(host.document().pixels());
  result.iccProfile = source.iccProfile;
  result.exif = source.exif;
  return result;
}

// The module keeps its capture in one host buffer, whose size is a signed
// 32-bit byte count.
void FitsOneCapture(const std::string& name, int32_t width, int32_t height) {
  const int64_t bytes = int64_t{width} * height * vbhost::Document::kChannels;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    throw ImageError(name + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is more than the module can capture (2 GiB of RGB); " +
                     "reduce the image in two steps or use velbrook resample");
  }
}

}  // namespace

int RunResize(const std::vector<std::string>& words) {
  const Arguments arguments(
      words, {"width", "height", "scale", "sharpness", "module", "format", "quality"},
      {"help", "quiet"});
  if (arguments.Has("help")) {
    std::cout << ResizeHelp;
    return 0;
  }
  const ResizeRequest request = ParseRequest(arguments);

  const Image source = ReadImageFile(request.input, [&request](int32_t w, int32_t h) {
    FitsOneCapture(request.input, w, h);
  });
  if (source.channels != vbhost::Document::kChannels) {
    throw ImageError(request.input + ": has an alpha channel; the module resizes RGB " +
                     "images only (remove the alpha channel first)");
  }
  int32_t width = 0;
  int32_t height = 0;
  NewSize(request, source, width, height);

  vbhost::LoadedModule module;
  if (!module.Load(request.module)) {
    throw ModuleError("cannot load the module " + request.module.string() + ": " +
                      module.error() + " (build it, or name it with --module)");
  }
  ResizeWatch watch(arguments.Has("quiet"));
  const std::optional<Image> result =
      RunSession(module.entry(), source, width, height, request.sharpness, watch);
  watch.Finish();
  if (!result) InterruptWatch::ThrowIfRequested();
  WriteImageFile(*result, request.output, request.format, WriteOptions{request.quality});
  return 0;
}
