// The host session of a scripted resize, and what its answers mean.
#include "ModuleSession.h"

#include <limits>

#include "Host.h"
#include "ScriptingCodes.h"

namespace {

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
  // After Ctrl-C the module's step ends with userCanceledErr: the
  // interruption, not a failure of the module.
  if (outcome.result == userCanceledErr) InterruptWatch::ThrowIfRequested();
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

}  // namespace

Image RunModuleSession(PluginMainProc entry, const Image& source, int32_t width,
                       int32_t height, OSType sharpness, ResizeWatch& watch) {
  vbhost::Host host(watch.HostOptions());
  host.document().Resize(source.width, source.height);
  host.document().pixels() = source.pixels;
  host.SetCommand(vbhost::MakeCommand(kActionFirstStep));
  watch.StartPhase("capture");
  CheckStep(host.Invoke(entry), "first step");
  // An interrupted capture keeps nothing, so there is nothing to render.
  InterruptWatch::ThrowIfRequested();

  host.document().Resize(width, height);
  host.SetCommand(vbhost::MakeCommand(kActionSecondStep, sharpness));
  watch.StartPhase("render");
  CheckStep(host.Invoke(entry), "second step");
  InterruptWatch::ThrowIfRequested();

  Image result;
  result.width = width;
  result.height = height;
  result.channels = vbhost::Document::kChannels;
  result.pixels = std::move(host.document().pixels());
  result.iccProfile = source.iccProfile;
  result.exif = source.exif;
  return result;
}

void LoadModule(const std::filesystem::path& file, vbhost::LoadedModule& module) {
  if (!module.Load(file)) {
    throw ModuleError("cannot load the module " + file.string() + ": " + module.error() +
                      " (build it, or name it with --module)");
  }
}

std::string ModuleVersion(PluginMainProc entry) {
  vbhost::Host host{vbhost::HostOptions{}};
  host.SetCommand(vbhost::MakeCommand(kActionGetVersion));
  const vbhost::InvocationResult outcome = host.Invoke(entry);
  CheckStep(outcome, "version request");
  return outcome.answer.String(kKeyVersion).value_or("?");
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
