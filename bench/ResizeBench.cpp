// The whole scripted resize through the loadable module's PluginMain and our
// host, as a script runs it: "Stp1" captures a 6000 x 4000 RGB document, the
// document is resized, "Stp2" renders it (normal sharpness) at 50 %, 25 % and
// 200 %. Timed: both invocations and the resize between them, so the figure
// includes the host's row deliveries and the band hand-offs, which the
// engine's own benchmark leaves out. Loading the source into the document is
// not timed. "Mpixels" is the rate in output megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "Host.h"
#include "ModuleLoader.h"
#include "ScriptingCodes.h"

namespace {

constexpr int32_t SourceWidth = 6000;
constexpr int32_t SourceHeight = 4000;

// Smooth gradients with noise, like a photograph.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> image(static_cast<size_t>(SourceWidth) * SourceHeight * 3);
    std::mt19937 random(7);
    size_t at = 0;
    for (int32_t y = 0; y < SourceHeight; ++y) {
      for (int32_t x = 0; x < SourceWidth; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          const uint32_t base = static_cast<uint32_t>((x * (c + 1) + y * (3 - c)) / 48);
          image[at++] = static_cast<uint8_t>((base + (random() & 31)) & 0xFF);
        }
      }
    }
    return image;
  }();
  return pixels;
}

bool Succeeded(const velbrook::host::InvocationResult& outcome) {
  return outcome.result == noErr && outcome.answer.Enumerated(kKeyResult) == kStatusOK;
}

// Argument: the new size in percent of the source's.
void ScriptedResize(benchmark::State& state) {
  velbrook::host::LoadedModule module;
  if (!module.Load(VELBROOK_MODULE_FILE)) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  const int32_t percent = static_cast<int32_t>(state.range(0));
  const int32_t width = SourceWidth * percent / 100;
  const int32_t height = SourceHeight * percent / 100;
  velbrook::host::Host host;
  for (auto _ : state) {
    state.PauseTiming();
    host.document().Resize(SourceWidth, SourceHeight);
    host.document().pixels() = Source();
    state.ResumeTiming();

    host.SetCommand(velbrook::host::MakeCommand(kActionFirstStep));
    const bool captured = Succeeded(host.Invoke(module.entry()));
    host.document().Resize(width, height);
    host.SetCommand(velbrook::host::MakeCommand(kActionSecondStep, kSharpnessNormal));
    if (!captured || !Succeeded(host.Invoke(module.entry()))) {
      state.SkipWithError("the module reported a failure");
      return;
    }
  }
  state.counters["Mpixels"] = benchmark::Counter(
      static_cast<double>(width) * height * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

BENCHMARK(ScriptedResize)
    ->ArgName("percent")
    ->Arg(50)
    ->Arg(25)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
