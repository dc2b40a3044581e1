// Row evaluation: identity at equal sizes, agreement with an order-free
// reference, edge replication, the 2047-weight case, results beyond 0..255
// whose exact sum does not fit 32 bits, and the choice of scratch set.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "EngineTestSupport.h"
#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::ResizeKernel;
using velbrook::ResizeKernelCount;

namespace {

// Resizes images through CResize row by row and compares the bytes either with ReferenceResize or
// with values that follow from the source alone. The reference reads its positions and weights
// from the resizer under test, so a match proves how rows are evaluated, not that the tables are
// right. Each axis's weights add up to about 2048, so the double sum is shifted right by 22 before
// it is bounded to 0..255. The test of extreme sums needs two resizers, because its image is built
// from the weights of a plan that must exist first.
constexpr int32_t KaiserKind = static_cast<int32_t>(ResizeKernel::Kaiser);

TEST(Evaluation, EqualSizesReproduceTheSourceExactly) {
  for (int32_t channels : {1, 3, 4}) {
    for (int32_t kind = 0; kind < ResizeKernelCount; ++kind) {
      const TestImage image = RandomImage(23, 11, channels, 7u + static_cast<uint32_t>(kind));
      CResize resizer(23, 11, image.pixels.data(), 23, 11, 6, channels, kind, 5.0);
      EXPECT_EQ(ResizeAll(resizer, 1), image.pixels) << channels << " channels, kind " << kind;
    }
  }
}

TEST(Evaluation, MatchesTheReferenceOverSizesKernelsAndChannels) {
  struct Case {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight, radius, kind, channels;
    double beta;
  };
  // Some rows shrink one axis and enlarge the other, such as 37 to 10 across with 9 to 20 down, so
  // that a mix-up of the two axes shows. The kernels other than Kaiser take no beta, so their rows
  // pass 0.0.
  const Case cases[] = {
      {37, 9, 10, 20, 3, KaiserKind, 3, 10.0},
      {10, 12, 37, 5, 3, 0, 4, 0.0},
      {100, 7, 100, 13, 3, 1, 3, 0.0},
      {31, 29, 13, 41, 6, KaiserKind, 4, 5.0},
      {5, 40, 17, 6, 4, 2, 3, 0.0},
      {64, 64, 16, 16, 4, KaiserKind, 3, 12.0},
      {3, 2, 29, 31, 2, KaiserKind, 4, 10.0},
      {41, 23, 12, 57, 4, KaiserKind, 1, 10.0},
      {7, 30, 26, 9, 5, 1, 1, 0.0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const TestImage image = RandomImage(c.srcWidth, c.srcHeight, c.channels, seed++);
    CResize resizer(c.srcWidth, c.srcHeight, image.pixels.data(), c.dstWidth, c.dstHeight,
                    c.radius, c.channels, c.kind, c.beta);
    EXPECT_EQ(ResizeAll(resizer, 2), ReferenceResize(resizer, image))
        << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x" << c.dstHeight;
  }
}

TEST(Evaluation, EnlargedEdgeColumnsCopyTheEdgePixels) {
  const TestImage image = RandomImage(10, 6, 3, 11);
  CResize resizer(10, 6, image.pixels.data(), 37, 6, 3, 3, KaiserKind, 10.0);
  const std::vector<uint8_t> out = ResizeAll(resizer, 1);
  for (size_t row = 0; row < 6; ++row) {
    // A source row is 10 * 3 = 30 bytes and an output row 37 * 3 = 111. The height stays 6, so
    // output row n is held against source row n, whose last pixel starts at byte 27.
    const uint8_t* in = image.pixels.data() + row * 30;
    const uint8_t* got = out.data() + row * 111;
    for (size_t column : {0u, 1u}) EXPECT_EQ(0, std::memcmp(got + 3 * column, in, 3)) << row;
    for (size_t column : {35u, 36u}) EXPECT_EQ(0, std::memcmp(got + 3 * column, in + 27, 3)) << row;
  }
}

TEST(Evaluation, OnePixelWideSourceGivesEqualPixelsAlongEachRow) {
  const TestImage image = RandomImage(1, 9, 3, 3);
  CResize resizer(1, 9, image.pixels.data(), 8, 5, 4, 3, KaiserKind, 10.0);
  const std::vector<uint8_t> out = ResizeAll(resizer, 1);
  EXPECT_EQ(out, ReferenceResize(resizer, image));
  // Every tap clamps to column 0, so a column's sum depends only on its weight total. Agreement
  // with the reference would still let columns with different totals differ; this loop requires
  // them to be equal as well.
  for (size_t row = 0; row < 5; ++row) {
    for (size_t column = 1; column < 8; ++column) {
      EXPECT_EQ(0, std::memcmp(out.data() + row * 24 + 3 * column, out.data() + row * 24, 3));
    }
  }
}

TEST(Evaluation, OneRowSourceGivesEqualRows) {
  const TestImage image = RandomImage(9, 1, 4, 4);
  CResize resizer(9, 1, image.pixels.data(), 5, 6, 4, 4, KaiserKind, 10.0);
  const std::vector<uint8_t> out = ResizeAll(resizer, 2);
  EXPECT_EQ(out, ReferenceResize(resizer, image));
  for (size_t row = 1; row < 6; ++row) {
    EXPECT_EQ(0, std::memcmp(out.data() + row * 20, out.data(), 20)) << row;
  }
}

TEST(Evaluation, UniformWhiteLosesOneLevelWhereAWeightSumIs2047) {
  // 2 -> 11 columns, base radius 4, beta 10: the records of columns 3, 4 and
  // 5 add up to 2049, 2047 and 2046; the single row's record to 2048.
  const std::vector<uint8_t> white(2 * 3, 255);
  CResize resizer(2, 1, white.data(), 11, 1, 4, 3, KaiserKind, 10.0);
  const std::vector<uint8_t> out = ResizeAll(resizer, 1);
  // With the row's record at 2048, white gives 255 * s / 2048 for a column record adding up to s:
  // about 255.12 for 2049, 254.88 for 2047 and 254.75 for 2046. The shift drops the fraction, so
  // the last two become 254.
  EXPECT_EQ(out[3 * 3], 255);
  EXPECT_EQ(out[4 * 3], 254);
  EXPECT_EQ(out[5 * 3], 254);
}

// Bright where the product of the two weights is positive (or, inverted,
// negative): the largest and smallest sums any image can give this pixel.
// The pixel's windows must lie inside the image.
TestImage SignPattern(const CResize& plan, int32_t column, int32_t row, bool inverted,
                      int32_t width, int32_t height) {
  TestImage image{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width * height * 3), 0)};
  const int32_t c0 = static_cast<int32_t>(plan.SrcPosX()[static_cast<size_t>(column)]) - plan.RadiusX() + 1;
  const int32_t r0 = static_cast<int32_t>(plan.SrcPosY()[static_cast<size_t>(row)]) - plan.RadiusY() + 1;
  for (int32_t j = 0; j < plan.TapsY(); ++j) {
    for (int32_t k = 0; k < plan.TapsX(); ++k) {
      const int64_t product = int64_t{plan.WeightsY()[static_cast<size_t>(row * plan.TapsY() + j)]} *
                              plan.WeightsX()[static_cast<size_t>(column * plan.TapsX() + k)];
      if (inverted ? product < 0 : product > 0) {
        // Unlike ExactSum, nothing is clamped here: a window crossing the left edge would light a
        // pixel of the previous row or index before the buffer.
        const size_t at = static_cast<size_t>(((r0 + j) * width + (c0 + k)) * 3);
        std::memset(image.pixels.data() + at, 255, 3);
      }
    }
  }
  return image;
}

