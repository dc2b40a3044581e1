// Sides beyond the module's 16-bit coordinates: `velbrook resize` refuses an
// input or a new size with a side above 32767 from the header, with one line
// that names `velbrook resample`; `velbrook resample` takes them, its pixels
// the engine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "EngineResample.h"
#include "FormatFixtures.h"
#include "ImageFile.h"

namespace {

using velbrook::imageio::Image;
using velbrook::imageio::ImageFormat;

// The host's rectangles hold signed 16-bit coordinates: 32767 is the
// largest side the module can be given.
constexpr int32_t kLargestModuleSide = 32767;

class SideLimits : public CommandTest {
 protected:
  std::string Input(int32_t width, int32_t height) const {
    const std::string path = Path("in-" + std::to_string(width) + "x" + std::to_string(height) + ".ppm");
    velbrook::imageio::WriteImageFile(PatternImage(width, height), path, ImageFormat::kPpm);
    return path;
  }
};

TEST_F(SideLimits, ResizeRefusesSidesAboveTheModulesNamingResample) {
  struct Case {
    const char* what;
    int32_t width, height;  // the input
    std::vector<std::string> size;
    bool refused;
    int32_t outWidth, outHeight;
  };
  const int32_t side = kLargestModuleSide;
  const Case cases[] = {
      {"input 32767 wide", side, 1, {"--scale", "50"}, false, 16384, 1},
      {"input 32767 high", 1, side, {"--scale", "100"}, false, 1, side},
      {"input 32768 wide", side + 1, 1, {"--scale", "50"}, true, 0, 0},
      {"input 32768 high", 2, side + 1, {"--scale", "10"}, true, 0, 0},
      {"new width 32767", 3, 2, {"--size", "32767x2!"}, false, side, 2},
      {"new width 32768", 3, 2, {"--size", "32768x2!"}, true, 0, 0},
      {"new height 32768", 3, 2, {"--height", "32768"}, true, 0, 0},
      {"new width 32768 from a percentage", 2, 2, {"--scale", "1638400"}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Input(c.width, c.height);
    std::vector<std::string> words = {"resize", input, Path("out.ppm")};
    words.insert(words.end(), c.size.begin(), c.size.end());
    const Outcome outcome = Run(words);
    if (!c.refused) {
      ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
      const Image out = velbrook::imageio::ReadImageFile(Path("out.ppm"));
      EXPECT_EQ(out.width, c.outWidth);
      EXPECT_EQ(out.height, c.outHeight);
      std::filesystem::remove(Path("out.ppm"));
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // The input is named, whether its own size or the one asked for is refused.
    EXPECT_EQ(outcome.err.rfind("velbrook resize: " + input + ": ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("at most 32767"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("use velbrook resample"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.ppm")));
  }
}

// Reductions and enlargements with sides above 32767, each output compared
// byte for byte with the engine run directly on the decoded input (its
// default kernel: Kaiser, radius 4, beta 10).
TEST_F(SideLimits, ResampleTakesLargerSidesWithTheEnginesPixels) {
  struct Case {
    int32_t width, height;
    std::vector<std::string> size;
    int32_t outWidth, outHeight;
    const char* output;
  };
  const Case cases[] = {
      {40000, 10, {"--scale", "50"}, 20000, 5, "out.ppm"},
      {40000, 10, {"--scale", "50"}, 20000, 5, "out.png"},
      {3, 40000, {"--size", "5x33000!"}, 5, 33000, "out.tif"},
      {100, 4, {"--width", "40000"}, 40000, 1600, "out.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + c.output);
    const std::string input = Input(c.width, c.height);
    std::vector<std::string> words = {"resample", input, Path(c.output)};
    words.insert(words.end(), c.size.begin(), c.size.end());
    const Outcome outcome = Run(words);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Image source = velbrook::imageio::ReadImageFile(input);
    const Image out = velbrook::imageio::ReadImageFile(Path(c.output));
    ASSERT_EQ(out.width, c.outWidth);
    ASSERT_EQ(out.height, c.outHeight);
    const std::vector<uint8_t> expected = velbrook::EngineResample(
        source.pixels.data(), source.width, source.height, 3, c.outWidth, c.outHeight,
        velbrook::EngineKernel{});
    EXPECT_TRUE(out.pixels == expected);
    std::filesystem::remove(Path(c.output));
  }
}

// Sides the engine makes but the output's format cannot hold (WebP's
// 16383, libjpeg's 65500) are refused with one line, and nothing is
// written.
TEST_F(SideLimits, ResampleRefusesSidesTheOutputsFormatCannotHold) {
  const struct {
    const char* output;
    const char* scale;
    const char* says;
  } cases[] = {
      {"out.webp", "100", "a WebP file holds at most 16383 pixels a side"},
      {"out.jpg", "200", "a JPEG file holds at most 65500 pixels a side"},
  };
  const std::string input = Input(40000, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome outcome = Run({"resample", input, Path(c.output), "--scale", c.scale});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(Path(c.output)));
  }
}

}  // namespace
