// The host session of a scripted resize, and what its answers mean.
#include "ModuleSession.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "FunctionStream.h"
#include "Host.h"
#include "Interrupt.h"
#include "ScriptingCodes.h"

namespace velbrook::cli {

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
void CheckStep(const velbrook::host::InvocationResult& outcome, const char* step) {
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

// A streaming run has no use for the debug fill: every byte of the
// capture is written by the module before it is read.
velbrook::host::HostOptions StreamingOptions(ResizeWatch& watch) {
  velbrook::host::HostOptions options = watch.HostOptions();
  options.fillFreshMemory = false;
  return options;
}

}  // namespace

ModuleSession::ModuleSession(PluginMainProc entry, ResizeWatch& watch)
    : entry_(entry), watch_(watch), host_(StreamingOptions(watch)) {}

void ModuleSession::Run(velbrook::host::PixelStream& stream, const char* step) {
  host_.SetPixelStream(&stream);
  const velbrook::host::InvocationResult outcome = host_.Invoke(entry_);
  const std::exception_ptr failure = host_.StreamFailure();
  host_.SetPixelStream(nullptr);
  // A row that could not be read or written says more than the module's
  // code for it.
  if (failure) std::rethrow_exception(failure);
  CheckStep(outcome, step);
  InterruptWatch::ThrowIfRequested();
}

void ModuleSession::Capture(imageio::RowSource& source, bool aside) {
  // The size is taken once: the source may update its header while our
  // host's reader decodes rows beside the module.
  velbrook::host::FunctionStream stream = velbrook::host::FunctionStream::Reading(
      source.info().width, source.info().height,
      [&source](uint8_t* to, size_t stride, int32_t count) { source.ReadRows(to, stride, count); },
      aside);
  host_.SetCommand(velbrook::host::MakeCommand(kActionFirstStep));
  watch_.StartPhase("capture");
  Run(stream, "first step");
}

void ModuleSession::Render(int32_t width, int32_t height, OSType sharpness, imageio::RowSink& sink,
                           bool aside) {
  velbrook::host::FunctionStream stream = velbrook::host::FunctionStream::Writing(
      width, height,
      [&sink](const uint8_t* from, size_t stride, int32_t count) { sink.WriteRows(from, stride, count); },
      aside);
  host_.SetCommand(velbrook::host::MakeCommand(kActionSecondStep, sharpness));
  watch_.StartPhase("render");
  Run(stream, "second step");
}

void LoadModule(const std::filesystem::path& file, velbrook::host::LoadedModule& module) {
  if (!module.Load(file)) {
    throw ModuleError("cannot load the module " + file.string() + ": " + module.error() +
                      " (build it, or name it with --module)");
  }
}

std::string ModuleVersion(PluginMainProc entry) {
  velbrook::host::Host host{velbrook::host::HostOptions{}};
  host.SetCommand(velbrook::host::MakeCommand(kActionGetVersion));
  const velbrook::host::InvocationResult outcome = host.Invoke(entry);
  CheckStep(outcome, "version request");
  return outcome.answer.String(kKeyVersion).value_or("?");
}

// The module keeps its capture in one host buffer, whose size is a signed
// 32-bit byte count.
void FitsOneCapture(const std::string& name, int32_t width, int32_t height) {
  const int64_t bytes = int64_t{width} * height * velbrook::host::Document::kChannels;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    throw imageio::ImageError(name + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is more than the module can capture (2 GiB of RGB); " +
                     "reduce the image in two steps or use velbrook resample",
                     imageio::ImageProblem::kTooLarge);
  }
}

namespace {

std::string ModuleSidesAdvice() {
  return "velbrook resize takes sides of at most " + std::to_string(imageio::kMaxModuleSide) +
         " pixels (the module's coordinates are 16-bit); use velbrook resample, which resizes "
         "with the engine alone";
}

}  // namespace

void FitsModuleSides(const std::string& name, int32_t width, int32_t height) {
  if (width <= imageio::kMaxModuleSide && height <= imageio::kMaxModuleSide) return;
  throw imageio::ImageError(name + ": the image is " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels; " + ModuleSidesAdvice(),
                            imageio::ImageProblem::kTooLarge);
}

void FitsModuleSides(const std::string& name, options::PixelSize size) {
  const bool wide = size.width > imageio::kMaxModuleSide;
  if (!wide && size.height <= imageio::kMaxModuleSide) return;
  throw options::UsageError(name + ": the new " + (wide ? "width" : "height") +
                            " would be " + std::to_string(wide ? size.width : size.height) +
                            " pixels; " + ModuleSidesAdvice());
}

}  // namespace velbrook::cli
