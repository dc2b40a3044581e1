// The four kernels and the Bessel series: values at the centre and at the
// support's edge, symmetry, and where the series stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "velbrook/CResize.h"

using velbrook::BesselI0;
using velbrook::CResize;

namespace {

constexpr double Pi = 3.14159265358979;

struct NamedKernel {
  std::string name;
  std::function<double(int32_t, double)> evaluate;
};

std::vector<NamedKernel> AllKernels() {
  const double beta = 10.0;
  const double i0Beta = BesselI0(beta);
  return {
      {"Lanczos", CResize::LanczosKernel},
      {"Blackman", CResize::BlackmanKernel},
      {"BlackmanHarris", CResize::BlackmanHarrisKernel},
      {"Kaiser", [=](int32_t a, double x) { return CResize::KaiserKernel(a, x, beta, i0Beta); }},
  };
}

double PlainSinc(double x) { return std::sin(x * Pi) / (x * Pi); }

TEST(Kernel, LanczosAndKaiserAreExactlyOneAtTheCentre) {
  EXPECT_EQ(CResize::LanczosKernel(3, 0.0), 1.0);
  EXPECT_EQ(CResize::LanczosKernel(3, -0.0), 1.0);
  EXPECT_EQ(CResize::KaiserKernel(4, 0.0, 12.0, BesselI0(12.0)), 1.0);
  EXPECT_EQ(CResize::KaiserKernel(4, -0.0, 5.0, BesselI0(5.0)), 1.0);
}

TEST(Kernel, BlackmanWindowsAreOneAtTheCentreToTheLastPlace) {
  EXPECT_NEAR(CResize::BlackmanKernel(3, 0.0), 1.0, 2.3e-16);
  EXPECT_NEAR(CResize::BlackmanHarrisKernel(3, 0.0), 1.0, 2.3e-16);
}

TEST(Kernel, ZeroAtAndBeyondTheSupportAndEvenInside) {
  for (const NamedKernel& kernel : AllKernels()) {
    SCOPED_TRACE(kernel.name);
    for (int32_t a : {1, 3, 6}) {
      const double edge = static_cast<double>(a);
      EXPECT_EQ(kernel.evaluate(a, edge), 0.0);
      EXPECT_EQ(kernel.evaluate(a, -edge), 0.0);
      EXPECT_EQ(kernel.evaluate(a, edge + 0.25), 0.0);
      EXPECT_EQ(kernel.evaluate(a, -edge - 1e6), 0.0);
      for (double x : {0.1, 0.5, 0.999, edge - 0.3, edge - 1e-9}) {
        EXPECT_EQ(kernel.evaluate(a, x), kernel.evaluate(a, -x)) << "a=" << a << " x=" << x;
        EXPECT_NE(kernel.evaluate(a, x), 0.0) << "a=" << a << " x=" << x;
      }
    }
  }
}

TEST(Kernel, WholeNumbersInsideTheSupportAreTinyButNotZero) {
  // pi is a rounded constant, so sin(k * pi) is of the order of 1e-15.
  for (const NamedKernel& kernel : AllKernels()) {
    SCOPED_TRACE(kernel.name);
    const double value = kernel.evaluate(3, 2.0);
    EXPECT_NE(value, 0.0);
    EXPECT_LT(std::fabs(value), 1e-13);
  }
}

TEST(Kernel, WindowsAtTheEdgeOfTheSupport) {
  const int32_t a = 3;
  const double x = 3.0 - 1e-7;
  // Blackman falls to zero at the edge; Blackman-Harris keeps its small
  // positive end value 0.42323 - 0.49755 + 0.07922 just inside it.
  EXPECT_NEAR(CResize::BlackmanKernel(a, x) / PlainSinc(x), 0.0, 1e-6);
  EXPECT_NEAR(CResize::BlackmanHarrisKernel(a, x) / PlainSinc(x), 0.0049, 1e-6);
}

TEST(Kernel, KaiserWithBetaZeroIsTheTruncatedSinc) {
  EXPECT_EQ(BesselI0(0.0), 1.0);
  for (double x : {0.3, 1.5, 2.75}) {
    EXPECT_DOUBLE_EQ(CResize::KaiserKernel(3, x, 0.0, 1.0), PlainSinc(x));
  }
  EXPECT_EQ(CResize::KaiserKernel(3, 3.0, 0.0, 1.0), 0.0);
}

TEST(Kernel, BesselSeriesStopsAtTheFirstTermNotAboveTheTolerance) {
  // z*z/4 just below 1e-7: the first term is not added.
  EXPECT_EQ(BesselI0(6.3245e-4), 1.0);
  // Just above it: the first term is added, and the next (~2.5e-15) is not.
  const double z = 6.33e-4;
  EXPECT_EQ(BesselI0(z), 1.0 + z * z * 0.25);
  EXPECT_EQ(BesselI0(-z), BesselI0(z));
}

TEST(Kernel, BesselSeriesMatchesKnownValues) {
  // I0(1), I0(5), I0(12) to 16 digits; the series is good to about 1e-7.
  EXPECT_NEAR(BesselI0(1.0), 1.266065877752008, 1e-7);
  EXPECT_NEAR(BesselI0(5.0), 27.23987182360445, 1e-6);
  EXPECT_NEAR(BesselI0(12.0), 18948.92534929631, 1e-6);
}

}  // namespace
