// Geometry strings and the sizes they give, and the numbers options take:
// the expected sizes are worked out by hand from "nearest pixel, halves up,
// at least 1".
#include <gtest/gtest.h>

#include <string>

#include "Geometry.h"

using namespace velbrook::options;

namespace {

struct SizeCase {
  int32_t sourceWidth, sourceHeight;
  const char* size;  // a --size value
  int32_t width, height;
};

TEST(Geometry, SizeStringsGiveTheseSizes) {
  const SizeCase cases[] = {
      {420, 263, "50%", 210, 132},          // 131.5 rounds up
      {420, 263, "200", 200, 125},          // 125.24
      {420, 263, "x100", 160, 100},         // 159.70
      {420, 263, "100x100", 100, 63},       // the width limits: 62.62
      {420, 263, "1000x100", 160, 100},     // the height limits
      {420, 263, "1000x1000", 1000, 626},   // fit within also enlarges
      {420, 263, "100x100!", 100, 100},
      {420, 263, "100X100!", 100, 100},
      {420, 263, "1000x1000>", 420, 263},   // never enlarge: as it is
      {420, 263, "100x1000>", 100, 63},     // shrinking goes ahead
      {420, 263, "500x100!>", 420, 100},    // no side grows
      {420, 263, "500x100>!", 420, 100},
      {420, 263, "210x132", 210, 132},      // box equal to the rounded half
      {1000, 1, "10", 10, 1},               // 0.01 rounds to 0: at least 1
      {1, 1000, "x10", 1, 10},
      {5, 3, "50%", 3, 2},                  // 2.5 and 1.5 round up
      {7, 3, "x2", 5, 2},                   // 4.67
      {2, 1, "32767", 32767, 16384},        // 16383.5 at the largest side
      {1, 1, "32767x32767", 32767, 32767},
      {32767, 32767, "1x1", 1, 1},
      {32767, 3, "x1", 10922, 1},           // 10922.33
      {300, 300, "33.333333%", 100, 100},   // 99.999999
      {64, 48, "0.5%", 1, 1},
      {1, 1, "3276700%", 32767, 32767},
      {1, 1, "53687091100%", 536870911, 536870911},  // the largest percentage
      {536870911, 3, "x1", 178956970, 1},  // 178956970.33
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    const PixelSize size = TargetSize(ParseSize("--size", c.size), {c.sourceWidth, c.sourceHeight});
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(Geometry, SizesBeyondTheLargestSideAreRefused) {
  EXPECT_THROW(TargetSize(ParseSize("--size", "53687091100%"), {2, 2}), UsageError);
  // The height follows a width and would pass the limit.
  EXPECT_THROW(TargetSize(ParseSize("--size", "536870911"), {1, 2}), UsageError);
}

TEST(Geometry, MalformedSizeStringsNameTheOption) {
  for (const char* size : {"", "x", "100x", "100!", "x100!", "0x100", "100x0", "536870912", "-5",
                           "1e3", "0x32", "10x10x10", " 10", "10 ", "+10", "50%%", "50%!",
                           "%", "10x%", "abc", "10.5x3", ">"}) {
    SCOPED_TRACE(size);
    try {
      ParseSize("--size", size);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("--size", 0), 0u) << error.what();
    }
  }
}

TEST(Numbers, OnlyPlainDecimalsAreNumbers) {
  struct Case {
    const char* text;
    int64_t numerator, denominator;
  };
  const Case decimals[] = {
      {"50", 50, 1}, {"050", 50, 1}, {"12.5", 125, 10}, {".5", 5, 10}, {"5.", 5, 1},
      {"0.000001", 1, 1000000}, {"100000.5", 1000005, 10},
  };
  for (const Case& c : decimals) {
    SCOPED_TRACE(c.text);
    const Decimal value = DecimalNumber("--scale", c.text, 0, 1000000);
    EXPECT_EQ(value.numerator * c.denominator, c.numerator * value.denominator);
  }
  for (const char* text : {"0x32", "0x1p3", "1e3", "inf", "nan", "+5", " 5", "5 ", "5,5", ".",
                           "", "1.2.3", "0.0000001", "-1", "1000001", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DecimalNumber("--scale", text, 0, 1000000), UsageError);
  }
  EXPECT_EQ(WholeNumber("--width", "007", 1, 10), 7);
  for (const char* text : {"0x10", "1e1", "7.0", "", "-0", "11", "0", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    try {
      WholeNumber("--width", text, 1, 10);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("--width", 0), 0u) << error.what();
    }
  }
}

TEST(Geometry, ScaleTakesAPercentSignOrNot) {
  for (const char* scale : {"50%", "50"}) {
    Geometry geometry;
    geometry.scale = ParseScale("--scale", scale);
    EXPECT_EQ(TargetSize(geometry, {420, 263}), (PixelSize{210, 132})) << scale;
  }
  EXPECT_THROW(ParseScale("--scale", "0"), UsageError);
  EXPECT_THROW(ParseScale("--scale", "0x32"), UsageError);
}

}  // namespace
