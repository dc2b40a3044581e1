// The resampler's plan: axis geometry, source coordinates, weight tables,
// clamp table, edge flags and the arguments it refuses. The golden weight
// records were computed by a separate implementation of the same arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "EngineTestSupport.h"
#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::ResizeKernel;
using velbrook::ResizeKernelCount;

namespace {

// Builds plans for chosen sizes and reads their tables back; no image is resized. Plan owns the
// blank source together with the resizer, and Record cuts the weights of one output position out
// of a flat table. The expected values come from three places: golden records, properties such as
// sums and bounds, and RecordAlone, which recomputes a record from the coordinate, scale and
// radius that the plan reports.
constexpr int32_t KaiserKind = static_cast<int32_t>(ResizeKernel::Kaiser);

// A plan over a blank source; the tests here only read the tables.
struct Plan {
  // Members are initialised in the order they are declared, so pixels must stay above resizer,
  // whose constructor is handed pixels.data().
  std::vector<uint8_t> pixels;
  CResize resizer;
  Plan(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
       int32_t baseRadius, int32_t kind = KaiserKind, double beta = 10.0)
      : pixels(static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) * 3),
        resizer(srcWidth, srcHeight, pixels.data(), dstWidth, dstHeight, baseRadius, 3, kind, beta) {}
};

// Records lie end to end, taps entries each: with 22 taps, index 7 covers entries 154 to 175. The
// index is not checked and must be below the number of output positions.
std::vector<int32_t> Record(const std::vector<int32_t>& table, int32_t taps, int32_t index) {
  const auto first = table.begin() + index * taps;
  return std::vector<int32_t>(first, first + taps);
}

TEST(Plan, ReductionWidensTheRadiusByTheScale) {
  Plan plan(37, 5, 10, 5, 3);
  const CResize& r = plan.resizer;
  // 37 / 10 = 3.7, and 3 * 3.7 = 11.1 is cut to a radius of 11, hence 22 taps. The equal heights
  // leave the vertical radius at 3.
  EXPECT_DOUBLE_EQ(r.ScaleX(), 3.7);
  EXPECT_EQ(r.RadiusX(), 11);
  EXPECT_EQ(r.TapsX(), 22);
  EXPECT_EQ(r.RadiusY(), 3);
  ASSERT_EQ(r.SrcPosX().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    // The first coordinate is 0.5 * 3.7 - 0.5 = 1.35.
    EXPECT_NEAR(r.SrcPosX()[i], 1.35 + 3.7 * static_cast<double>(i), 1e-12) << i;
  }
  // Coordinate 1.35 puts the window on columns -9 to 12. The record keeps its weights for the
  // columns left of the image too.
  EXPECT_EQ(Record(r.WeightsX(), 22, 0),
            (std::vector<int32_t>{26, 52, 44, -3, -68, -106, -71, 53, 238, 418, 521,
                                  502, 369, 179, 7, -91, -100, -49, 14, 51, 46, 16}));
  // Coordinate 27.25. This record adds up to 2047: rounded weights are not corrected to make 2048.
  EXPECT_EQ(Record(r.WeightsX(), 22, 7),
            (std::vector<int32_t>{30, 53, 41, -9, -74, -106, -63, 69, 257, 433, 525,
                                  493, 352, 160, -7, -96, -97, -42, 20, 52, 44, 12}));
}

TEST(Plan, SlightReductionKeepsTheBaseRadius) {
  Plan plan(100, 100, 91, 100, 6);
  // 6 * 100 / 91 = 6.59 is truncated to 6; rounding to nearest would give 7.
  EXPECT_EQ(plan.resizer.RadiusX(), 6);
  EXPECT_EQ(plan.resizer.TapsX(), 12);
}

