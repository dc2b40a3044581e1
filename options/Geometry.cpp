// Sizes from geometry requests, in integers so that the same request gives
// the same size whatever the compiler does with floating point.
#include "Geometry.h"

#include <algorithm>

namespace velbrook::options {

namespace {

constexpr const char* kDigits = "0123456789";

UsageError BadSize(const std::string& option, const std::string& text) {
  return UsageError(option + ": " + Quoted(text) +
                    " is not a size; use W, xH, WxH (fit within), WxH! (exactly) or P%, "
                    "with > to never enlarge");
}

// Takes the side as 64 bits so that an oversized result is reported before TargetSize narrows it
// to 32.
int64_t Checked(int64_t side, const char* which) {
  if (side > imageio::kMaxImageSide) {
    throw UsageError(std::string("the new ") + which + " would be " + std::to_string(side) +
                     " pixels; at most " + std::to_string(imageio::kMaxImageSide) +
                     " are possible");
  }
  return side;
}

}  // namespace

Decimal ParseScale(const std::string& option, const std::string& text) {
  // Only one percent sign comes off, so "50%%" leaves "50%", which DecimalNumber refuses.
  const std::string number =
      !text.empty() && text.back() == '%' ? text.substr(0, text.size() - 1) : text;
  const Decimal percent = DecimalNumber(option, number, 0, kMaxPercent);
  // The range check above has an inclusive lower bound, so zero, also written "0.00", gets through
  // it and is refused here.
  if (percent.numerator == 0) throw UsageError(option + " must be above 0 percent");
  return percent;
}

Geometry ParseSize(const std::string& option, const std::string& text) {
  Geometry geometry;
  std::string rest = text;
  // The marks may come in either order, as ImageMagick takes them.
  for (int mark = 0; mark < 2 && !rest.empty(); ++mark) {
    // Each mark is taken once. A repeated one, as in "800>>", stays in the text and fails the
    // digit test below.
    if (rest.back() == '>' && !geometry.noEnlarge) {
      geometry.noEnlarge = true;
      rest.pop_back();
    } else if (rest.back() == '!' && !geometry.exact) {
      geometry.exact = true;
      rest.pop_back();
    }
  }
  if (!rest.empty() && rest.back() == '%') {
    if (geometry.exact) throw BadSize(option, text);
    geometry.scale = ParseScale(option, rest);
    return geometry;
  }
  // Without an x the whole text is the width. "x600" leaves the width empty, and "1x2x3" gives the
  // height "2x3", which is refused.
  const size_t x = rest.find_first_of("xX");
  const std::string width = rest.substr(0, x);
  const std::string height = x == std::string::npos ? "" : rest.substr(x + 1);
  // An empty side passes this test, so sidesGiven has to catch "" and "800x".
  const bool digitsOnly = width.find_first_not_of(kDigits) == std::string::npos &&
                          height.find_first_not_of(kDigits) == std::string::npos;
  const bool sidesGiven = x == std::string::npos ? !width.empty() : !height.empty();
  const bool exactHasBoth = !geometry.exact || (!width.empty() && !height.empty());
  if (!digitsOnly || !sidesGiven || !exactHasBoth) throw BadSize(option, text);
  const int32_t side = static_cast<int32_t>(imageio::kMaxImageSide);
  if (!width.empty()) geometry.width = WholeNumber(option + " width", width, 1, side);
  if (!height.empty()) geometry.height = WholeNumber(option + " height", height, 1, side);
  return geometry;
}

int64_t ScaledSide(int64_t side, int64_t numerator, int64_t denominator) {
  // round(side x n / d) as side x (n / d) + round(side x (n % d) / d), equal
  // since side x (n / d) x 2d is a multiple of 2d. The side, n / d (at most
  // kMaxPercent / 100) and d (a side, or 100 x 10^6) are below 2^30, so no
  // product leaves 64 bits.
  const int64_t whole = numerator / denominator;
  const int64_t rest = numerator % denominator;
  return std::max<int64_t>(1, side * whole + (2 * side * rest + denominator) / (2 * denominator));
}

// An empty geometry keeps the source size. The source's sides must be at least 1, since they serve
// as divisors.
PixelSize TargetSize(const Geometry& geometry, PixelSize source) {
  int64_t width = source.width;
  int64_t height = source.height;
  if (geometry.scale) {
    // "12.5%" is held as 125/10, so the divisor is 1000 and a side of 800 becomes 100.
    const int64_t per = geometry.scale->denominator * 100;
    width = ScaledSide(source.width, geometry.scale->numerator, per);
    height = ScaledSide(source.height, geometry.scale->numerator, per);
  } else if (geometry.width && geometry.height && geometry.exact) {
    width = *geometry.width;
    height = *geometry.height;
  } else if (geometry.width &&
             (!geometry.height ||
              int64_t{*geometry.width} * source.height <= int64_t{*geometry.height} * source.width)) {
    // The width is the limit: the height follows it, and stays within any
    // box's height.
    width = *geometry.width;
    // A 4000x2000 source in an 800x600 box comes here, as 800 * 2000 <= 600 * 4000, and gives
    // 800x400.
    height = ScaledSide(source.height, width, source.width);
  } else if (geometry.height) {
    height = *geometry.height;
    width = ScaledSide(source.width, height, source.height);
  }
  // Each side is capped by itself, so "800x600!>" on a 1000x400 source gives 800x400.
  if (geometry.noEnlarge) {
    width = std::min<int64_t>(width, source.width);
    height = std::min<int64_t>(height, source.height);
  }
  // Checked after the cap, so a size too large by itself still passes when ">" brings it back to
  // the source's.
  return {static_cast<int32_t>(Checked(width, "width")),
          static_cast<int32_t>(Checked(height, "height"))};
}

}  // namespace velbrook::options
