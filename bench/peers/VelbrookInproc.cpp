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
// program (VELBROOK_MODULE_PATH) and our host.
// The timer covers all three, so it includes the capture copy, the host's
// band buffers and its new document, as a peer's resize includes allocating
// its destination. Prints one JSON object like inproc.py's, plus each step's
// share and the memory growth of the render step alone.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Host.h"
#include "ModuleLoader.h"
#include "ScriptingCodes.h"

namespace {

struct Pixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "velbrook_inproc: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A binary PPM with maxval 255, the only kind the benchmark writes.
Pixmap ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Pixmap image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();  // the one whitespace byte before the samples
  if (!in || magic != "P6" || maxval != 255 || image.width < 1 || image.height < 1) {
    Fail(std::string(path) + ": not a binary PPM with 8-bit samples");
  }
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  if (!in) Fail(std::string(path) + ": file ends early");
  return image;
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// The process's peak before the latest reset (see ResetPeak).
long gEarlierPeakKiB = 0;

// Resets the high-water mark, so the next VmHWM is the peak from here on.
// The reset also clears what getrusage would report as the process's peak,
// so the mark before it is kept in gEarlierPeakKiB.
long ResetPeak() {
  const long peak = StatusKiB("VmHWM");
  if (peak > gEarlierPeakKiB) gEarlierPeakKiB = peak;
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKiB("VmRSS");
}

void Step(vbhost::Host& host, PluginMainProc entry, const vbhost::Descriptor& command,
          const char* name) {
  host.SetCommand(command);
  const vbhost::InvocationResult result = host.Invoke(entry);
  if (result.result != 0 || !result.answerReadable ||
      result.answer.Enumerated(kKeyResult) != kStatusOK) {
    Fail(std::string(name) + " failed with result " + std::to_string(result.result));
  }
}

struct Run {
  double wall = 0, cpu = 0, captureWall = 0, renderWall = 0;
  long growthKiB = 0, renderGrowthKiB = 0;
};

Run OneResize(PluginMainProc entry, const Pixmap& source, int32_t width, int32_t height) {
  vbhost::HostOptions options;
  // A real host hands out memory as it is; the pattern fill is for tests.
  options.fillFreshMemory = false;
  vbhost::Host host(options);
  host.document().Resize(source.width, source.height);
  host.document().pixels() = source.pixels;

  Run run;
  const long before = ResetPeak();
  const double c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), t0 = Seconds(CLOCK_MONOTONIC);
  Step(host, entry, vbhost::MakeCommand(kActionFirstStep), "the first step");
  const double t1 = Seconds(CLOCK_MONOTONIC);
  if (!host.document().Resize(width, height)) Fail("the host cannot make a document that size");
  const long peakSoFar = StatusKiB("VmHWM");
  const long beforeRender = ResetPeak();
  const double t2 = Seconds(CLOCK_MONOTONIC);
  Step(host, entry, vbhost::MakeCommand(kActionSecondStep, kSharpnessNormal), "the second step");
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
  if (width < 1 || height < 1 || runCount < 1) Fail("bad size or run count");

  vbhost::LoadedModule module;
  if (!module.Load(VELBROOK_MODULE_PATH)) Fail(module.error());
  const Pixmap source = ReadPpm(argv[1]);

  std::vector<Run> runs;
  for (int i = 0; i < runCount; ++i) runs.push_back(OneResize(module.entry(), source, width, height));

  std::printf("{");
  PrintList("wall", runs, &Run::wall);
  PrintList("cpu", runs, &Run::cpu);
  PrintList("capture_wall", runs, &Run::captureWall);
  PrintList("render_wall", runs, &Run::renderWall);
  // The render step always runs two workers per band.
  std::printf("\"threads\": 2, \"peak_rss\": %ld, \"resize_growth\": %ld, \"render_growth\": %ld}\n",
              (StatusKiB("VmHWM") > gEarlierPeakKiB ? StatusKiB("VmHWM") : gEarlierPeakKiB) * 1024L, MaxOf(runs, &Run::growthKiB) * 1024L,
              MaxOf(runs, &Run::renderGrowthKiB) * 1024L);
  return 0;
}
