// The four windowed-sinc kernels and the table that maps a kind to its
// function. Every constant and every order of operations here decides the
// weight tables to the last bit: pi is the rounded decimal below, not the
// library's closest double, and no expression may be reassociated.
#include "velbrook/CResize.h"

#include <cmath>

namespace velbrook {

namespace {

constexpr double Pi = 3.14159265358979;
constexpr double TwoPi = 6.28318530717958;
constexpr double BesselFactor = 0.25;
constexpr double BesselTolerance = 1e-7;

// Normalised sinc; an exact zero test, so -0 also gives 1.
double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double y = x * Pi;
  return std::sin(y) / y;
}

// cos(x*pi/A) and cos(x*2pi/A), the product formed before the division.
double Cosine1(double x, double a) { return std::cos((x * Pi) / a); }
double Cosine2(double x, double a) { return std::cos((x * TwoPi) / a); }

bool OutsideSupport(double x, double a) { return std::fabs(x) >= a; }

}  // namespace

double BesselI0(double z) {
  const double q = z * z * BesselFactor;
  double sum = 1.0;
  double term = q;
  for (int k = 2; term > BesselTolerance; ++k) {
    sum += term;
    term *= q / static_cast<double>(k * k);
  }
  return sum;
}

double CResize::LanczosKernel(int32_t a, double x) {
  const double radius = static_cast<double>(a);
  if (OutsideSupport(x, radius)) return 0.0;
  const double u = x / radius;
  const double window = (u == 0.0) ? 1.0 : std::sin(u * Pi) / (u * Pi);
  return Sinc(x) * window;
}

double CResize::BlackmanKernel(int32_t a, double x) {
  const double radius = static_cast<double>(a);
  if (OutsideSupport(x, radius)) return 0.0;
  const double c1 = Cosine1(x, radius);
  const double c2 = Cosine2(x, radius);
  return Sinc(x) * (0.08 * c2 + (0.5 * c1 + 0.42));
}

double CResize::BlackmanHarrisKernel(int32_t a, double x) {
  const double radius = static_cast<double>(a);
  if (OutsideSupport(x, radius)) return 0.0;
  const double c1 = Cosine1(x, radius);
  const double c2 = Cosine2(x, radius);
  return Sinc(x) * ((0.49755 * c1 + 0.42323) + 0.07922 * c2);
}

double CResize::KaiserKernel(int32_t a, double x, double beta, double i0Beta) {
  const double radius = static_cast<double>(a);
  if (OutsideSupport(x, radius)) return 0.0;
  const double s = std::sqrt(1.0 - (x / radius) * (x / radius));
  return Sinc(x) * BesselI0(s * beta) / i0Beta;
}

// Kinds as data: one uniform entry per kind, indexed by its value.
const CResize::KernelFunction CResize::kernelTable[ResizeKernelCount] = {
    [](int32_t a, double x, double, double) { return LanczosKernel(a, x); },
    [](int32_t a, double x, double, double) { return BlackmanKernel(a, x); },
    [](int32_t a, double x, double, double) {
      return BlackmanHarrisKernel(a, x);
    },
    [](int32_t a, double x, double beta, double i0Beta) {
      return KaiserKernel(a, x, beta, i0Beta);
    },
};

}  // namespace velbrook
