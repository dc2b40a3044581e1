// The shared helpers of the peer benchmark's C++ timers (see Measure.h).
#include "Measure.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace velbrook::bench {

namespace {
// Process-wide and unguarded: ResetPeak raises it and ProcessPeakKiB reads it, both from one
// thread.
long gEarlierPeakKiB = 0;  // the highest mark seen before a reset
}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

Pixmap ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Pixmap image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();  // the one whitespace byte before the samples
  // A "#" comment in the header also ends here, because extracting a number from it fails the
  // stream.
  if (!in || magic != "P6" || maxval != 255 || image.width < 1 || image.height < 1) {
    Fail(std::string(path) + ": not a binary PPM with 8-bit samples");
  }
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  // A short read sets failbit; bytes after the last sample are ignored.
  if (!in) Fail(std::string(path) + ": file ends early");
  return image;
}

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  // The colon makes the whole field name match, not just a prefix of a longer one; atol then skips
  // the padding and stops before the unit.
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

long ResetPeak() {
  const long peak = StatusKiB("VmHWM");
  // Must happen before the reset below, which discards the mark.
  if (peak > gEarlierPeakKiB) gEarlierPeakKiB = peak;
  // The temporary stream closes at the end of this statement, so the write is flushed before VmRSS
  // is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKiB("VmRSS");
}

long ProcessPeakKiB() {
  const long now = StatusKiB("VmHWM");
  // With 900 saved before a reset and 400 reached since, the result is 900.
  return now > gEarlierPeakKiB ? now : gEarlierPeakKiB;
}

}  // namespace velbrook::bench
