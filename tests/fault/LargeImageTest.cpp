// The module at the edge of what the host's 16-bit coordinates and 32-bit
// buffer sizes allow, end to end through the loadable module and our host:
// the largest square capture that fits one host buffer, captures that do not
// fit (refused before anything is allocated), and a row and a column of the
// largest width and height. Each case reports the process's peak memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Host.h"
#include "KernelChoice.h"
#include "ModuleLoader.h"
#include "RenderStep.h"
#include "velbrook/CResize.h"
#include "ScriptingCodes.h"
#include "StoredImage.h"

using velbrook::CResize;
using velbrook::EvaluationOptions;
using velbrook::ResizeKernel;

namespace fault {
namespace {

// The capture of the largest case is one host buffer of 26000 x 26000 x 3 =
// 2.03 GB, and the document it comes from is as large again (a peak near
// 3.9 GB); the check then regenerates the source for the engine. 12 GiB
// free leaves room for the rest of a test run beside it.
constexpr int64_t kLargeCaseBytes = int64_t{12} << 30;

int64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

double PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss in KiB
}

void ReportPeak(const char* what) {
  const double peak = PeakMemoryMiB();
  std::printf("%s: peak memory of the process %.0f MiB\n", what, peak);
  ::testing::Test::RecordProperty("peak_memory_mib", std::to_string(peak));
}

// Fills row `y` of a w-pixel image. Cheap per byte, so 2 GB fill quickly,
// and different on every row and column so a misplaced row shows.
void FillRow(uint8_t* row, int32_t width, int32_t y) {
  for (int32_t x = 0; x < width * 3; ++x) {
    row[x] = static_cast<uint8_t>(x * 7 + y * 13 + (x >> 8) * 5);
  }
}

std::vector<uint8_t> Pattern(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) *
                              static_cast<size_t>(height) * 3u);
  for (int32_t y = 0; y < height; ++y) {
    FillRow(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3u,
            width, y);
  }
  return pixels;
}

class LargeImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Load(VELBROOK_MODULE_FILE)) << module.error();
  }

  // A document of the given size holding the pattern.
  void MakeDocument(int32_t width, int32_t height) {
    ASSERT_TRUE(host.document().Resize(width, height));
    for (int32_t y = 0; y < height; ++y) {
      FillRow(host.document().Row(y), width, y);
    }
  }

  velbrook::host::InvocationResult Run(OSType action, OSType sharpness) {
    host.SetCommand(velbrook::host::MakeCommand(action, sharpness));
    const velbrook::host::InvocationResult outcome = host.Invoke(module.entry());
    EXPECT_TRUE(outcome.Clean());
    return outcome;
  }

  // "Stp1", the document resized, "Stp2": the whole scripted resize. The
  // capture is checked byte for byte against the pattern before it is
  // rendered.
  void ScriptedResize(int32_t width, int32_t height, int32_t newWidth,
                      int32_t newHeight, OSType sharpness) {
    MakeDocument(width, height);
    ASSERT_EQ(Run(kActionFirstStep, sharpness).result, noErr);
    ASSERT_EQ(host.LiveBuffers(), 1);
    EXPECT_EQ(host.LiveBufferBytes(), int64_t{width} * height * 3);
    ExpectCaptureIsPattern(width, height);
    ASSERT_TRUE(host.document().Resize(newWidth, newHeight, 0x3C));
    ASSERT_EQ(Run(kActionSecondStep, sharpness).result, noErr);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(host.LockedHandles(), 0);
  }

  void ExpectCaptureIsPattern(int32_t width, int32_t height) {
    const StoredImage* record = reinterpret_cast<const StoredImage*>(
        host.HandleBytes(host.parameters()));
    ASSERT_NE(record, nullptr);
    const uint8_t* capture = host.BufferBytes(record->bufferID);
    ASSERT_NE(capture, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3u);
    for (int32_t y = 0; y < height; ++y) {
      FillRow(row.data(), width, y);
      ASSERT_EQ(std::memcmp(capture + static_cast<size_t>(y) * row.size(),
                            row.data(), row.size()),
                0)
          << "capture row " << y;
    }
  }

  // Rows `rows` of the document equal the engine's literal evaluation of the
  // plan the render step chooses (the module runs the fast path).
  void ExpectRowsMatchEngine(const std::vector<uint8_t>& source,
                             int32_t width, int32_t height, OSType sharpness,
                             const std::vector<int32_t>& rows) {
    const int32_t newWidth = host.document().width();
    const velbrook::KernelChoice kernel =
        velbrook::ChooseKernel(sharpness, velbrook::WidthPercent(newWidth, width));
    EvaluationOptions literal;
    literal.literal = true;
    CResize resizer(width, height, source.data(), newWidth,
                    host.document().height(), kernel.baseRadius, 3,
                    static_cast<int32_t>(ResizeKernel::Kaiser),
                    kernel.kaiserBeta, literal);
    std::vector<uint8_t> expected(static_cast<size_t>(newWidth) * 3u);
    for (int32_t row : rows) {
      resizer.ComputeRow(expected.data(), row, 1);
      ASSERT_EQ(std::memcmp(host.document().Row(row), expected.data(),
                            expected.size()),
                0)
          << "row " << row;
    }
  }

  velbrook::host::Host host;
  velbrook::host::LoadedModule module;  // after the host: unloaded first
};

