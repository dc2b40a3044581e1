// Soak: a thousand scripted resizes of random sizes in one process, through
// one loaded module and one host, as a long editing session would run them.
// Prints the resident memory at the start, after the first few resizes and
// every 250 resizes to the end. The allocator keeps what the largest image so
// far needed, so memory rises early and then levels off; growth that goes on
// in step with the count means something is kept per resize. Fails (exit 1) when a
// resize reports an error or the host's accounts show anything left behind.
//
//   velbrook_soak [MODULE] [RESIZES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "Host.h"
#include "ModuleLoader.h"
#include "ScriptingCodes.h"

namespace {

constexpr int kDefaultResizes = 1000;
constexpr int kWarmUp = 10;
constexpr int kReportEvery = 250;
// Sides up to 400 pixels: every path of the render step (reductions,
// enlargements, single-row bands) at a few milliseconds a resize.
constexpr int32_t kMaxSide = 400;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long long total = 0;
  long long resident = 0;
  statm >> total >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "soak: %s\n", what.c_str());
  return false;
}

bool ScriptedResize(velbrook::host::Host& host, PluginMainProc entry,
                    std::mt19937& random) {
  std::uniform_int_distribution<int32_t> side(1, kMaxSide);
  std::uniform_int_distribution<int> level(0, 2);
  std::uniform_int_distribution<int> sample(0, 255);
  const OSType sharpness[] = {kSharpnessSmoother, kSharpnessNormal,
                              kSharpnessSharper};

  host.document().Resize(side(random), side(random));
  for (uint8_t& value : host.document().pixels()) {
    value = static_cast<uint8_t>(sample(random));
  }
  host.SetCommand(velbrook::host::MakeCommand(kActionFirstStep));
  const velbrook::host::InvocationResult first = host.Invoke(entry);
  host.document().Resize(side(random), side(random));
  host.SetCommand(
      velbrook::host::MakeCommand(kActionSecondStep, sharpness[level(random)]));
  const velbrook::host::InvocationResult second = host.Invoke(entry);

  if (first.result != noErr || second.result != noErr) {
    return Fail("a step failed with " + std::to_string(first.result) + " / " +
                std::to_string(second.result));
  }
  if (!first.Clean() || !second.Clean() || host.LiveBuffers() != 0 ||
      host.LiveHandles() != 1 || host.LiveDescriptors() != 0) {
    return Fail("the host's accounts show something left behind");
  }
  // Our host logs every request for the tests to inspect; a long session
  // must not count that log as the module's memory.
  host.ClearLog();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : VELBROOK_MODULE_FILE;
  const int resizes = argc > 2 ? std::atoi(argv[2]) : kDefaultResizes;
  velbrook::host::Host host;
  velbrook::host::LoadedModule module;
  if (!module.Load(file)) {
    Fail(module.error());
    return 1;
  }

  std::mt19937 random(20261218);  // fixed: every run soaks the same sizes
  std::printf("soak: resident memory %.1f MiB at the start\n", ResidentMiB());
  for (int i = 1; i <= resizes; ++i) {
    if (!ScriptedResize(host, module.entry(), random)) return 1;
    if (i == kWarmUp || i % kReportEvery == 0 || i == resizes) {
      std::printf("soak: %.1f MiB after %d resizes\n", ResidentMiB(), i);
    }
  }
  return 0;
}
