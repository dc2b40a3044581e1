// The fast path against the literal evaluation, byte for byte: every pair
// of sizes from 1 to 24 on both axes, large reductions and enlargements,
// all kernels, radii 1 to 6, beta 0, 5, 10 and 12, 1, 3 and 4 channels, random,
// binary and sign-following patterns, both orders, with and without the
// gathers along impulse axes, both scratch sets with rows in two different
// orders, and every instruction set this processor has. Guard bytes after
// each row catch writes past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::EvaluationOptions;
using velbrook::EvaluationOrder;
using velbrook::ResizeKernel;
using velbrook::SecondPass;
using velbrook::SimdLevel;
using velbrook::SimdLevelAvailable;

namespace {

constexpr size_t GuardBytes = 16;
constexpr uint8_t Guard = 0xA5;
constexpr double Betas[] = {0.0, 5.0, 10.0, 12.0};

enum class Pattern { Random, Binary, Stripes };

struct Case {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight, radius, kind, channels;
  double beta;
  Pattern pattern;
};

std::string Describe(const Case& c) {
  return std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " -> " +
         std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight) + " radius " +
         std::to_string(c.radius) + " kind " + std::to_string(c.kind) + " beta " +
         std::to_string(c.beta) + " channels " + std::to_string(c.channels) + " pattern " +
         std::to_string(static_cast<int>(c.pattern));
}

TestImage MakeImage(const Case& c, uint32_t seed) {
  TestImage image = RandomImage(c.srcWidth, c.srcHeight, c.channels, seed);
  if (c.pattern == Pattern::Binary) {
    for (uint8_t& sample : image.pixels) sample = (sample & 1) ? 255 : 0;
  } else if (c.pattern == Pattern::Stripes) {
    // A checkerboard: windows with negative lobes push sums past both ends.
    for (int32_t y = 0; y < c.srcHeight; ++y) {
      for (int32_t x = 0; x < c.srcWidth; ++x) {
        const uint8_t value = (x + y) % 2 == 0 ? 255 : 0;
        for (int32_t ch = 0; ch < c.channels; ++ch) {
          image.pixels[static_cast<size_t>((y * c.srcWidth + x) * c.channels + ch)] = value;
        }
      }
    }
  }
  return image;
}

// All rows, in forward order on set 1 and in a shuffled order on set 2,
// each into its own buffer with guard bytes after it.
std::vector<uint8_t> Render(CResize& resizer, int scratchSet) {
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  const int32_t height = resizer.DstHeight();
  std::vector<int32_t> rows(static_cast<size_t>(height));
  std::iota(rows.begin(), rows.end(), 0);
  if (scratchSet != 1) std::shuffle(rows.begin(), rows.end(), std::mt19937(static_cast<uint32_t>(height)));
  std::vector<uint8_t> image(rowBytes * static_cast<size_t>(height));
  std::vector<uint8_t> buffer(rowBytes + GuardBytes);
  for (int32_t chosen : rows) {
    std::fill(buffer.begin(), buffer.end(), Guard);
    resizer.ComputeRow(buffer.data(), chosen, scratchSet);
    for (size_t g = rowBytes; g < buffer.size(); ++g) {
      if (buffer[g] != Guard) ADD_FAILURE() << "row " << chosen << " written past its end";
    }
    std::memcpy(image.data() + static_cast<size_t>(chosen) * rowBytes, buffer.data(), rowBytes);
  }
  return image;
}

std::vector<SimdLevel> AvailableLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : velbrook::SimdLevels) {
    if (SimdLevelAvailable(level)) levels.push_back(level);
  }
  return levels;
}

struct Coverage {
  int direct = 0;
  int split = 0;
  int copies = 0;       // gathered on both axes
  int gatherAcross = 0; // gathered across only, filtered down
  int gatherDown = 0;   // gathered down only, filtered across
};

void Count(const CResize& fast, Coverage& coverage) {
  (fast.FastSecondPass() == SecondPass::Direct ? coverage.direct : coverage.split) += 1;
  if (fast.FastGathersAcross() && fast.FastGathersDown()) {
    coverage.copies += 1;
  } else if (fast.FastGathersAcross()) {
    coverage.gatherAcross += 1;
  } else if (fast.FastGathersDown()) {
    coverage.gatherDown += 1;
  }
}

void ExpectEveryPathCovered(const Coverage& coverage) {
  EXPECT_GT(coverage.direct, 0);
  EXPECT_GT(coverage.split, 0);
  EXPECT_GT(coverage.copies, 0);
  EXPECT_GT(coverage.gatherAcross, 0);
  EXPECT_GT(coverage.gatherDown, 0);
}

