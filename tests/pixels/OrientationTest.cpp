// Each Exif orientation of a 3 x 2 pattern, turned upright. The expected
// pictures follow the tag's own wording: where the stored 0th row and 0th
// column appear when the image is shown.
#include <gtest/gtest.h>

#include <string>

#include "Orientation.h"

namespace {

// Stored:  a b c
//          d e f
velbrook::Pixels Stored() {
  velbrook::Pixels p;
  p.width = 3;
  p.height = 2;
  p.channels = 2;  // two samples per pixel, so pixels move whole
  for (char c : std::string("abcdef")) {
    p.samples.push_back(static_cast<uint8_t>(c));
    p.samples.push_back(static_cast<uint8_t>(c - 'a'));
  }
  return p;
}

std::string Letters(const velbrook::Pixels& p) {
  std::string text;
  for (int32_t y = 0; y < p.height; ++y) {
    if (y > 0) text += '/';
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t at = static_cast<size_t>(y * p.width + x) * 2;
      EXPECT_EQ(p.samples[at + 1], p.samples[at] - 'a');
      text += static_cast<char>(p.samples[at]);
    }
  }
  return text;
}

TEST(Orientation, EveryTagValueComesOutUpright) {
  const struct {
    int orientation;
    const char* shown;
  } cases[] = {
      {1, "abc/def"},
      {2, "cba/fed"},     // 0th row top, 0th column right
      {3, "fed/cba"},     // 0th row bottom, 0th column right
      {4, "def/abc"},     // 0th row bottom, 0th column left
      {5, "ad/be/cf"},    // 0th row left, 0th column top
      {6, "da/eb/fc"},    // 0th row right, 0th column top
      {7, "fc/eb/da"},    // 0th row right, 0th column bottom
      {8, "cf/be/ad"},    // 0th row left, 0th column bottom
      {0, "abc/def"},     // not a valid value: left as stored
      {9, "abc/def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const velbrook::Pixels shown = velbrook::Upright(Stored(), c.orientation);
    EXPECT_EQ(Letters(shown), c.shown);
    EXPECT_EQ(shown.channels, 2);
  }
}

}  // namespace
