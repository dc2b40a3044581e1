// The public resampler: each operation handed to the plan behind it.
#include "velbrook/Resampler.h"

#include "velbrook/CResize.h"

namespace velbrook {

// Building the plan does all the checking and weight computation up front, so a size or radius
// below 1, a channel count other than 3 or 4, or null pixels throws std::invalid_argument here.
// The plan keeps the pixel pointer without copying, so the source must outlive the resampler.
Resampler::Resampler(int32_t srcWidth, int32_t srcHeight, const uint8_t* srcPixels,
                     int32_t dstWidth, int32_t dstHeight, int32_t baseRadius,
                     int32_t channels, ResizeKernel kernel, double kaiserBeta)
    : plan_(std::make_unique<CResize>(srcWidth, srcHeight, srcPixels, dstWidth, dstHeight,
                                      baseRadius, channels, static_cast<int32_t>(kernel),
                                      kaiserBeta)) {}

// Moving passes on only the pointer, so the plan stays at its address and the fast path's
// references into its tables remain valid. The moved-from object has no plan and must not be used
// until assigned.
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

void Resampler::ComputeRow(uint8_t* out, int32_t row, int32_t scratchSet) {
  plan_->ComputeRow(out, row, scratchSet);
}

int32_t Resampler::DstWidth() const { return plan_->DstWidth(); }
int32_t Resampler::DstHeight() const { return plan_->DstHeight(); }
int32_t Resampler::Channels() const { return plan_->Channels(); }
// Width times channels without padding: 100 pixels of 3 channels give 300.
int32_t Resampler::DstRowBytes() const { return plan_->DstRowBytes(); }

double Resampler::LanczosKernel(int32_t a, double x) { return CResize::LanczosKernel(a, x); }
double Resampler::BlackmanKernel(int32_t a, double x) { return CResize::BlackmanKernel(a, x); }
double Resampler::BlackmanHarrisKernel(int32_t a, double x) {
  return CResize::BlackmanHarrisKernel(a, x);
}
// i0Beta is BesselI0(beta), passed in so that a loop over taps computes it once.
double Resampler::KaiserKernel(int32_t a, double x, double beta, double i0Beta) {
  return CResize::KaiserKernel(a, x, beta, i0Beta);
}

}  // namespace velbrook
