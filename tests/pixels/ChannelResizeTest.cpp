// Gray and alpha images through the engine as an RGB resizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ChannelResize.h"
#include "EngineResizer.h"

namespace {

using velbrook::test::Bytes;
using velbrook::test::Engine;
using velbrook::test::Size;

// Both resizers get the same geometry, since ResizeChannels takes a pair of them and the tests
// need each to map the same source size to the same result size.
velbrook::ChannelResizers Engines(Size from, Size to) {
  return {Engine(from, to), Engine(from, to)};
}

// Samples wrap modulo 256: with step 37, index 7 gives 259, stored as 3. The steps used here are
// odd, so no value repeats within 256 consecutive samples and a misplaced sample shows up.
Bytes Ramp(size_t count, size_t step) {
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint8_t>(i * step);
  return samples;
}

TEST(ChannelResize, WithoutAlphaTheResultIsTheResizers) {
  const Size from{13, 7};
  const Size to{5, 11};
  const Bytes rgb = Ramp(from.Pixels() * 3, 37);
  EXPECT_EQ(velbrook::ResizeChannels(rgb, from.Pixels(), 3, to.Pixels(), Engines(from, to)),
            Engine(from, to)(rgb));

  // Gray: one channel of the RGB resize of R = G = B.
  const Bytes gray = Ramp(from.Pixels(), 53);
  // Each gray sample is written three times, so pixel i of the resized RGB holds its gray value at
  // 3 * i.
  Bytes asRgb;
  for (uint8_t g : gray) asRgb.insert(asRgb.end(), {g, g, g});
  const Bytes rgbResult = Engine(from, to)(asRgb);
  const Bytes grayResult =
      velbrook::ResizeChannels(gray, from.Pixels(), 1, to.Pixels(), Engines(from, to));
  // Asserted before the loop, which would otherwise index past the end of a short result.
  ASSERT_EQ(grayResult.size(), to.Pixels());
  for (size_t i = 0; i < to.Pixels(); ++i) ASSERT_EQ(grayResult[i], rgbResult[3 * i]) << i;
}

// A plane through the engine's one-channel evaluation, its rows asked for
// last first, is the one-channel resize through the RGB resizer (as
// R = G = B), reducing and enlarging.
TEST(ChannelResize, APlaneResampledAloneIsTheOneChannelResize) {
  const Size from{29, 17};
  for (const Size to : {Size{11, 6}, Size{45, 31}}) {
    SCOPED_TRACE(std::to_string(to.width));
    Bytes plane = Ramp(from.Pixels(), 71);
    // Computed before the plane is moved into the row evaluator below; afterwards its samples can
    // no longer be relied on.
    const Bytes expected =
        velbrook::ResizeChannels(plane, from.Pixels(), 1, to.Pixels(), Engines(from, to));
    velbrook::ResampledPlaneRows rows(std::move(plane), from.width, from.height, to.width,
                                      to.height, velbrook::EngineKernel{});
    Bytes gathered(to.Pixels());
    for (int32_t y = to.height - 1; y >= 0; --y) {
      // Each row is copied out before the next is requested, so the test does not depend on how
      // long the returned pointer stays valid.
      const uint8_t* row = rows.Row(y);
      std::copy(row, row + to.width, gathered.begin() + static_cast<std::ptrdiff_t>(y) * to.width);
    }
    EXPECT_EQ(gathered, expected);
  }
  // A 2 x 4 plane needs 8 samples; 7 must be refused at construction.
  EXPECT_THROW(velbrook::ResampledPlaneRows(Bytes(7), 2, 4, 1, 1, velbrook::EngineKernel{}),
               std::invalid_argument);
}

// Transparent red beside opaque white: premultiplied, the red has no
// weight, so every pixel that has any opacity comes out pure white.
TEST(ChannelResize, TransparentColourLendsNothingToItsNeighbours) {
  const Size from{8, 3};
  for (const Size to : {Size{3, 2}, Size{19, 5}}) {
    for (const size_t channels : {size_t{4}, size_t{2}}) {
      SCOPED_TRACE(channels);
      Bytes source;
      for (int32_t y = 0; y < from.height; ++y) {
        for (int32_t x = 0; x < from.width; ++x) {
          // Columns 0 to 3 are clear and 4 to 7 are opaque white. The clear pixels are red with
          // four channels, black with two.
          const bool white = x >= from.width / 2;
          if (channels == 4) {
            source.insert(source.end(), {255, static_cast<uint8_t>(white ? 255 : 0),
                                         static_cast<uint8_t>(white ? 255 : 0),
                                         static_cast<uint8_t>(white ? 255 : 0)});
          } else {
            source.insert(source.end(), {static_cast<uint8_t>(white ? 255 : 0),
                                         static_cast<uint8_t>(white ? 255 : 0)});
          }
        }
      }
      const Bytes result =
          velbrook::ResizeChannels(source, from.Pixels(), static_cast<int32_t>(channels),
                                   to.Pixels(), Engines(from, to));
      ASSERT_EQ(result.size(), to.Pixels() * channels);
      size_t partial = 0;
      for (size_t i = 0; i < to.Pixels(); ++i) {
        const uint8_t* pixel = result.data() + i * channels;
        const uint8_t alpha = pixel[channels - 1];
        // A fully clear pixel has no colour to recover, so its colour samples are not checked.
        if (alpha == 0) continue;
        if (alpha < 255) ++partial;
        // Exactly 255 is expected, with no tolerance: premultiplied, each colour sample equals its
        // alpha on both sides of the edge, so both resample to the same number and dividing one by
        // the other gives full white.
        for (size_t c = 0; c + 1 < channels; ++c) ASSERT_EQ(pixel[c], 255) << i;
      }
      EXPECT_GT(partial, 0u);  // the edge really is blended
    }
  }
}

TEST(ChannelResize, AGrayResultWithUnequalChannelsIsAnError) {
  // Three samples are the right size for one pixel, so only their inequality can cause the error;
  // the second resizer returns two samples where three are due.
  const velbrook::RgbResizer tinted = [](const Bytes&) { return Bytes{1, 2, 3}; };
  EXPECT_THROW(velbrook::ResizeChannels({7}, 1, 1, 1, {tinted, tinted}), std::runtime_error);
  const velbrook::RgbResizer wrongSize = [](const Bytes&) { return Bytes{1, 1}; };
  EXPECT_THROW(velbrook::ResizeChannels({7, 7, 7}, 1, 3, 1, {wrongSize, wrongSize}),
               std::runtime_error);
}

}  // namespace