void ExpectFastEqualsLiteral(const Case& c, uint32_t seed, Coverage& coverage) {
  const TestImage image = MakeImage(c, seed);
  EvaluationOptions literal;
  literal.literal = true;
  CResize reference(c.srcWidth, c.srcHeight, image.pixels.data(), c.dstWidth, c.dstHeight,
                    c.radius, c.channels, c.kind, c.beta, literal);
  const std::vector<uint8_t> expected = Render(reference, 1);
  for (SimdLevel level : AvailableLevels()) {
    for (EvaluationOrder order : {EvaluationOrder::HorizontalFirst, EvaluationOrder::VerticalFirst}) {
      // With the gathers, and where the plan has an impulse axis, without
      // them, so the filtering loops still meet impulse records.
      for (bool impulses : {true, false}) {
        EvaluationOptions options;
        options.order = order;
        options.forceSimd = true;
        options.simd = level;
        options.impulseAxes = impulses;
        CResize fast(c.srcWidth, c.srcHeight, image.pixels.data(), c.dstWidth, c.dstHeight, c.radius,
                     c.channels, c.kind, c.beta, options);
        ASSERT_TRUE(fast.UsesFastPath()) << Describe(c) << " (is VELBROOK_LITERAL set?)";
        ASSERT_EQ(fast.FastSimdLevel(), level);
        Count(fast, coverage);
        for (int scratchSet : {1, 2}) {
          if (Render(fast, scratchSet) != expected) {
            ADD_FAILURE() << Describe(c) << " level " << static_cast<int>(level) << " order "
                          << static_cast<int>(order) << " impulses " << impulses << " set " << scratchSet;
            return;
          }
        }
        if (!fast.FastGathersAcross() && !fast.FastGathersDown()) break;
      }
    }
  }
}

// Each axis meets every pair of sizes, once as width and once as height;
// the other parameters cycle through their values, the channel count
// through `channels`.
void ExpectEveryPairOfSizesUpTo24(const std::vector<int32_t>& channels) {
  Coverage coverage;
  uint32_t index = 0;
  for (int32_t from = 1; from <= 24; ++from) {
    for (int32_t to = 1; to <= 24; ++to, ++index) {
      const Case c{from, to, to, from,
                   1 + static_cast<int32_t>(index % 6),
                   static_cast<int32_t>((index / 6) % 4),
                   channels[(index / 24) % channels.size()],
                   Betas[(index / 48) % 4],
                   static_cast<Pattern>(index % 3)};
      ExpectFastEqualsLiteral(c, index, coverage);
    }
  }
  ExpectEveryPathCovered(coverage);
}

TEST(Differential, EveryPairOfSizesUpTo24) { ExpectEveryPairOfSizesUpTo24({3, 4}); }

TEST(Differential, EveryPairOfSizesUpTo24OneChannel) { ExpectEveryPairOfSizesUpTo24({1}); }

TEST(Differential, LargeReductionsAndEnlargements) {
  Coverage coverage;
  const Case cases[] = {
      {301, 9, 3, 40, 4, 3, 3, 10.0, Pattern::Random},
      {9, 301, 40, 3, 6, 3, 4, 5.0, Pattern::Binary},
      {400, 300, 23, 17, 4, 3, 3, 5.0, Pattern::Stripes},
      {5, 4, 203, 190, 6, 3, 3, 5.0, Pattern::Stripes},
      {7, 6, 180, 5, 3, 0, 4, 0.0, Pattern::Binary},
      {257, 129, 64, 250, 2, 1, 3, 0.0, Pattern::Random},
      {120, 80, 119, 81, 6, 2, 4, 0.0, Pattern::Stripes},
      {1000, 3, 9, 3, 1, 3, 3, 12.0, Pattern::Random},
      // Impulse axes: kept sizes on both axes, on one, and a source one
      // column wide, whose every column takes column 0.
      {300, 200, 300, 200, 4, 3, 4, 10.0, Pattern::Random},
      {173, 61, 173, 61, 6, 3, 3, 5.0, Pattern::Stripes},
      {301, 50, 301, 173, 6, 3, 3, 10.0, Pattern::Stripes},
      {250, 90, 250, 31, 4, 3, 4, 10.0, Pattern::Binary},
      {64, 90, 17, 90, 6, 3, 3, 5.0, Pattern::Stripes},
      {60, 77, 211, 77, 3, 0, 4, 0.0, Pattern::Random},
      {1, 40, 25, 7, 4, 3, 3, 10.0, Pattern::Random},
  };
  // Each case as given and again with one channel.
  uint32_t seed = 1000;
  for (const Case& c : cases) {
    ExpectFastEqualsLiteral(c, seed++, coverage);
    Case gray = c;
    gray.channels = 1;
    ExpectFastEqualsLiteral(gray, seed++, coverage);
  }
  ExpectEveryPathCovered(coverage);
}

