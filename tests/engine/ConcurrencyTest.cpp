// Two threads evaluating rows of one resampler at the same time, one scratch
// set each, as the render step does; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

TEST(Concurrency, TwoWorkersOnTheTwoScratchSetsMatchOneThread) {
  const TestImage image = RandomImage(97, 83, 3, 5);
  CResize resizer(97, 83, image.pixels.data(), 131, 47, 4, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), 10.0);
  const std::vector<uint8_t> expected = ReferenceResize(resizer, image);
  std::vector<uint8_t> out(expected.size());
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  // Bands of 20 rows, the first half of each to one worker and the rest to
  // the other.
  auto worker = [&](int scratchSet) {
    for (int32_t top = 0; top < 47; top += 20) {
      const int32_t height = std::min(20, 47 - top);
      const int32_t first = scratchSet == 1 ? top : top + height / 2;
      const int32_t end = scratchSet == 1 ? top + height / 2 : top + height;
      for (int32_t row = first; row < end; ++row) {
        resizer.ComputeRow(out.data() + static_cast<size_t>(row) * rowBytes, row, scratchSet);
      }
    }
  };
  std::thread a(worker, 1);
  std::thread b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(out, expected);
}

}  // namespace