TEST(Plan, GoldenEnlargementRecordsForEveryKernel) {
  struct Case {
    ResizeKernel kind;
    // The weights of output column 13, which lies at 13.5 * 10/37 - 0.5 = 3.15, so the third tap
    // (column 3) is by far the heaviest.
    std::vector<int32_t> record13;
  };
  const Case cases[] = {
      {ResizeKernel::Lanczos, {47, -198, 1969, 301, -76, 5}},
      {ResizeKernel::Blackman, {12, -138, 1955, 247, -29, 0}},
      {ResizeKernel::BlackmanHarris, {13, -139, 1955, 248, -29, 1}},
      {ResizeKernel::Kaiser, {37, -182, 1962, 287, -62, 6}},
  };
  for (const Case& c : cases) {
    Plan plan(10, 1, 37, 1, 3, static_cast<int32_t>(c.kind), 5.0);
    EXPECT_EQ(Record(plan.resizer.WeightsX(), 6, 13), c.record13)
        << "kind " << static_cast<int32_t>(c.kind);
  }
}

TEST(Plan, GoldenStrongReductionRecord) {
  Plan plan(100, 1, 23, 1, 4, KaiserKind, 5.0);
  EXPECT_EQ(plan.resizer.RadiusX(), 17);
  // Column 11 is the middle of 23 and falls at 11.5 * 100/23 - 0.5 = 49.5, halfway between two
  // pixels, so the record must be symmetric.
  EXPECT_EQ(Record(plan.resizer.WeightsX(), 34, 11),
            (std::vector<int32_t>{-22, -39, -37, -15, 20, 50, 60, 38, -11, -68, -103, -91,
                                  -16, 111, 264, 401, 482, 482, 401, 264, 111, -16, -91, -103,
                                  -68, -11, 38, 60, 50, 20, -15, -37, -39, -22}));
}

TEST(Plan, SourceCoordinateKeepsItsDefiningForm) {
  // 2 -> 14 columns: i * s - (0.5 / s - 0.5) * s gives 0.9999999999999998
  // for column 10, where (i + 0.5) * s - 0.5 gives 1.0 and a window one
  // pixel further right.
  Plan plan(2, 1, 14, 1, 3);
  // The comparison has to be exact: a tolerance would accept 1.0, whose floor is 1 instead of 0.
  EXPECT_EQ(plan.resizer.SrcPosX()[10], 0.9999999999999998);
}

TEST(Plan, CoordinatesStayInsideTheSource) {
  Plan plan(10, 3, 37, 40, 3);
  EXPECT_EQ(plan.resizer.SrcPosX().front(), 0.0);
  // Unclamped, column 1 would be at -0.09 and column 35 at 9.09.
  EXPECT_EQ(plan.resizer.SrcPosX()[1], 0.0);
  EXPECT_EQ(plan.resizer.SrcPosX()[35], 9.0);
  EXPECT_EQ(plan.resizer.SrcPosX().back(), 9.0);
  for (double y : plan.resizer.SrcPosY()) {
    EXPECT_GE(y, 0.0);
    EXPECT_LE(y, 2.0);
  }
}

TEST(Plan, EqualSizesGiveTheIdentityRecord) {
  for (int32_t kind = 0; kind < ResizeKernelCount; ++kind) {
    Plan plan(9, 4, 9, 4, 3, kind, 10.0);
    for (int32_t i = 0; i < 9; ++i) {
      // At whole distances the kernels give values near 1e-15 rather than 0, and rounding after
      // scaling by 2048 removes them. The centre is tap radius - 1, here index 2.
      EXPECT_EQ(Record(plan.resizer.WeightsX(), 6, i), (std::vector<int32_t>{0, 0, 2048, 0, 0, 0}))
          << "kind " << kind << " column " << i;
    }
  }
}

