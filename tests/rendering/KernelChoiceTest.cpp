// The kernel a resize through the module uses: width percent in single
// precision and the sharpness table.
#include <gtest/gtest.h>

#include <cstdint>

#include "KernelChoice.h"

using velbrook::ChooseKernel;
using velbrook::KernelChoice;
using velbrook::WidthPercent;

namespace {

// A level as a script names it: four characters, the first in the most
// significant byte.
constexpr uint32_t Code(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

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

TEST(ChooseKernel, FollowsTheSharpnessTable) {
  struct Case { uint32_t sharpness; int32_t percent, radius; double beta; };
  const Case cases[] = {
      {Code("Smth"), 100, 3, 12.0}, {Code("Smth"), 101, 6, 12.0},
      {Code("Nrml"), 100, 4, 10.0}, {Code("Nrml"), 101, 6, 10.0},
      {Code("Srpr"), 50, 6, 5.0},   {Code("Srpr"), 400, 6, 5.0},
      {Code("Xyzw"), 50, 6, 10.0},  {0, 101, 6, 10.0},
  };
  for (const Case& c : cases) {
    const KernelChoice choice = ChooseKernel(c.sharpness, c.percent);
    EXPECT_EQ(choice.baseRadius, c.radius) << c.sharpness << " at " << c.percent;
    EXPECT_EQ(choice.kaiserBeta, c.beta) << c.sharpness << " at " << c.percent;
  }
}

}  // namespace
