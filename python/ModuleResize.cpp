#include "ModuleResize.h"

#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "FunctionStream.h"
#include "Host.h"
#include "ScriptingCodes.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord, intptr_t* data,
                           int16_t* result);

namespace velbrook::python {

namespace {

void Check(const velbrook::host::InvocationResult& outcome, const char* step) {
  const std::string prefix = std::string("the module's ") + step;
  if (outcome.exceptionEscaped) throw std::runtime_error(prefix + " crashed with an exception");
  if (outcome.result == memFullErr) throw std::bad_alloc();
  if (outcome.result != noErr) {
    throw std::runtime_error(prefix + " failed with the host error " +
                             std::to_string(outcome.result));
  }
  const std::optional<OSType> status =
      outcome.answerReadable ? outcome.answer.Enumerated(kKeyResult) : std::nullopt;
  if (status != kStatusOK) throw std::runtime_error(prefix + " did not answer \"OK  \"");
}

// The module has one set of globals per process: one resize at a time.
std::mutex& ModuleLock() {
  static std::mutex mutex;
  return mutex;
}

// One host for the life of the process, as the editor keeps one session
// for the life of the loaded module: the module holds the host's suites
// and its record between invocations. Never destroyed, because the
// module's own clean-up at exit may still call it.
velbrook::host::Host& SessionHost() {
  static velbrook::host::Host& host = *new velbrook::host::Host();
  return host;
}

// One step over `stream`; what the stream threw says more than the
// module's code for it.
void RunStreamed(velbrook::host::Host& host, velbrook::host::PixelStream& stream,
                 const velbrook::host::Descriptor& command, const char* step) {
  host.SetPixelStream(&stream);
  host.SetCommand(command);
  const velbrook::host::InvocationResult outcome = host.Invoke(PluginMain);
  const std::exception_ptr failure = host.StreamFailure();
  host.SetPixelStream(nullptr);
  if (failure) std::rethrow_exception(failure);
  Check(outcome, step);
}

}  // namespace

std::vector<uint8_t> ModuleResize(std::vector<uint8_t> rgb, int32_t width,
                                  int32_t height, int32_t newWidth, int32_t newHeight,
                                  OSType sharpness) {
  const std::lock_guard<std::mutex> lock(ModuleLock());
  velbrook::host::Host& host = SessionHost();
  host.ClearLog();
  host.UseWholeDocument();
  if (!host.document().Assign(width, height, std::move(rgb))) {
    throw std::invalid_argument("an RGB image of 1 to 32767 pixels a side");
  }
  host.SetCommand(velbrook::host::MakeCommand(kActionFirstStep));
  Check(host.Invoke(PluginMain), "first step");
  host.document().Resize(newWidth, newHeight);
  host.SetCommand(velbrook::host::MakeCommand(kActionSecondStep, sharpness));
  Check(host.Invoke(PluginMain), "second step");
  std::vector<uint8_t> result = std::move(host.document().pixels());
  host.document().Resize(0, 0);
  return result;
}

void ModuleResizeStreamed(OSType sharpness, bool aside,
                          const std::function<void(const velbrook::StreamedSteps&)>& resize) {
  const std::lock_guard<std::mutex> lock(ModuleLock());
  velbrook::host::Host& host = SessionHost();
  host.ClearLog();
  host.UseWholeDocument();
  velbrook::StreamedSteps steps;
  steps.capture = [&host, aside](imageio::RowSource& rgb) {
    velbrook::host::FunctionStream stream = velbrook::host::FunctionStream::Reading(
        rgb.info().width, rgb.info().height,
        [&rgb](uint8_t* to, size_t stride, int32_t count) { rgb.ReadRows(to, stride, count); },
        aside);
    RunStreamed(host, stream, velbrook::host::MakeCommand(kActionFirstStep), "first step");
  };
  steps.render = [&host, aside, sharpness](int32_t width, int32_t height, imageio::RowSink& rgb) {
    velbrook::host::FunctionStream stream = velbrook::host::FunctionStream::Writing(
        width, height,
        [&rgb](const uint8_t* from, size_t stride, int32_t count) {
          rgb.WriteRows(from, stride, count);
        },
        aside);
    RunStreamed(host, stream, velbrook::host::MakeCommand(kActionSecondStep, sharpness),
                "second step");
  };
  resize(steps);
}

}  // namespace velbrook::python
