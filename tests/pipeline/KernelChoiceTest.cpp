// The render step's plan: width percent in single precision, the sharpness
// table, and a worker's run of rows.
#include <gtest/gtest.h>

#include <vector>

#include "ModuleRun.h"
#include "RenderStep.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

// The ratio times 100 is cut, not rounded: 1009 / 1000 is 100.9 and gives 100, 2 / 3 gives 66. The
// difference matters because ChooseKernel picks another radius at 101 than at 100.
TEST(WidthPercent, TruncatesTheSinglePrecisionRatio) {
  struct Case { int32_t newWidth, captured, percent; };
  const Case cases[] = {
      {1009, 1000, 100}, {1010, 1000, 101}, {1000, 1000, 100},
      {500, 1000, 50},   {999, 1000, 99},   {1, 3, 33},
      {2, 3, 66},        {32767, 1, 3276700}, {0, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WidthPercent(c.newWidth, c.captured), c.percent)
        << c.newWidth << " / " << c.captured;
  }
}

// Smoother and Normal use their small radius at 100 percent and 6 at 101, while Sharper has 6 for
// reducing too. A code outside the table gets radius 6 and beta 10.0 even at 50 percent, so it is
// not the same as Normal.
TEST(ChooseKernel, FollowsTheSharpnessTable) {
  struct Case { OSType sharpness; int32_t percent, radius; double beta; };
  const Case cases[] = {
      {kSharpnessSmoother, 100, 3, 12.0}, {kSharpnessSmoother, 101, 6, 12.0},
      {kSharpnessNormal, 100, 4, 10.0},   {kSharpnessNormal, 101, 6, 10.0},
      {kSharpnessSharper, 50, 6, 5.0},    {kSharpnessSharper, 400, 6, 5.0},
      {FourCC("Xyzw"), 50, 6, 10.0},      {0, 101, 6, 10.0},
  };
  for (const Case& c : cases) {
    const KernelChoice choice = ChooseKernel(c.sharpness, c.percent);
    EXPECT_EQ(choice.baseRadius, c.radius) << c.sharpness << " at " << c.percent;
    // Exact comparison is fine here: the betas are whole numbers, which a double holds without
    // rounding.
    EXPECT_EQ(choice.kaiserBeta, c.beta) << c.sharpness << " at " << c.percent;
  }
}

TEST(RowWorker, RendersItsRowsAtTheStrideAndNothingForNoCount) {
  const std::vector<uint8_t> source = moduletest::TestImage(17, 13);
  const auto expected = moduletest::EngineResize(source, 17, 13, 9, 11, 4, 10.0);
  CResize resizer(17, 13, source.data(), 9, 11, 4, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), 10.0);
  constexpr int32_t kStride = 9 * 3 + 5;  // a padded host row
  std::vector<uint8_t> out(kStride * 4, 0xEE);

  RowWorker(&resizer, out.data(), kStride, 2, 0, 1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));

  // Rows 5 to 8 of 11, written from the start of `out`: the pointer is to the worker's first row,
  // not to row 0 of the image.
  RowWorker(&resizer, out.data(), kStride, 5, 4, 2);
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* row = out.data() + i * kStride;
    EXPECT_TRUE(std::equal(row, row + 27, expected.begin() + (5 + i) * 27)) << i;
    EXPECT_TRUE(std::all_of(row + 27, row + kStride, [](uint8_t v) { return v == 0xEE; }));
  }
}

}  // namespace
