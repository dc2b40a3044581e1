// The new size of an image, as users ask for it: a percentage, a width or a
// height with the aspect ratio kept, both sides exactly, or a box to fit
// within ("800x600", ImageMagick's and vips's form), optionally never
// enlarging. One rounding rule serves every form: the nearest pixel (halves
// up) and at least 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ImageSize.h"
#include "Numbers.h"

namespace velbrook::options {

struct Geometry {
  std::optional<Decimal> scale;  // percent, both sides
  std::optional<int32_t> width;  // with only one of the two, the other keeps
  std::optional<int32_t> height;  // the aspect ratio
  bool exact = false;     // both given: exactly that size; else fit within it
  bool noEnlarge = false;  // no side grows beyond the source's

  bool Empty() const { return !scale && !width && !height; }
};

struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PixelSize& other) const {
    return width == other.width && height == other.height;
  }
};

// The largest percentage: a one-pixel side may grow to the largest one.
constexpr int64_t kMaxPercent = 100 * imageio::kMaxImageSide;

// A --size value: "W", "xH", "WxH" (fit within), "WxH!" (exactly), "P%",
// each optionally ending in ">" (never enlarge). UsageError naming `option`
// when it is none of these.
Geometry ParseSize(const std::string& option, const std::string& text);

// A --scale value: "P" or "P%".
Decimal ParseScale(const std::string& option, const std::string& text);

// `side` × numerator / denominator to the nearest pixel, halves up, at
// least 1.
int64_t ScaledSide(int64_t side, int64_t numerator, int64_t denominator);

// The size `geometry` gives an image of `source`. UsageError when a side
// would exceed kMaxImageSide.
PixelSize TargetSize(const Geometry& geometry, PixelSize source);

}  // namespace velbrook::options
