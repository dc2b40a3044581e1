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

// Every sample of ranges that files use (a few bits, 10, 12, 16 and one
// that is no power of two), against the quotient rounded half up: maxval
// 2 puts sample 1 exactly on 127.5.
TEST(SampleMath, SamplesOfAnyRangeScaleToEight) {
  for (uint32_t maxval : {1u, 2u, 3u, 15u, 100u, 254u, 255u, 256u, 1000u, 1023u, 4095u, 65534u, 65535u}) {
    for (uint32_t v = 0; v <= maxval; ++v) {
      ASSERT_EQ(velbrook::ScaleSample(v, maxval), std::floor(v * 255.0 / maxval + 0.5))
          << v << " of " << maxval;
    }
  }
}

}  // namespace
