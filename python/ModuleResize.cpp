#include "ModuleResize.h"

#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

}  // namespace

std::vector<uint8_t> ModuleResize(std::vector<uint8_t> rgb, int32_t width,
                                  int32_t height, int32_t newWidth, int32_t newHeight,
                                  OSType sharpness) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  // One host for the life of the process, as the editor keeps one session
  // for the life of the loaded module: the module holds the host's suites
  // and its record between invocations. Never destroyed, because the
  // module's own clean-up at exit may still call it.
  static velbrook::host::Host& host = *new velbrook::host::Host();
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

}  // namespace velbrook::python