TEST(Plan, DifferentScalesOnTheTwoAxes) {
  Plan plan(300, 300, 300, 100, 3);
  // The horizontal scale is 1 and keeps radius 3. The vertical scale is 3, so the radius becomes 9
  // and the taps 18.
  EXPECT_EQ(plan.resizer.TapsX(), 6);
  EXPECT_EQ(plan.resizer.TapsY(), 18);
  EXPECT_EQ(plan.resizer.RowSumEntries(), 28u);
  EXPECT_EQ(plan.resizer.WeightsY().size(), 100u * 18u);
}

TEST(Plan, RecordsAddUpToOneGiveOrTakeTheRounding) {
  Plan plan(53, 61, 17, 140, 4, KaiserKind, 5.0);
  const CResize& r = plan.resizer;
  for (int32_t i = 0; i < 17; ++i) {
    const std::vector<int32_t> record = Record(r.WeightsX(), r.TapsX(), i);
    // Before rounding a record adds up to 2048, and each tap then moves by at most one half. With
    // 53 -> 17 and radius 4 there are 24 taps, so the sum may be off by up to 12.
    EXPECT_LE(std::abs(std::accumulate(record.begin(), record.end(), 0) - 2048), r.TapsX() / 2);
  }
  for (int32_t i = 0; i < 140; ++i) {
    const std::vector<int32_t> record = Record(r.WeightsY(), r.TapsY(), i);
    EXPECT_LE(std::abs(std::accumulate(record.begin(), record.end(), 0) - 2048), r.TapsY() / 2);
  }
}

// One record computed from its own coordinate alone, by the arithmetic
// that defines the tables: the fraction's taps, summed, normalised, scaled
// to 2048 and rounded half away from zero.
std::vector<int32_t> RecordAlone(double c, double scale, int32_t radius, double beta) {
  const double i0 = velbrook::BesselI0(beta);
  // The signed distance from the coordinate to the first tap: for c = 3.25 and radius 4 it is 3 -
  // 3.25 - 3 = -3.25, and the taps follow one source pixel apart.
  double t = std::floor(c) - c - static_cast<double>(radius - 1);
  double step = 1.0;
  // When reducing, distances shrink by the scale, so the kernel stretches over more source pixels;
  // at scale 2 the taps are 0.5 apart.
  if (scale > 1.0) {
    t /= scale;
    step = 1.0 / scale;
  }
  std::vector<double> samples;
  double sum = 0.0;
  // t is built up by repeated addition. Computing start + j * step could differ in the last bits,
  // and so tip a weight close to a rounding boundary.
  for (int32_t j = 0; j < 2 * radius; ++j, t += step) {
    samples.push_back(CResize::KaiserKernel(radius, t, beta, i0));
    sum += samples.back();
  }
  std::vector<int32_t> record;
  for (double sample : samples) {
    const double v = 1.0 / sum * sample * 2048.0;
    // The cast truncates toward zero, so the half takes the sign of v: -3.6 becomes -4.1 and then
    // -4, where adding 0.5 would give -3.
    record.push_back(static_cast<int32_t>(v > 0.0 ? v + 0.5 : v - 0.5));
  }
  return record;
}

// Positions with the same fraction share one computed record: at 50 %,
// 25 % and 200 % every position but the clamped ends repeats another's,
// and 37 -> 10 or 10 -> 37 mixes repeats with fractions met once.
TEST(Plan, EveryRecordEqualsTheOneItsCoordinateGivesAlone) {
  // Source width and height, then output width and height. Halving 64 gives coordinates 0.5, 2.5,
  // 4.5, all with fraction 0.5; doubling 30 alternates between 0.25 and 0.75, apart from the
  // clamped ends.
  const int32_t sizes[][4] = {{64, 48, 32, 24}, {64, 48, 16, 12}, {30, 20, 60, 40}, {37, 10, 10, 37}};
  for (const auto& size : sizes) {
    Plan plan(size[0], size[1], size[2], size[3], 4, KaiserKind, 10.0);
    const CResize& r = plan.resizer;
    for (int32_t i = 0; i < size[2]; ++i) {
      // Scale and radius are taken from the plan itself, so this checks the weights and not the
      // geometry. A record shared between positions of different fractions would differ here.
      EXPECT_EQ(Record(r.WeightsX(), r.TapsX(), i),
                RecordAlone(r.SrcPosX()[static_cast<size_t>(i)], r.ScaleX(), r.RadiusX(), 10.0))
          << size[0] << " -> " << size[2] << " column " << i;
    }
    for (int32_t i = 0; i < size[3]; ++i) {
      EXPECT_EQ(Record(r.WeightsY(), r.TapsY(), i),
                RecordAlone(r.SrcPosY()[static_cast<size_t>(i)], r.ScaleY(), r.RadiusY(), 10.0))
          << size[1] << " -> " << size[3] << " row " << i;
    }
  }
}