// Channels are evaluated apart with the same weights, so one channel is
// channel R of the RGB resize of R = G = B, literal and fast alike.
TEST(Differential, OneChannelIsTheRedOfGrayAsRgb) {
  struct Sizes {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  };
  const Sizes sizes[] = {
      {97, 61, 31, 20},   // reduced
      {600, 400, 150, 100},
      {13, 9, 61, 40},    // enlarged
      {40, 30, 40, 30},   // kept
      {90, 20, 30, 70},   // reduced across, enlarged down
      {25, 80, 71, 13},   // enlarged across, reduced down
      {64, 33, 64, 11},   // kept across, reduced down
      {1, 17, 9, 17},     // one column wide, kept down
  };
  const int32_t radii[] = {1, 3, 4, 6};
  uint32_t index = 0;
  for (const Sizes& s : sizes) {
    for (int32_t kind = 0; kind < velbrook::ResizeKernelCount; ++kind, ++index) {
      const int32_t radius = radii[index % 4];
      const double beta = Betas[index % 4];
      const TestImage plane = RandomImage(s.srcWidth, s.srcHeight, 1, index);
      std::vector<uint8_t> rgb;
      for (uint8_t sample : plane.pixels) rgb.insert(rgb.end(), {sample, sample, sample});
      for (bool literalPath : {true, false}) {
        EvaluationOptions options;
        options.literal = literalPath;
        CResize gray(s.srcWidth, s.srcHeight, plane.pixels.data(), s.dstWidth, s.dstHeight, radius, 1,
                     kind, beta, options);
        CResize colour(s.srcWidth, s.srcHeight, rgb.data(), s.dstWidth, s.dstHeight, radius, 3, kind,
                       beta, options);
        ASSERT_EQ(gray.UsesFastPath(), !literalPath);
        const std::vector<uint8_t> one = Render(gray, 2);
        const std::vector<uint8_t> three = Render(colour, 1);
        ASSERT_EQ(one.size() * 3, three.size());
        for (size_t i = 0; i < one.size(); ++i) {
          ASSERT_EQ(one[i], three[3 * i]) << s.srcWidth << "x" << s.srcHeight << " -> " << s.dstWidth << "x"
                                          << s.dstHeight << " kind " << kind << " radius " << radius
                                          << (literalPath ? " literal" : " fast") << " sample " << i;
        }
      }
    }
  }
}

// A pixel whose exact sum is above 2^31 (the pattern of EvaluationTest):
// the fast path must take its split second pass and still give 255.
TEST(Differential, SumsBeyond32BitsTakeTheSplitPass) {
  const int32_t size = 40;
  const int32_t out = 41;
  const std::vector<uint8_t> blank(static_cast<size_t>(size * size * 3));
  const int32_t kind = static_cast<int32_t>(ResizeKernel::Kaiser);
  const CResize plan(size, size, blank.data(), out, out, 6, 3, kind, 5.0);
  TestImage image{size, size, 3, std::vector<uint8_t>(blank.size(), 0)};
  const int32_t c0 = static_cast<int32_t>(plan.SrcPosX()[20]) - plan.RadiusX() + 1;
  for (int32_t j = 0; j < plan.TapsY(); ++j) {
    for (int32_t k = 0; k < plan.TapsX(); ++k) {
      const int64_t product = int64_t{plan.WeightsY()[static_cast<size_t>(20 * plan.TapsY() + j)]} *
                              plan.WeightsX()[static_cast<size_t>(20 * plan.TapsX() + k)];
      if (product > 0) {
        std::memset(image.pixels.data() + static_cast<size_t>(((c0 + j) * size + c0 + k) * 3), 255, 3);
      }
    }
  }
  ASSERT_GT(ExactSum(plan, image, 20, 20, 0), int64_t{1} << 31);
  for (SimdLevel level : AvailableLevels()) {
    for (EvaluationOrder order : {EvaluationOrder::HorizontalFirst, EvaluationOrder::VerticalFirst}) {
      EvaluationOptions options;
      options.order = order;
      options.forceSimd = true;
      options.simd = level;
      CResize fast(size, size, image.pixels.data(), out, out, 6, 3, kind, 5.0, options);
      ASSERT_TRUE(fast.UsesFastPath());
      EXPECT_EQ(fast.FastSecondPass(), SecondPass::Split);
      std::vector<uint8_t> row(static_cast<size_t>(out * 3));
      fast.ComputeRow(row.data(), 20, 2);
      EXPECT_EQ(row[60], 255) << "level " << static_cast<int>(level);
    }
  }
}

TEST(Differential, EnvironmentForcesTheLiteralPath) {
  const TestImage image = RandomImage(30, 20, 3, 9);
  ASSERT_EQ(setenv("VELBROOK_LITERAL", "1", 1), 0);
  CResize forced(30, 20, image.pixels.data(), 11, 7, 4, 3, 3, 10.0);
  unsetenv("VELBROOK_LITERAL");
  CResize automatic(30, 20, image.pixels.data(), 11, 7, 4, 3, 3, 10.0);
  EXPECT_FALSE(forced.UsesFastPath());
  EXPECT_TRUE(automatic.UsesFastPath());
}

}  // namespace
