// Times Velbrook's whole scripted resize inside one process, excluding file
// I/O, for the comparison with the other resamplers (inproc.py measures them
// the same way).
//
//     velbrook_inproc SRC.ppm WIDTH HEIGHT RUNS
//
// Each run is what the host application's scripting does: a start
// invocation with "Stp1" (the module captures the document), the document
// resized to WIDTH x HEIGHT, a start invocation with "Stp2" (the module
// renders the capture into it), through the real module file built with this
// program (VELBROOK_MODULE_PATH) and our host. The timer covers all three,
// so it includes the capture copy, the host's band buffers and its new
// document, as a peer's resize includes allocating its destination. Prints
// one JSON object like inproc.py's, plus each step's share and the memory
// growth of the render step alone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Host.h"
#include "Measure.h"
#include "ModuleLoader.h"
#include "ScriptingCodes.h"

namespace {

using velbrook::bench::Fail;
using velbrook::bench::Seconds;
using velbrook::bench::StatusKiB;

void Step(velbrook::host::Host& host, PluginMainProc entry,
          const velbrook::host::Descriptor& command,
          const char* name) {
  host.SetCommand(command);
  const velbrook::host::InvocationResult result = host.Invoke(entry);
  if (result.result != 0 || !result.answerReadable ||
      result.answer.Enumerated(kKeyResult) != kStatusOK) {
    Fail(std::string("velbrook_inproc: ") + name + " failed with result " +
         std::to_string(result.result));
  }
}

struct Run {
  double wall = 0, cpu = 0, captureWall = 0, renderWall = 0;
  long growthKiB = 0, renderGrowthKiB = 0;
};

Run OneResize(PluginMainProc entry, const velbrook::bench::Pixmap& source, int32_t width,
              int32_t height) {
  velbrook::host::HostOptions options;
  // A real host hands out memory as it is; the pattern fill is for tests.
  options.fillFreshMemory = false;
  velbrook::host::Host host(options);
  host.document().Resize(source.width, source.height);
  host.document().pixels() = source.pixels;

  Run run;
  const long before = velbrook::bench::ResetPeak();
  const double c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), t0 = Seconds(CLOCK_MONOTONIC);
  Step(host, entry, velbrook::host::MakeCommand(kActionFirstStep), "the first step");
  const double t1 = Seconds(CLOCK_MONOTONIC);
  if (!host.document().Resize(width, height)) {
    Fail("velbrook_inproc: the host cannot make a document that size");
  }
  const long peakSoFar = StatusKiB("VmHWM");
  const long beforeRender = velbrook::bench::ResetPeak();
  const double t2 = Seconds(CLOCK_MONOTONIC);
  Step(host, entry, velbrook::host::MakeCommand(kActionSecondStep, kSharpnessNormal),
       "the second step");
  const double t3 = Seconds(CLOCK_MONOTONIC), c3 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const long renderPeak = StatusKiB("VmHWM");

  run.wall = t3 - t0;
  run.cpu = c3 - c0;
  run.captureWall = t1 - t0;
  run.renderWall = t3 - t2;
  run.renderGrowthKiB = renderPeak - beforeRender;
  run.growthKiB = (peakSoFar > renderPeak ? peakSoFar : renderPeak) - before;
  return run;
}

void PrintList(const char* name, const std::vector<Run>& runs, double Run::*field) {
  std::printf("\"%s\": [", name);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::printf("%s%.6f", i ? ", " : "", runs[i].*field);
  }
  std::printf("], ");
}

long MaxOf(const std::vector<Run>& runs, long Run::*field) {
  long most = 0;
  for (const Run& run : runs) most = run.*field > most ? run.*field : most;
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: velbrook_inproc SRC.ppm WIDTH HEIGHT RUNS\n");
    return 2;
  }
  const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const int runCount = std::atoi(argv[4]);
  if (width < 1 || height < 1 || runCount < 1) Fail("velbrook_inproc: bad size or run count");

  velbrook::host::LoadedModule module;
  if (!module.Load(VELBROOK_MODULE_PATH)) Fail("velbrook_inproc: " + module.error());
  const velbrook::bench::Pixmap source = velbrook::bench::ReadPpm(argv[1]);

  std::vector<Run> runs;
  for (int i = 0; i < runCount; ++i) runs.push_back(OneResize(module.entry(), source, width, height));

  std::printf("{");
  PrintList("wall", runs, &Run::wall);
  PrintList("cpu", runs, &Run::cpu);
  PrintList("capture_wall", runs, &Run::captureWall);
  PrintList("render_wall", runs, &Run::renderWall);
  // The render step always runs two workers per band.
  std::printf("\"threads\": 2, \"peak_rss\": %ld, \"resize_growth\": %ld, \"render_growth\": %ld}\n",
              velbrook::bench::ProcessPeakKiB() * 1024L, MaxOf(runs, &Run::growthKiB) * 1024L,
              MaxOf(runs, &Run::renderGrowthKiB) * 1024L);
  return 0;
}