TEST(Plan, EdgeColumnsAreFlaggedConservatively) {
  Plan plan(100, 1, 100, 1, 3);
  for (int32_t i = 0; i < 100; ++i) {
    // With radius 3 the window of column i covers i - 2 to i + 3. Columns 0 and 1 start left of
    // the image, and column 2 is the first that fits.
    const bool flagged = i <= 1 || i >= 96;  // 96 ends exactly on column 99
    EXPECT_EQ(plan.resizer.EdgeColumns()[static_cast<size_t>(i)], flagged ? 1 : 0) << i;
  }
}

TEST(Plan, OnePixelWideSourceFlagsEveryColumn) {
  Plan plan(1, 4, 7, 4, 3);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(plan.resizer.SrcPosX()[i], 0.0);
    EXPECT_EQ(plan.resizer.EdgeColumns()[i], 1);
  }
}

TEST(Plan, ClampTableBoundsEverySignedResult) {
  Plan plan(4, 4, 4, 4, 1);
  for (int32_t index = -348; index <= 639; ++index) {
    const int32_t expected = index < 0 ? 0 : (index > 255 ? 255 : index);
    // An assertion rather than an expectation, so a broken table stops at its first wrong entry
    // instead of reporting hundreds.
    ASSERT_EQ(plan.resizer.ClampEntry(index), expected) << index;
  }
}

TEST(Plan, RefusesArgumentsOutsideItsDomain) {
  std::vector<uint8_t> pixels(64 * 64 * 4);
  struct Case {
    const char* what;
    int32_t srcWidth, srcHeight, dstWidth, dstHeight, radius, channels, kind;
  };
  // The cases before the last spoil one argument of an otherwise valid 8x8 plan. In the last, 64 *
  // 2^25 = 2^31 is one more than int32_t can hold, so the radius must be refused before it is
  // converted.
  const Case cases[] = {
      {"source width 0", 0, 8, 8, 8, 3, 3, KaiserKind},
      {"source height -1", 8, -1, 8, 8, 3, 3, KaiserKind},
      {"destination width 0", 8, 8, 0, 8, 3, 3, KaiserKind},
      {"destination height 0", 8, 8, 8, 0, 3, 3, KaiserKind},
      {"radius 0", 8, 8, 8, 8, 0, 3, KaiserKind},
      {"2 channels", 8, 8, 8, 8, 3, 2, KaiserKind},
      {"5 channels", 8, 8, 8, 8, 3, 5, KaiserKind},
      {"kind -1", 8, 8, 8, 8, 3, 3, -1},
      {"kind 4", 8, 8, 8, 8, 3, 3, 4},
      {"a radius too wide for a strong reduction", 64, 8, 1, 8, 1 << 25, 3, KaiserKind},
  };
  for (const Case& c : cases) {
    // Only std::invalid_argument passes; a failed allocation caused by a huge radius would not
    // count as a refusal.
    EXPECT_THROW(CResize(c.srcWidth, c.srcHeight, pixels.data(), c.dstWidth, c.dstHeight,
                         c.radius, c.channels, c.kind, 10.0),
                 std::invalid_argument)
        << c.what;
  }
}

}  // namespace