TEST(Evaluation, SumsBeyond32BitsAreBoundedNotWrapped) {
  struct Case {
    const char* what;
    int32_t srcSize, dstSize, radius;
    double beta;
    int32_t pixel;  // column and row of the pixel with the largest such sum
  };
  const Case cases[] = {
      {"enlarging, base radius 6, beta 5", 40, 41, 6, 5.0, 20},
      {"reducing, base radius 4, beta 5", 200, 47, 4, 5.0, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> blank(static_cast<size_t>(c.srcSize * c.srcSize * 3));
    const CResize plan(c.srcSize, c.srcSize, blank.data(), c.dstSize, c.dstSize, c.radius, 3,
                       KaiserKind, c.beta);
    const int32_t middle = c.pixel;
    // Both axes have the same sizes and radius, so checking the column covers the row too.
    ASSERT_EQ(plan.EdgeColumns()[static_cast<size_t>(middle)], 0);  // window inside the source
    for (bool inverted : {false, true}) {
      const TestImage image = SignPattern(plan, middle, middle, inverted, c.srcSize, c.srcSize);
      const int64_t exact = ExactSum(plan, image, middle, middle, 0);
      // A sum of 2^31 shifts to 512 and is bounded to 255, while the same sum wrapped to 32 bits
      // would be negative and give 0. The inverted sum has no such precondition: the two patterns
      // add up to a white image's sum, about 255 * 2^22, so it may still fit 32 bits when the
      // bright one does not.
      if (!inverted) {
        ASSERT_GT(exact, std::numeric_limits<int32_t>::max());
      }
      CResize resizer(c.srcSize, c.srcSize, image.pixels.data(), c.dstSize, c.dstSize, c.radius, 3,
                      KaiserKind, c.beta);
      std::vector<uint8_t> row(static_cast<size_t>(c.dstSize * 3));
      resizer.ComputeRow(row.data(), middle, 1);
      EXPECT_EQ(row[static_cast<size_t>(middle * 3)], inverted ? 0 : 255);
    }
  }
}

TEST(Evaluation, ScratchSetSelectionAndRowOrderDoNotChangeTheResult) {
  const TestImage image = RandomImage(41, 37, 3, 21);
  CResize resizer(41, 37, image.pixels.data(), 19, 53, 4, 3, KaiserKind, 10.0);
  const std::vector<uint8_t> expected = ReferenceResize(resizer, image);
  const size_t rowBytes = 19 * 3;
  for (int scratchSet : {1, 2, 0, 7}) {
    // Rows in a scrambled order, each followed by guard bytes.
    std::vector<uint8_t> out(53 * (rowBytes + 8), 0xA5);
    for (int32_t i = 0; i < 53; ++i) {
      // 17 and 53 share no factor, so the 53 steps visit each row exactly once: 0, 17, 34, 51, 15
      // and so on.
      const int32_t row = (i * 17) % 53;
      resizer.ComputeRow(out.data() + static_cast<size_t>(row) * (rowBytes + 8), row, scratchSet);
    }
    for (size_t row = 0; row < 53; ++row) {
      const uint8_t* got = out.data() + row * (rowBytes + 8);
      EXPECT_EQ(0, std::memcmp(got, expected.data() + row * rowBytes, rowBytes)) << "set " << scratchSet;
      EXPECT_EQ(std::vector<uint8_t>(got + rowBytes, got + rowBytes + 8), std::vector<uint8_t>(8, 0xA5));
    }
  }
}

}  // namespace
