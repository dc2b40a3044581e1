// Alpha dropped, flattened and premultiplied, against values worked out by
// hand from the compositing formulas.
#include <gtest/gtest.h>

#include <vector>

#include "AlphaPlanes.h"

namespace {

using velbrook::Rgb;
using Bytes = std::vector<uint8_t>;

TEST(AlphaPlanes, OpaqueOnlyWhenEveryAlphaIs255) {
  const Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_TRUE(velbrook::IsOpaque(rgba.data(), 2, 4));
  EXPECT_EQ(velbrook::DropAlpha(rgba.data(), 2, 4), (Bytes{1, 2, 3, 4, 5, 6}));
  const Bytes grayAlpha = {9, 255, 8, 254};
  EXPECT_FALSE(velbrook::IsOpaque(grayAlpha.data(), 2, 2));
  EXPECT_TRUE(velbrook::IsOpaque(grayAlpha.data(), 1, 2));
  EXPECT_THROW(velbrook::IsOpaque(rgba.data(), 2, 3), std::invalid_argument);
}

TEST(AlphaPlanes, FlattenCompositesOverTheBackground) {
  struct Case {
    Bytes pixel;
    Rgb background;
    Bytes expected;
  };
  const Case cases[] = {
      {{200, 100, 50, 255}, {0, 0, 0}, {200, 100, 50}},      // opaque: as is
      {{200, 100, 50, 0}, {10, 20, 30}, {10, 20, 30}},       // clear: background
      // 200 * 128 / 255 = 100.39; 255 * 127 / 255 = 127
      {{200, 0, 255, 128}, {0, 255, 0}, {100, 127, 128}},
      {{200, 128}, {255, 255, 255}, {227}},                  // 100.39 + 127 = 227.4
      {{200, 128}, {255, 0, 0}, {227, 100, 100}},            // gray over colour is RGB
  };
  for (const Case& c : cases) {
    const int32_t channels = static_cast<int32_t>(c.pixel.size());
    EXPECT_EQ(velbrook::Flatten(c.pixel.data(), 1, channels, c.background), c.expected);
  }
}

TEST(AlphaPlanes, PremultiplyRoundsAndUnpremultiplyInverts) {
  const Bytes rgba = {255, 128, 0, 128, 77, 66, 55, 0, 10, 20, 30, 255};
  const velbrook::SplitPlanes planes = velbrook::Premultiply(rgba.data(), 3, 4);
  // 255 * 128 / 255 = 128; 128 * 128 / 255 = 64.25
  EXPECT_EQ(planes.colour, (Bytes{128, 64, 0, 0, 0, 0, 10, 20, 30}));
  EXPECT_EQ(planes.alpha, (Bytes{128, 0, 255}));
  // 64 * 255 / 128 = 127.5 rounds up; alpha 0 has no colour.
  EXPECT_EQ(velbrook::Unpremultiply(planes, 3),
            (Bytes{255, 128, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
  // A resized colour brighter than its alpha is bounded.
  const velbrook::SplitPlanes over{{90}, {60}};
  EXPECT_EQ(velbrook::Unpremultiply(over, 1), (Bytes{255, 60}));
}

}  // namespace
