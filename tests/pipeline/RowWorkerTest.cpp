// The render step's worker: its run of rows at the host's stride.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ModuleRun.h"
#include "RenderStep.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

TEST(RowWorker, RendersItsRowsAtTheStrideAndNothingForNoCount) {
  const std::vector<uint8_t> source = moduletest::TestImage(17, 13);
  const auto expected = moduletest::EngineResize(source, 17, 13, 9, 11, 4, 10.0);
  CResize resizer(17, 13, source.data(), 9, 11, 4, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), 10.0);
  // 27 bytes of pixels and 5 of padding make 32 a row, so a worker that stepped by the pixel bytes
  // alone would put its second row 5 bytes early.
  constexpr int32_t kStride = 9 * 3 + 5;  // a padded host row
  std::vector<uint8_t> out(kStride * 4, 0xEE);

  // First row 2, count 0: the whole buffer must keep its 0xEE fill.
  RowWorker(&resizer, out.data(), kStride, 2, 0, 1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));

  RowWorker(&resizer, out.data(), kStride, 5, 4, 2);
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* row = out.data() + i * kStride;
    // Row i of the buffer is image row 5 + i, found in the unpadded expected image at (5 + i) *
    // 27.
    EXPECT_TRUE(std::equal(row, row + 27, expected.begin() + (5 + i) * 27)) << i;
    EXPECT_TRUE(std::all_of(row + 27, row + kStride, [](uint8_t v) { return v == 0xEE; }));
  }
}

}  // namespace
