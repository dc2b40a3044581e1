#include "KernelChoice.h"

namespace velbrook {

namespace {

// Kernel parameters per sharpness level. A larger beta narrows the Kaiser
// window (smoother, less ringing); a larger radius keeps more lobes of the
// sinc (sharper). Enlarging always uses radius 6: the source is sampled
// more finely than its pixels, so a short kernel would show its blocks.
struct SharpnessRow {
  uint32_t code;
  double kaiserBeta;
  int32_t radiusNotEnlarging;  // percent <= 100
  int32_t radiusEnlarging;     // percent > 100
};
constexpr SharpnessRow kSharpnessTable[] = {
    {SharpnessSmoother, 12.0, 3, 6},
    {SharpnessNormal, 10.0, 4, 6},
    {SharpnessSharper, 5.0, 6, 6},
};
// A code that names none of the levels a script offers.
constexpr SharpnessRow kOtherSharpness = {0, 10.0, 6, 6};

}  // namespace

int32_t WidthPercent(int32_t newWidth, int32_t capturedWidth) {
  const float ratio = static_cast<float>(newWidth) / static_cast<float>(capturedWidth);
  return static_cast<int32_t>(ratio * 100.0f);
}

KernelChoice ChooseKernel(uint32_t sharpness, int32_t percent) {
  const SharpnessRow* row = &kOtherSharpness;
  for (const SharpnessRow& candidate : kSharpnessTable) {
    if (candidate.code == sharpness) row = &candidate;
  }
  const int32_t radius = percent <= 100 ? row->radiusNotEnlarging : row->radiusEnlarging;
  return KernelChoice{radius, row->kaiserBeta};
}

}  // namespace velbrook