// 26000 x 26000 x 3 = 2 028 000 000 bytes, just below the host's largest
// buffer of 2^31 - 1. Rendered at a tenth of the size, whose cost is that of
// the whole source: every source pixel meets (2 x radius)^2 taps.
TEST_F(LargeImage, LargestSquareCaptureEndToEnd) {
  if (AvailableMemory() < kLargeCaseBytes) {
    GTEST_SKIP() << "needs 12 GiB of available memory; this machine has "
                 << AvailableMemory() / (1 << 20) << " MiB";
  }
  constexpr int32_t kSide = 26000;
  constexpr int32_t kNewSide = 2600;
  ScriptedResize(kSide, kSide, kNewSide, kNewSide, kSharpnessSmoother);
  if (HasFatalFailure()) return;
  EXPECT_EQ(host.AllocationRequests().front(), 2028000000);
  ExpectRowsMatchEngine(Pattern(kSide, kSide), kSide, kSide,
                        kSharpnessSmoother, {0, kNewSide / 2, kNewSide - 1});
  ReportPeak("26000 x 26000 capture, rendered at 2600 x 2600");
}

// Captures whose byte count does not fit the host's signed 32-bit buffer
// size: refused with memFullErr before the host is asked for memory or
// pixels, and nothing is left behind, so a following "Stp2" finds no
// capture. The filter rectangle alone carries the size; the document stays
// small because no pixel is ever delivered.
TEST_F(LargeImage, CapturesBeyondOneBufferAreRefusedBeforeAnyAllocation) {
  struct Case {
    int16_t width, height;
    int64_t bytes;
  };
  const Case cases[] = {
      {27000, 27000, 2187000000},   // the square just beyond the largest
      {32767, 21847, 2147581947},   // one row beyond 2^31 - 1 bytes
      {32767, 32767, 3221028867},   // the largest rectangle there is
  };
  MakeDocument(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ASSERT_GT(c.bytes, int64_t{INT32_MAX});
    host.SetFilterRect(Rect{0, 0, c.height, c.width});
    host.ClearLog();
    const int64_t allocationsBefore =
        host.Count(velbrook::host::Callback::kAllocateBuffer);
    const int64_t advancesBefore = host.Count(velbrook::host::Callback::kAdvanceState);
    EXPECT_EQ(Run(kActionFirstStep, kSharpnessNormal).result, memFullErr);
    EXPECT_EQ(host.Count(velbrook::host::Callback::kAllocateBuffer), allocationsBefore);
    EXPECT_EQ(host.Count(velbrook::host::Callback::kAdvanceState), advancesBefore);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(Run(kActionSecondStep, kSharpnessNormal).result,
              filterBadParameters);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(host.LiveHandles(), 1);  // the `parameters` handle alone
  }
  ReportPeak("refused captures");
}

// The widest row and the tallest column, each through a whole resize whose
// output keeps that extent, so the capture's rows and the render's bands run
// to coordinate 32767 without wrapping. The whole output is compared.
TEST_F(LargeImage, WidestRowAndTallestColumnEndToEnd) {
  struct Case {
    int32_t width, height, newWidth, newHeight;
  };
  const Case cases[] = {
      {32767, 1, 32767, 3},
      {1, 32767, 3, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ScriptedResize(c.width, c.height, c.newWidth, c.newHeight,
                   kSharpnessNormal);
    if (HasFatalFailure()) return;
    std::vector<int32_t> everyRow;
    for (int32_t y = 0; y < c.newHeight; ++y) everyRow.push_back(y);
    ExpectRowsMatchEngine(Pattern(c.width, c.height), c.width, c.height,
                          kSharpnessNormal, everyRow);
  }
  ReportPeak("32767 x 1 and 1 x 32767, end to end");
}

}  // namespace
}  // namespace fault
