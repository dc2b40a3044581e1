// What the peer benchmark's C++ timers share: reading the test photograph,
// clocks, and the kernel's resident-memory counters.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velbrook::bench {

struct Pixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // RGB, rows packed top to bottom
};

// A binary PPM with maxval 255, the only kind the benchmark writes. Exits
// with a message for anything else.
Pixmap ReadPpm(const char* path);

[[noreturn]] void Fail(const std::string& what);

double Seconds(clockid_t clock);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when missing.
long StatusKiB(const char* field);

// Resets the high-water mark, so the next VmHWM is the peak from here on,
// and returns the resident memory now. The reset also clears what getrusage
// would report as the process's peak; ProcessPeakKiB keeps it.
long ResetPeak();
long ProcessPeakKiB();

}  // namespace velbrook::bench
