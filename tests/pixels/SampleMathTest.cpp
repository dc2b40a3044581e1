// The rounding helpers against the exact quotient, over their whole range.
#include <gtest/gtest.h>

#include <cmath>

#include "SampleMath.h"

namespace {

TEST(SampleMath, DivideBy255RoundsEveryProductOfTwoSamples) {
  for (uint32_t x = 0; x <= 255u * 255u; ++x) {
    ASSERT_EQ(velbrook::DivideBy255(x), std::lround(x / 255.0)) << x;
  }
}

TEST(SampleMath, SixteenBitSamplesRoundToEight) {
  for (uint32_t v = 0; v <= 65535; ++v) {
    ASSERT_EQ(velbrook::ReduceSample16(static_cast<uint16_t>(v)),
              std::lround(v * 255.0 / 65535.0))
        << v;
  }
}

}  // namespace
